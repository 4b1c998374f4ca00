#pragma once
// A player that knows when its sound is heard: it plays silence into a sink
// of the test sound server and puts a click where the server will play it at
// a chosen wall-clock moment (from the stream's own latency), so a test can
// find the click in what was captured and compare the two times.

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace olvo::test {

class TimedClickPlayer {
public:
    using WallTime = std::chrono::system_clock::time_point;
    // Into the server's default sink, or into the named one.
    explicit TimedClickPlayer(const std::string& sink = {});
    ~TimedClickPlayer();
    TimedClickPlayer(const TimedClickPlayer&) = delete;
    TimedClickPlayer& operator=(const TimedClickPlayer&) = delete;

    // Empty when the player could not connect to the server.
    const std::string& error() const { return error_; }
    // A click (4 ms, nearly full scale) heard at `moment`, at least half a
    // second from now (the player writes a tenth of a second ahead).
    void clickAt(WallTime moment);
    // When the click's first frame was played, as the stream reckons it;
    // nothing until it has been written.
    std::optional<WallTime> clickPlayedAt() const;

    // The click's level: a captured sample above this is the click.
    static constexpr double kThreshold = 0.5;

private:
    void play();

    std::string sink_;
    std::string error_;
    std::atomic<bool> running_{true};
    mutable std::mutex mutex_;
    std::optional<WallTime> wanted_;
    std::optional<WallTime> played_;
    std::thread thread_;
    std::atomic<bool> connected_{false};
};

}  // namespace olvo::test
