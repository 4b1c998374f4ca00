// The end of a station's run: the recording stopped as a complete file, the
// last two log lines, the last state saved under the current short name, the
// log closed.

#include "recorder/core/station.h"

#include "recorder/core/texts.h"

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

// The log's last two lines of a run are these, and the last state is saved
// between them and the closing of the log. Neither step throws: a failed write
// is skipped and the next step still runs.
void Station::logExitAndSaveLastState() {
    logEvent(texts::kWritingLogEnding);
    stateFileName_ = lastStatePathOfShortName();
    logEvent(texts::kSavingSettings + stateFileName_);
    saveLastState();
    log_.close();
}

void Station::exitOnSignal(const QString& signalName, const std::function<void()>& releaseDevices) {
    exitUnattended(texts::kStopSignal.arg(signalName), releaseDevices);
}

void Station::exitOnDisplayLost(const std::function<void()>& releaseDevices) {
    exitUnattended(texts::kDisplayLost, releaseDevices);
}

void Station::exitUnattended(const QString& cause, const std::function<void()>& releaseDevices) {
    // Only a start-up that got as far as naming the last-state file has a log to end.
    const bool started = !stateFileName_.isEmpty();
    if (started) logEvent(cause);
    try {
        stopRecordingForExit();
    } catch (const olvo::encoder::EncoderError& failure) {
        logEvent(texts::kStopRecordingFailedBecause + QString::fromStdString(failure.description()));
    } catch (...) {
        logEvent(texts::kStopRecordingFailed);
    }
    stopWatchingCard();
    try {
        if (releaseDevices) releaseDevices();
    } catch (...) {
    }
    if (started) logExitAndSaveLastState();
    endRun();
}

}  // namespace olvo::recorder
