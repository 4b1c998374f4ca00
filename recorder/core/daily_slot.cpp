// Today's daily slot kept whole as far as it can be: a start that comes late
// (the program restarted inside the slot) or a recording that a failure ended
// records the rest of the slot into a new file named by its real start; a
// start that cannot write is said once a slot and tried again at a steady
// pace; an earlier recording is never written over.

#include "recorder/core/station.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <algorithm>

namespace olvo::recorder {

using olvo::encoder::EncoderError;
using olvo::encoder::RunState;

namespace texts = olvo::recorder::texts;

bool isFileFailure(olvo::encoder::HResult number) {
    namespace e = olvo::encoder;
    return number == e::kDiskFull || number == e::kPathNotFound || number == e::kFileNotFound ||
           number == e::kAccessDenied || number == e::kFileTooLarge || number == e::kIoDeviceError ||
           number == e::kDeviceNotReady;
}

namespace {

// Failures a retry cannot mend: the encoder, the profile, the card, the codec,
// a file another program holds.
bool isSettingsFailure(olvo::encoder::HResult number) {
    namespace e = olvo::encoder;
    return number == e::kComponentMissing || number == e::kProfileUnusable || number == e::kCaptureDeviceUnusable ||
           number == e::kInvalidArgument || number == e::kVideoCodecMissing || number == e::kFileInUse;
}

}  // namespace

std::optional<DailySlot> Station::currentDailySlot() const {
    return DailyPlanner::slotAt(schedule_, olvo::platform::clock().now());
}

void Station::scheduleDailyRetry() {
    daily_.retryLater(olvo::platform::clock().now());
    noteFreeSpaceAtStop();
}

void Station::dailyRecordingEnded(bool failed) {
    if (daily_.recordingEnded(failed, schedule_, olvo::platform::clock().now())) noteFreeSpaceAtStop();
}

// One try of a daily recording. A file that cannot be written is said once
// a slot, with its cause, and shown red; nothing is said of a file never made.
bool Station::tryDailyStart(const DailySlot& slot, bool rest) {
    const bool quiet = daily_.failureSaidFor(slot);
    const QDateTime named = rest ? wholeSecondOf(olvo::platform::clock().now()) : slot.start;
    const qint64 length = named.secsTo(slot.end);
    const auto sayStart = [this, &slot, rest, &named, length] {
        logStartLine(texts::kStartingDaily);
        if (rest) logEvent(texts::kDailySlotInterrupted.arg(slot.start.toString(QStringLiteral("HH:mm:ss")),
                                                             named.toString(QStringLiteral("HH:mm:ss")), lengthTextOfSeconds(length)));
    };
    if (!quiet) sayStart();
    startArmed_ = false;
    try {
        if (rest)
            startRestOfSlot(named, length);
        else
            startEncoderOrThrow();
    } catch (const EncoderError& failure) {
        startArmed_ = true;
        if (isSettingsFailure(failure.number())) {
            // A fault of the settings, not of the disk: said as always (the
            // monitor stops for most of them).
            handleStartFailure(failure);
            return false;
        }
        encoderError_ = true;
        if (!quiet) {
            if (isFileFailure(failure.number())) {
                const QString file = outputName().isEmpty() ? fileNameFor(named, length) : outputName();
                const QString line = texts::kDailyStartFailed.arg(file, failureCause(failure.number()))
                                         .arg(failure.number())
                                         .arg(QString::fromStdString(failure.description()));
                logEvent(line);
                raiseAlarm(AlarmKind::WriteFailure, line, true);
            } else {
                logUnknownFailure(failure);
            }
            daily_.failureSaid(slot);
        }
        daily_.startedFor(slot);
        scheduleDailyRetry();
        return false;
    }
    if (quiet) sayStart();
    daily_.startedFor(slot);
    return true;
}

// The rest of the slot, named by its real start; the schedule's fields stay
// as the operator set them (the slot comes again tomorrow).
void Station::startRestOfSlot(const QDateTime& named, qint64 lengthSeconds) {
    olvo::encoder::OutputFile& file = buildEncoder();
    dateStamp_ = named.toString(QStringLiteral("yyyyMMdd"));
    file.setLocalFileName(fileNameFor(named, lengthSeconds).toStdString());
    file.setStartTime(olvo::encoder::WallTime(std::chrono::milliseconds(named.toMSecsSinceEpoch())));
    file.setRecordLength(lengthSeconds * 1000);
    figures_.progressMaximum = static_cast<int>(std::max<qint64>(1, lengthSeconds * kProgressStepsPerSecond));
    emit figuresChanged(figures_);
    encoder_->setAutoStop(true);
    watchQuietOf(*encoder_);
    encoder_->start();
    restOfSlot_ = true;
    showRecording();
    restOfSlot_ = false;
    timecode_->plan(outputName(), named.toString(QStringLiteral("HH:mm:ss")), lengthTextOfSeconds(lengthSeconds), dateStamp_, named);
}

}  // namespace olvo::recorder
