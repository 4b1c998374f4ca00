#include "recorder/recording/recording_monitor.h"

#include "platform/encoder/encoder.h"
#include "platform/services/clock.h"
#include "platform/services/dialogs.h"
#include "recorder/recording/schedule_fields.h"
#include "recorder/recording/start_encoder.h"
#include "recorder/recording/start_stop.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <exception>
#include <optional>

using olvo::encoder::EncoderError;
using olvo::encoder::HResult;
using olvo::encoder::RunState;

namespace texts = olvo::recorder::texts;

namespace {

// A file on disk this much smaller than the encoder last reported is a
// truncated recording.
constexpr double kSizeTolerance = 1.1;

RunState runState(const Form1& form) { return form.encoder->runState(); }

std::optional<int> startSeconds(const Form1& form) { return timeOfDaySeconds(form.txtStartTime->text()); }

bool startIsNow(const Form1& form) {
    const std::optional<int> start = startSeconds(form);
    return start && *start == secondsOfDayNow();
}

// Whole kilo-units, halves to the even number.
qint64 thousands(qint64 value) { return std::llrint(static_cast<double>(value) / 1000.0); }

void showStatistics(Form1& form) {
    if (!form.fileStats || !form.audioStats) return;
    const qint64 size = form.fileStats->fileSize();
    const qint64 milliseconds = form.fileStats->fileDuration();
    form.lblSize->setText(QString::number(thousands(size)) + texts::kKilobytesUnit);
    form.lblDuration->setText(timeTextOfSeconds(static_cast<int>(milliseconds / 1000 % 86400)));
    // The share of the length recorded so far, in the bar's own steps.
    const qint64 steps = milliseconds * kProgressStepsPerSecond / 1000;
    form.PrgBar1->setValue(static_cast<int>(std::min<qint64>(form.PrgBar1->maximum(), steps)));
    form.lblBitrate->setText(QString::number(thousands(form.audioStats->bitrate())) + texts::kKilobitsPerSecondUnit);
    form.lastFileSize = size;
}

void reportFinished(Form1& form) { form.logEvent(texts::kRecordingFinished + outputName(form)); }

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

}  // namespace

bool reportRecordingFailure(Form1& form) {
    const std::optional<EncoderError> failure = form.encoder->failure();
    if (!failure) return false;
    form.logEvent(texts::kWriteStoppedBefore + outputName(form) + texts::kWriteStoppedAfter +
                  failureCause(failure->number()) + QStringLiteral(" (") + QString::number(failure->number()) +
                  QChar(' ') + QString::fromStdString(failure->description()) + QChar(')'));
    form.encoderError = true;
    return true;
}

namespace {

// The start lines carry the date in front in the window too, and the file
// gets exactly the same text.
void logStartLine(Form1& form, const QString& message) {
    const QString line = Form1::dateText() + QChar('-') + Form1::timeText() + QStringLiteral(": ") + message +
                         QStringLiteral("\r\n");
    form.appendLogLine(line, line);
}

// The wait line is logged once per wait: while it is still the last line of
// the log window it is not repeated.
bool waitReportDue(const Form1& form) {
    return !form.logWindowText().right(32).contains(kWaitingForStart) && !startIsNow(form) &&
           runState(form) == RunState::Stopped && scheduleArmed(form);
}

// A missing file, or one much smaller than the encoder last reported,
// is a recording in trouble.
bool recordingFileInTrouble(const Form1& form) {
    std::error_code ec;
    const std::filesystem::path file = form.encoder->file().localFileName();
    if (!std::filesystem::is_regular_file(file, ec)) return true;
    const auto onDisk = std::filesystem::file_size(file, ec);
    if (ec) return true;
    return static_cast<double>(onDisk) * kSizeTolerance < static_cast<double>(form.lastFileSize);
}

void finishOnceRecording(Form1& form) {
    const bool failed = reportRecordingFailure(form);
    reportFinished(form);
    showScheduleArmed(form, false);
    setScheduleLocked(form, false);
    form.Timer1->stop();
    commitStartTime(form);
    commitEndTime(form);
    form.encoderError = failed || recordingFileInTrouble(form);
    form.startArmed = true;
}

void runOnceMode(Form1& form) {
    if (startIsNow(form) && form.startArmed) {
        logStartLine(form, texts::kStartingOnce);
        form.startArmed = false;
        StartEncoder(form);
    }
    if (runState(form) == RunState::Stopped && !form.startArmed) finishOnceRecording(form);
    if (waitReportDue(form)) {
        // Minimised, the window's icon tells the operator that nothing is recorded.
        if (form.isMinimisedOrInTray()) {
            form.setWindowIcon(form.statusPicture[3]);
            form.modifyTrayIcon(form.statusPicture[3], form.Image1->toolTip());
        }
        form.startArmed = true;
        form.logEvent(kWaitingForStart);
    }
}

void runNowMode(Form1& form) {
    if (runState(form) != RunState::Stopped) return;
    reportRecordingFailure(form);
    reportFinished(form);
    showScheduleArmed(form, false);
    setScheduleLocked(form, false);
    // Now mode takes its start from the clock: the start field stays locked.
    form.txtStartTime->setEnabled(false);
    form.Timer1->stop();
}

// Today's moment of the daily start.
QDateTime todaysDailyStart(const Form1& form) {
    const std::optional<int> start = startSeconds(form);
    return QDateTime(olvo::platform::clock().date(), QTime(0, 0).addSecs(start.value_or(0)));
}

// The daily start falls in the ten seconds after the start time; there is no
// wrap at midnight. It fires once a day: a recording shorter than the window
// must not start again over its own file.
bool dailyStartDue(const Form1& form) {
    const std::optional<int> start = startSeconds(form);
    if (!start) return false;
    const int late = secondsOfDayNow() - *start;
    return late >= 1 && late <= 10 && form.dailyStartedAt != todaysDailyStart(form);
}

// A start that failed is tried again on the next tick of the window; one
// that got going (even if a failure ended it at once) is today's recording.
bool recordingGotGoing(const Form1& form) {
    return runState(form) != RunState::Stopped || form.encoder->failure().has_value();
}

void runDailyMode(Form1& form) {
    if (runState(form) == RunState::Running) return;
    if (dailyStartDue(form)) {
        logStartLine(form, texts::kStartingDaily);
        form.startArmed = false;
        StartEncoder(form);
        if (recordingGotGoing(form)) form.dailyStartedAt = todaysDailyStart(form);
    }
    if (runState(form) == RunState::Stopped && !form.startArmed) {
        reportRecordingFailure(form);
        reportFinished(form);
        form.startArmed = true;  // armed again for the next day
    }
    if (waitReportDue(form)) form.logEvent(kWaitingForStart);
}

}  // namespace

void Timer1_Timer(Form1& form) {
    if (!ensureEncoder(form)) return;
    try {
        if (runState(form) == RunState::Running) showStatistics(form);
        if (form.optMost->isChecked())
            runNowMode(form);
        else if (form.optNapi->isChecked())
            runDailyMode(form);
        else
            runOnceMode(form);
    } catch (const olvo::encoder::EncoderError& failure) {
        if (failure.number() == olvo::encoder::kComponentMissing) endForMissingEncoder(form);
        // Any other failure ends this tick; the next one starts over.
    } catch (const std::exception&) {
        // As above: the next tick starts over.
    }
}

bool ensureEncoder(Form1& form) {
    if (form.encoder) return true;
    try {
        touchEncoder(form);
    } catch (const olvo::encoder::EncoderError&) {
        endForMissingEncoder(form);
        return false;
    }
    return true;
}

void endForMissingEncoder(Form1& form) {
    olvo::platform::dialogs().message(
        &form, {form.windowTitle(), texts::kEncoderMissing,
                olvo::platform::MessageIcon::Critical, olvo::platform::MessageButtons::Ok});
    endProgramAtOnce();
}
