/*
 * Relays TCP connections between local clients and a local server on one background thread, and
 * can freeze that relay on demand. While it runs, that thread alone touches the links: each turn
 * of its loop cuts them if asked, connects held clients unless stalled, waits in poll and then
 * moves bytes. Callers only set atomic flags and write a byte to the wake pipe, so a change takes
 * effect without waiting for the poll timeout.
 */
#include "tests/support/stalling_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace olvo::test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Port 0 lets the kernel choose a free port, which getsockname then reads back. A failed step
// closes the listener, so ok() is false and no thread starts.
StallingProxy::StallingProxy(std::uint16_t serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeFd(listener_);
        return;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

StallingProxy::~StallingProxy() {
    // The flag goes up before the wake byte, so the woken loop sees it. The links are cut only
    // after the join, because until then they belong to the thread.
    stopping_ = true;
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    cutAll();
    closeFd(listener_);
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

std::string StallingProxy::url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + mount;
}

void StallingProxy::stall(bool cutOpen) {
    // Set before the cut request: a loop turn that sees the cut then also sees the stall, and
    // clients that reconnect at once are held.
    stalled_ = true;
    cutNow_ = cutOpen;
    (void)!::write(wake_[1], "x", 1);
}

void StallingProxy::pass() {
    stalled_ = false;
    (void)!::write(wake_[1], "x", 1);
}

void StallingProxy::cutAll() {
    for (Link& link : links_) {
        closeFd(link.client);
        closeFd(link.server);
    }
    links_.clear();
}

void StallingProxy::takeIn() {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    ++taken_;
    links_.push_back({client, -1});  // passed on at the loop's next turn unless stalled
}

void StallingProxy::connectHeld() {
    for (Link& link : links_) {
        if (link.server >= 0) continue;
        link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(serverPort_);
        if (::connect(link.server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            closeFd(link.server);
            closeFd(link.client);
        }
    }
    std::erase_if(links_, [](const Link& link) { return link.client < 0; });
}

// What one side sent, written to the other; false when the side is done.
bool StallingProxy::forward(int from, int to) {
    char buffer[16384];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    // Zero is the end of the stream, negative an error; for either the caller closes both ends of
    // the link.
    if (n <= 0) return false;
    for (ssize_t written = 0; written < n;) {
        const ssize_t w = ::write(to, buffer + written, static_cast<std::size_t>(n - written));
        if (w <= 0) return false;
        written += w;
    }
    return true;
}

void StallingProxy::run() {
    while (!stopping_) {
        if (cutNow_.exchange(false)) cutAll();
        if (!stalled_) connectHeld();
        std::vector<pollfd> fds = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // While stalled nothing is read: what is sent waits, as on a hung route.
        if (!stalled_)
            for (const Link& link : links_) {
                fds.push_back({link.client, POLLIN, 0});
                fds.push_back({link.server, POLLIN, 0});
            }
        if (::poll(fds.data(), fds.size(), 200) < 0) continue;
        if (fds[1].revents) {
            char drain[64];
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) takeIn();
        // A stall may begin during poll; what poll reported then stays unread in the sockets.
        if (stalled_) continue;
        // Each link has two entries after the listener and the pipe, so i = 4 is link 1. A client
        // taken in just above was appended and shifts no index; links are erased only after this
        // loop.
        for (std::size_t i = 2; i + 1 < fds.size(); i += 2) {
            Link& link = links_[(i - 2) / 2];
            const bool fromClient = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !forward(link.client, link.server);
            const bool fromServer = (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) && !forward(link.server, link.client);
            if (fromClient || fromServer) {
                closeFd(link.client);
                closeFd(link.server);
            }
        }
        std::erase_if(links_, [](const Link& link) { return link.client < 0; });
    }
}

}  // namespace olvo::test
