// The start and stop commands: Start arms the station for its schedule (now,
// once at a time of day, every day, or continuous logging), Stop disarms it
// (the front end has asked the operator). Stopping a recording waits for the
// encoder to finish its file on a thread of its own, so the front end keeps
// turning meanwhile.

#include "recorder/core/station.h"

#include "platform/evidence/sealer.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <QTimer>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

// The summary of what is being armed; the daily form breaks the line after
// the station and after the sound card.
QString Station::scheduleSummary(bool daily) const {
    const QString breakAfter = daily ? kCrLf : QString();
    return texts::kSummaryChannel + settings_.channelShortName + QChar(';') + breakAfter + texts::kSummaryDevice + soundCard_ +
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
    if (daily) daily_.armed(olvo::platform::clock().now());
    if (!daily && schedule_.mode == StartMode::Now) StartEncoder();
    // Enabled even when the start failed: the monitor's next tick then
    // reports the end and disarms.
    Timer1->start();
    lockSchedule(true, true);
    setCaption(settings_.channelName);
    showArmed(true);
    logEvent(scheduleSummary(daily));
}

// Three seconds before a daily start the clock lets the monitor start it
// (once), and a red status from the day before is taken down.
void Station::armDailyStart() {
    if (stopping_) return;
    encoderError_ = false;
    startArmed_ = true;
}

// The Stop of the start/stop button: a missing length refuses it (the
// recording goes on), and the red status goes whatever the operator answers.
// In the second three before an armed daily start the press is taken as the
// clock's: it lets that start go and asks nothing.
StopPress Station::pressStop() {
    if (stopping_ || !armed_) return {Refusal{{}}, false};
    if (schedule_.lengthMissing() && !continuousArmed_) return {Refusal{texts::kNoLengthGiven}, false};
    encoderError_ = false;
    if (schedule_.mode == StartMode::Daily && !continuousArmed_ && isDailyPreStartSecond()) {
        armDailyStart();
        return {std::nullopt, false};
    }
    return {std::nullopt, true};
}

bool Station::isDailyPreStartSecond() const {
    const std::optional<int> start = timeOfDaySeconds(startTime());
    return start && *start == secondsOfDayNow() + 3;
}

std::optional<Refusal> Station::stop() {
    if (stopping_ || !armed_) return Refusal{{}};
    encoderError_ = false;
    startArmed_ = true;
    olvo::encoder::Encoder* running = encoder_.get();
    if (!running || running->runState() == olvo::encoder::RunState::Stopped) {
        // Nothing is being recorded, for example while waiting for the start time.
        logEvent(texts::kRecordingProcessStopped);
        finishStop();
        return std::nullopt;
    }
    stopEncoderInBackground(running);
    return std::nullopt;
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

std::optional<Refusal> Station::start() {
    // The encoder is still closing the file of the last Stop.
    if (stopping_ || armed_) return Refusal{{}};
    startArmed_ = true;
    // Saved before the length is checked: a refused start keeps the fields too.
    saveLastState();
    // Continuous logging needs no length: its files run from boundary to boundary.
    if (continuous_) {
        armContinuous();
        return std::nullopt;
    }
    if (schedule_.lengthMissing()) return Refusal{texts::kNoLengthGiven};
    arm(schedule_.mode == StartMode::Daily);
    return std::nullopt;
}

std::optional<Refusal> Station::pressStartAtLaunch() {
    if (soundCard_.isEmpty() || armed_) return std::nullopt;
    // Tells the log who pressed Start when nobody was at the window.
    logEvent(texts::kAutomaticStart);
    return start();
}

void Station::stopRecordingForExit() {
    // A Stop still closing its file: its own lines come first, as they would
    // have without the exit.
    if (stopper_.joinable()) {
        stopper_.join();
        completeStop();
    }
    // Stopping returns once the file is closed, so what was recorded is on disk.
    if (encoder_ && encoder_->runState() != olvo::encoder::RunState::Stopped) {
        encoder_->stop();
        if (continuousArmed_) reportFileSwitches();
        finishCutFile(true);
    }
    // The last file sealed and signed before the program ends.
    if (sealer_) sealer_->flush();
}

}  // namespace olvo::recorder
