/*
 * Carries exit signals from the handler to the event loop through one socket pair shared by the
 * whole process. handleExitSignals() opens the pair, sets a notifier on its reading end and
 * installs the handler last, so the handler has an open end to write to from its first signal.
 */
#include "platform/services/exit_signals.h"

#include <QObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olvo::platform {
namespace {

constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written by the handler, read by the event loop.
int signalPipe[2] = {-1, -1};

extern "C" void onExitSignal(int signalNumber) {
    // write() can change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    // Non-blocking: a full pipe already holds a pending exit.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &number, 1);
    errno = savedErrno;
}

bool openSignalPipe() {
    if (signalPipe[0] >= 0) return true;
    // A socket pair and not a pipe, because exitSignalPending() peeks with recv(), which works
    // only on sockets.
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPipe) == 0;
}

bool setExitSignalAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kExitSignals)
        if (::sigaction(signalNumber, &action, nullptr) != 0) return false;
    return true;
}

}  // namespace

bool handleExitSignals(QObject* owner, std::function<void(int)> onSignal) {
    if (!openSignalPipe()) return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [onSignal = std::move(onSignal)] {
        // Takes up to 16 signals per activation; any left in the socket activate the notifier
        // again. A failed read gives -1, and the loop then runs no rounds.
        unsigned char numbers[16];
        const ssize_t count = ::read(signalPipe[0], numbers, sizeof numbers);
        for (ssize_t i = 0; i < count; ++i) onSignal(numbers[i]);
    });
    // Without its owner nobody would read the pipe: the signals get their
    // default action back.
    QObject::connect(notifier, &QObject::destroyed, [] { setExitSignalAction(SIG_DFL); });
    return setExitSignalAction(onExitSignal);
}

bool exitSignalPending() {
    if (signalPipe[0] < 0) return false;
    unsigned char number = 0;
    // Peeking leaves the number in the socket, so the notifier can still deliver it to onSignal.
    return ::recv(signalPipe[0], &number, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

QString exitSignalName(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::fromLocal8Bit(::strsignal(signalNumber));
    }
}

}  // namespace olvo::platform
