#pragma once
// Tells systemd how the service stands (Type=notify): READY once every
// station runs, WATCHDOG pings while they are alive, STOPPING at the end, and
// a STATUS line. Without NOTIFY_SOCKET (not started by systemd) nothing is sent.

#include <QByteArray>

#include <chrono>
#include <optional>
#include <string>

namespace olvo::service {

class SystemdNotifier {
public:
    // From NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID of the environment.
    static SystemdNotifier fromEnvironment();

    bool enabled() const { return !socketPath_.empty(); }
    // The watchdog's time-out when systemd wants pings from this process.
    std::optional<std::chrono::microseconds> watchdogTimeout() const { return watchdog_; }
    // One datagram of "KEY=value" lines; false when it could not be sent.
    bool send(const QByteArray& state) const;

private:
    std::string socketPath_;  // '@' first: the abstract namespace
    std::optional<std::chrono::microseconds> watchdog_;
};

}  // namespace olvo::service
