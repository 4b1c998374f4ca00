#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP) delivered to the main
// thread. The handler itself only writes the signal's number into a pipe; the
// event loop reads it and acts on it, because neither the window's nor a
// station's code is safe to run inside a signal handler.

#include <QString>

#include <functional>

class QObject;

namespace olvo::platform {

// Installs the handlers; `onSignal` runs on the thread of `owner`'s event
// loop, once per signal received. False (errno set) when the pipe or a
// handler could not be set up; the signals then keep their default action.
bool handleExitSignals(QObject* owner, std::function<void(int signalNumber)> onSignal);

// The signal's name as the log says it: "SIGTERM", "SIGINT", "SIGHUP", or
// the system's description of any other.
QString exitSignalName(int signalNumber);

// A signal has arrived that the event loop has not read yet (a caller that
// is busy before its loop runs can give up its work early).
bool exitSignalPending();

}  // namespace olvo::platform
