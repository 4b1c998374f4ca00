// The clock and watchdog, run by Timer2 every second for the whole run: the
// clock and date, the encoder's status, the daily start let go three
// seconds before its time, and the size rule of the log window.
// A front end may put a step of its own in front (the window's level sliders).

#include "recorder/core/station.h"

#include "recorder/core/time_text.h"

#include <QTimer>

#include <exception>
#include <optional>

namespace olvo::recorder {

using olvo::encoder::RunState;

// Each check asks the encoder afresh; states other than running and stopped
// (starting, stopping) leave the status as it was.
void Station::showEncoderState() {
    const olvo::encoder::Encoder& current = *encoder_;
    const bool monitor = monitorOn();
    if (current.runState() == RunState::Stopped && !monitor) showStatus(EncoderStatus::Inactive);
    if (current.runState() == RunState::Running) showStatus(EncoderStatus::Recording);
    if (current.runState() == RunState::Stopped && monitor) showStatus(EncoderStatus::Waiting);
}

// Three seconds before an armed daily start. Whole seconds, exact equality,
// no wrap at midnight: starts at 00:00:00 to 00:00:02 get no call. The start
// field is locked while a schedule is armed, so where the focus is does not
// matter.
bool Station::dailyPreStartDue() const {
    if (schedule_.mode != StartMode::Daily || continuousArmed_) return false;
    const std::optional<int> start = timeOfDaySeconds(startTime());
    if (!start) return false;
    if (!armed_) return false;
    return *start == secondsOfDayNow() + 3;
}

void Station::Timer2_Timer() {
    try {
        // The front end's own step; when it fails the rest of the tick is skipped.
        if (clockTickPrelude_ && !clockTickPrelude_()) return;
        showClock();
        reportRetention();
        if (encoderError_) {
            // While the error is up the encoder is not touched and no daily
            // call is made.
            showStatus(EncoderStatus::Error);
        } else if (!stopping_) {
            // (A Stop closing its file is neither recording nor waiting.)
            if (!ensureEncoder()) return;
            showEncoderState();
            // Dead air shows red, as a fault does, without stopping anything.
            if (alarmRaised(AlarmKind::Silence) && !isRecording()) watchSilence();  // stopped meanwhile
            // So does a log that cannot be written: the record of events is at stake.
            if (alarmRaised(AlarmKind::Silence) || log_.failing()) showStatus(EncoderStatus::Error);
            if (dailyPreStartDue()) armDailyStart();
        }
        log_.retry();
        log_.checkWindowSize();
        lastClockFailure_.clear();
    } catch (const olvo::encoder::EncoderError& failure) {
        if (failure.number() == olvo::encoder::kComponentMissing) endForMissingEncoder();
        // Any other failure skips the rest of this tick; the next starts over.
        logTickFailure(lastClockFailure_, QStringLiteral("Clock"), failure);
    } catch (const std::exception& failure) {
        logTickFailure(lastClockFailure_, QStringLiteral("Clock"), failure);
    }
}

}  // namespace olvo::recorder
