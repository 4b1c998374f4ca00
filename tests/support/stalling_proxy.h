#pragma once
// A stretch of network between a station and its stream's server that can
// hang: a TCP listener on 127.0.0.1 that passes every connection on to the
// server, or, while stalled, takes connections in and answers nothing (as a
// server that hangs, or a route that lost its packets), until it passes
// again and the held connections go on to the server as if nothing happened.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace olvo::test {

class StallingProxy {
public:
    // Passing on to 127.0.0.1:`serverPort`.
    explicit StallingProxy(std::uint16_t serverPort);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    bool ok() const { return listener_ >= 0; }
    // http://127.0.0.1:PORT/MOUNT through the proxy.
    std::string url(const std::string& mount) const;
    // From now on nothing is passed either way: new connections are held
    // unanswered; `cutOpen` ends the connections that pass now.
    void stall(bool cutOpen);
    // Connections are passed on again, those held first.
    void pass();
    // Connections taken in so far.
    int connectionsTaken() const { return taken_; }

private:
    struct Link {
        int client = -1;
        int server = -1;  // -1 while held
    };
    void run();
    void takeIn();
    void connectHeld();
    void cutAll();
    static bool forward(int from, int to);

    std::uint16_t serverPort_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> cutNow_{false};
    std::atomic<int> taken_{0};
    std::vector<Link> links_;  // the proxy thread's alone
    std::thread thread_;
};

}  // namespace olvo::test
