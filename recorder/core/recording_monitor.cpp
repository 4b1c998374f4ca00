// The recording monitor, run by Timer1 every 300 ms while the station is
// armed or recording: shows the encoder's statistics, starts a scheduled
// recording when its time has come, notices the end of a recording and
// reports it, and says once per wait that it is waiting for the start time.

#include "recorder/core/station.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <optional>

namespace olvo::recorder {

using olvo::encoder::EncoderError;
using olvo::encoder::HResult;
using olvo::encoder::RunState;

namespace texts = olvo::recorder::texts;

namespace {

// A file on disk this much smaller than the encoder last reported is a
// truncated recording.
constexpr double kSizeTolerance = 1.1;

// Whole kilo-units, halves to the even number.
qint64 thousands(qint64 value) { return std::llrint(static_cast<double>(value) / 1000.0); }

}  // namespace

// The failure in the operator's words; its number and text follow it.
QString failureCause(HResult number) {
    namespace e = olvo::encoder;
    if (number == e::kDiskFull) return texts::kCauseDiskFull;
    if (number == e::kPathNotFound || number == e::kFileNotFound) return texts::kCauseFileGone;
    if (number == e::kAccessDenied) return texts::kCauseNoWriteRight;
    if (number == e::kFileTooLarge) return texts::kCauseFileTooLarge;
    if (number == e::kIoDeviceError || number == e::kDeviceNotReady) return texts::kCauseDriveGone;
    return texts::kCauseWriteError;
}

bool Station::startIsNow() const {
    const std::optional<int> start = timeOfDaySeconds(startTime());
    return start && *start == secondsOfDayNow();
}

void Station::showStatistics() {
    if (!fileStats_ || !audioStats_) return;
    const qint64 size = fileStats_->fileSize();
    const qint64 milliseconds = fileStats_->fileDuration();
    figures_.size = QString::number(thousands(size)) + texts::kKilobytesUnit;
    figures_.duration = timeTextOfSeconds(static_cast<int>(milliseconds / 1000 % 86400));
    // The share of the length recorded so far, in the bar's own steps.
    const qint64 steps = milliseconds * kProgressStepsPerSecond / 1000;
    figures_.progress = static_cast<int>(std::min<qint64>(figures_.progressMaximum, steps));
    figures_.bitrate = QString::number(thousands(audioStats_->bitrate())) + texts::kKilobitsPerSecondUnit;
    lastFileSize_ = size;
    emit figuresChanged(figures_);
}

void Station::reportFinished() { logEvent(texts::kRecordingFinished + outputName()); }

bool Station::reportRecordingFailure() {
    const std::optional<EncoderError> failure = encoder_->failure();
    if (!failure) return false;
    const QString line = texts::kWriteStoppedBefore + outputName() + texts::kWriteStoppedAfter +
                         failureCause(failure->number()) + QStringLiteral(" (") + QString::number(failure->number()) +
                         QChar(' ') + QString::fromStdString(failure->description()) + QChar(')');
    logEvent(line);
    raiseAlarm(AlarmKind::WriteFailure, line, true);
    encoderError_ = true;
    return true;
}

// The start lines carry the date in front in the window too, and the file
// gets exactly the same text.
void Station::logStartLine(const QString& message) {
    const QString line = dateText() + QChar('-') + timeText() + QStringLiteral(": ") + message + QStringLiteral("\r\n");
    log_.appendLine(line, line);
}

// The wait line is logged once per wait: while it is still the last line of
// the log it is not repeated.
bool Station::waitReportDue() const {
    return !log_.lastLineSays(texts::kWaitingForStart) && !startIsNow() &&
           encoder_->runState() == RunState::Stopped && armed_;
}

// A missing file, or one much smaller than the encoder last reported,
// is a recording in trouble.
bool Station::recordingFileInTrouble() const {
    std::error_code ec;
    const std::filesystem::path file = encoder_->file().localFileName();
    if (!std::filesystem::is_regular_file(file, ec)) return true;
    const auto onDisk = std::filesystem::file_size(file, ec);
    if (ec) return true;
    return static_cast<double>(onDisk) * kSizeTolerance < static_cast<double>(lastFileSize_);
}

void Station::finishOnceRecording() {
    const bool failed = reportRecordingFailure();
    reportFinished();
    showArmed(false);
    lockSchedule(false, false);
    Timer1->stop();
    commitStartTime();
    commitEndTime();
    encoderError_ = failed || recordingFileInTrouble();
    startArmed_ = true;
}

void Station::runOnceMode() {
    if (startIsNow() && startArmed_) {
        logStartLine(texts::kStartingOnce);
        startArmed_ = false;
        StartEncoder();
    }
    if (encoder_->runState() == RunState::Stopped && !startArmed_) finishOnceRecording();
    if (waitReportDue()) {
        // Minimised, the window's icon tells the operator that nothing is recorded.
        emit onceWaitReported();
        startArmed_ = true;
        logEvent(texts::kWaitingForStart);
    }
}

void Station::runNowMode() {
    if (encoder_->runState() != RunState::Stopped) return;
    reportRecordingFailure();
    reportFinished();
    showArmed(false);
    // Now mode takes its start from the clock: the start field stays locked.
    lockSchedule(false, true);
    Timer1->stop();
}

// A start that failed is tried again on the next tick; one that got going
// (even if a failure ended it at once) is today's recording.
bool Station::recordingGotGoing() const {
    return encoder_->runState() != RunState::Stopped || encoder_->failure().has_value();
}

void Station::runDailyMode() {
    if (encoder_->runState() == RunState::Running) return;
    if (encoder_->runState() == RunState::Stopped && !startArmed_) {
        // The recording of the slot has ended: its failure and its file said.
        const bool failed = reportRecordingFailure();
        reportFinished();
        startArmed_ = true;  // armed again (for the rest of the slot, or the next day)
        dailyRecordingEnded(failed);
    }
    if (daily_.startDue(schedule_, olvo::platform::clock().now())) {
        if (const std::optional<DailySlot> slot = currentDailySlot()) tryDailyStart(*slot, false);
    } else if (const std::optional<DailySlot> slot = currentDailySlot(); slot && startArmed_ &&
                                                                  daily_.restDue(*slot, olvo::platform::clock().now(), freeSpaceCameBack())) {
        tryDailyStart(*slot, true);
    }
    if (waitReportDue()) logEvent(texts::kWaitingForStart);
}

void Station::Timer1_Timer() {
    // A Stop is closing the file: there is nothing to watch until it has.
    if (stopping_) return;
    if (!ensureEncoder()) return;
    try {
        if (continuousArmed_) {
            runContinuousMode();
            watchAir();
            lastMonitorFailure_.clear();
            return;
        }
        if (encoder_->runState() == RunState::Running) showStatistics();
        if (schedule_.mode == StartMode::Now)
            runNowMode();
        else if (schedule_.mode == StartMode::Daily)
            runDailyMode();
        else
            runOnceMode();
        watchAir();
        lastMonitorFailure_.clear();
    } catch (const EncoderError& failure) {
        if (failure.number() == olvo::encoder::kComponentMissing) endForMissingEncoder();
        // Any other failure ends this tick; the next one starts over.
        logTickFailure(lastMonitorFailure_, QStringLiteral("Monitor"), failure);
    } catch (const std::exception& failure) {
        logTickFailure(lastMonitorFailure_, QStringLiteral("Monitor"), failure);
    }
}

}  // namespace olvo::recorder
