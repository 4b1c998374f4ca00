/*
 * Reads systemd's variables into a notifier and sends state texts to its Unix datagram socket.
 * fromEnvironment leaves a field unset where its variable is missing or empty. send opens and
 * closes a socket on each call, so no descriptor is held between messages.
 */
#include "service/systemd_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace olvo::service {

SystemdNotifier SystemdNotifier::fromEnvironment() {
    SystemdNotifier notifier;
    if (const char* socket = std::getenv("NOTIFY_SOCKET"); socket && *socket) notifier.socketPath_ = socket;
    const char* usec = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    // The pings are for the process systemd named (none named: this one).
    const bool forUs = !pid || !*pid || std::strtol(pid, nullptr, 10) == static_cast<long>(getpid());
    if (usec && *usec && forUs) {
        // Text that is no number gives 0, which leaves the watchdog unset.
        const long long value = std::strtoll(usec, nullptr, 10);
        if (value > 0) notifier.watchdog_ = std::chrono::microseconds(value);
    }
    return notifier;
}

bool SystemdNotifier::send(const QByteArray& state) const {
    if (socketPath_.empty()) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socketPath_.data(), socketPath_.size());
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';
    // An abstract name is as long as this length says, so only the path's own bytes count, not the
    // zeros after them.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath_.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent =
        ::sendto(fd, state.constData(), static_cast<size_t>(state.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == state.size();
}

}  // namespace olvo::service
