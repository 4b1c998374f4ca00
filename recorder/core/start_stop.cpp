// The start/stop command: arms the station for its schedule (now, once at a
// time of day, every day), and disarms it again after asking the operator.
// Stopping a recording waits for the encoder to finish its file on a thread of
// its own, so the front end keeps turning meanwhile.

#include "recorder/core/station.h"

#include "platform/evidence/sealer.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <QTimer>

namespace olvo::recorder {

using olvo::platform::DialogAnswer;
using olvo::platform::MessageButtons;
using olvo::platform::MessageIcon;

namespace texts = olvo::recorder::texts;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

bool Station::lengthMissing() const { return duration().isEmpty() || duration() == QStringLiteral("00:00:00"); }

// The summary of what is being armed; the daily form breaks the line after
// the station and after the sound card.
QString Station::scheduleSummary(bool daily) const {
    const QString breakAfter = daily ? kCrLf : QString();
    return texts::kSummaryChannel + channelShortName + QChar(';') + breakAfter + texts::kSummaryDevice + soundCard_ +
           QChar(';') + breakAfter + texts::kSummaryStart + startTime() + QChar(';') + texts::kSummaryEnd +
           endTime() + QChar(';') + texts::kSummaryLength + duration() + QChar('.');
}

void Station::clearStatistics() {
    figures_.size.clear();
    figures_.duration.clear();
    figures_.bitrate.clear();
    figures_.progress = 0;
    emit figuresChanged(figures_);
}

void Station::showArmed(bool armed) {
    armed_ = armed;
    emit armedChanged(armed);
}

// Now mode starts the encoder here; once and daily mode leave the start to
// the monitor.
void Station::arm(bool daily) {
    clearStatistics();
    if (daily) {
        dailyArmedAt_ = olvo::platform::clock().now();
        dailyResumeAt_ = {};
        dailyRetrySeconds_ = 0;
    }
    if (!daily && startMode_ == StartMode::Now) StartEncoder();
    // Enabled even when the start failed: the monitor's next tick then
    // reports the end and disarms.
    Timer1->start();
    lockSchedule(true, true);
    setCaption(channelName);
    showArmed(true);
    logEvent(scheduleSummary(daily));
}

// The clock calls the command three seconds before a daily start; that call
// must not stop anything.
bool Station::isDailyPreStartCall() const {
    const std::optional<int> start = timeOfDaySeconds(startTime());
    return start && *start == secondsOfDayNow() + 3;
}

bool Station::operatorConfirmsStop() {
    const DialogAnswer answer = olvo::platform::dialogs().message(
        dialogParent_, {caption_, texts::kConfirmStop, MessageIcon::Warning, MessageButtons::OkCancel});
    return answer == DialogAnswer::Ok;
}

// A stop answered with Cancel leaves the station as it was (the start flag
// included: re-arming it would hide the end of the running recording).
void Station::stopSequence(bool daily) {
    encoderError = false;
    if (daily && isDailyPreStartCall()) {
        startArmed = true;
        return;
    }
    if (!operatorConfirmsStop()) return;
    startArmed = true;
    olvo::encoder::Encoder* running = encoder.get();
    if (!running || running->runState() == olvo::encoder::RunState::Stopped) {
        // Nothing is being recorded, for example while waiting for the start time.
        logEvent(texts::kRecordingProcessStopped);
        finishStop();
        return;
    }
    stopEncoderInBackground(running);
}

// The encoder closes its file (the last packets, the trailer, the disk sync)
// on a thread of its own; encoderStopped() goes on here once it has.
void Station::stopEncoderInBackground(olvo::encoder::Encoder* running) {
    stopping_ = true;
    stopFailure_.reset();
    stopper_ = std::thread([this, running] {
        try {
            running->stop();
        } catch (const olvo::encoder::EncoderError& failure) {
            stopFailure_ = failure;
        } catch (const std::exception& failure) {
            stopFailure_ = olvo::encoder::EncoderError(olvo::encoder::kUnexpected, failure.what());
        }
        QMetaObject::invokeMethod(this, &Station::encoderStopped, Qt::QueuedConnection);
    });
}

void Station::encoderStopped() {
    // The exit may have waited for the stop and finished it already.
    if (!stopper_.joinable()) return;
    stopper_.join();
    completeStop();
}

void Station::completeStop() {
    stopping_ = false;
    // Files that continuous logging began since the last tick are on the log too.
    if (continuousArmed_) reportFileSwitches();
    // The recording is disarmed all the same; the operator sees why the file
    // may be incomplete.
    if (stopFailure_) logUnknownFailure(*stopFailure_);
    stopFailure_.reset();
    // Closing the file can fail too (the disk filled up meanwhile).
    reportRecordingFailure();
    finishCutFile(false);
    logEvent(texts::kEncoderStopped);
    finishStop();
}

void Station::finishStop() {
    continuousArmed_ = false;
    Timer1->stop();
    showArmed(false);
    lockSchedule(false, false);
    setCaption(designCaption);
}

void Station::cmdStartEncode_Click() {
    // The encoder is still closing the file of the last Stop.
    if (stopping_) return;
    const bool starting = !armed_;
    if (starting) startArmed = true;
    // Saved before the length is checked: a refused start keeps the fields too.
    if (starting) saveLastState();
    // Continuous logging needs no length: its files run from boundary to boundary.
    if (starting && continuous) {
        armContinuous();
        return;
    }
    if (lengthMissing() && !continuousArmed_) {
        olvo::platform::dialogs().message(
            dialogParent_, {caption_, texts::kNoLengthGiven, MessageIcon::Warning, MessageButtons::Ok});
        return;
    }
    const bool daily = startMode_ == StartMode::Daily && !continuousArmed_;
    if (starting)
        arm(daily);
    else
        stopSequence(daily);
}

void Station::pressStartAtLaunch() {
    if (soundCard_.isEmpty() || armed_) return;
    // Tells the log who pressed Start when nobody was at the window.
    logEvent(texts::kAutomaticStart);
    cmdStartEncode_Click();
}

void Station::stopRecordingForExit() {
    // A Stop still closing its file: its own lines come first, as they would
    // have without the exit.
    if (stopper_.joinable()) {
        stopper_.join();
        completeStop();
    }
    // Stopping returns once the file is closed, so what was recorded is on disk.
    if (encoder && encoder->runState() != olvo::encoder::RunState::Stopped) {
        encoder->stop();
        if (continuousArmed_) reportFileSwitches();
        finishCutFile(true);
    }
    // The last file sealed and signed before the program ends.
    if (sealer_) sealer_->flush();
}

}  // namespace olvo::recorder
