#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP) delivered to the window
// thread. The handler itself only writes the signal's number into a pipe; the
// event loop reads it and calls the exit, because no window code is safe to
// run inside a signal handler.

#include <functional>

class QObject;

namespace olvo::shell {

// Installs the handlers; `onSignal` runs on the thread of `owner`'s event
// loop, once per signal received. False (errno set) when the pipe or a
// handler could not be set up; the signals then keep their default action.
bool handleExitSignals(QObject* owner, std::function<void(int signalNumber)> onSignal);

}  // namespace olvo::shell
