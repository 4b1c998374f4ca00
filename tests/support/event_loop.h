#pragma once
// Turning the event loop of a test (Qt Core only): the timers of a window or
// of a station fire while the test waits.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace olvo::test {

// The test program's application object (Qt Core only), made on first use
// and kept for the rest of the program.
inline QCoreApplication& coreApplication() {
    static int argc = 1;
    static char name[] = "olvo_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

// Runs the event loop (its timers) until the condition holds or the time is up.
inline bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (condition()) return true;
    }
    return condition();
}

}  // namespace olvo::test
