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

namespace {

// The rest of a slot is recorded only when it is at least this long.
constexpr qint64 kShortestRestSeconds = 2;
// A failed try is repeated after 10 s, then twice as long each time, a minute at the most.
constexpr int kFirstDailyRetrySeconds = 10;
constexpr int kLongestDailyRetrySeconds = 60;

}  // namespace

// Armed while the slot was running: the program restarted inside it.
bool Station::armedInside(const DailySlot& slot) const {
    return dailyArmedAt_.isValid() && slot.start < dailyArmedAt_ && dailyArmedAt_ < slot.end;
}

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

// The slot the clock is in now: today's, or yesterday's when it runs past
// midnight. Nothing when the clock is outside both.
std::optional<Station::DailySlot> Station::currentDailySlot() const {
    const std::optional<int> start = timeOfDaySeconds(startTime());
    const std::optional<int> length = timeOfDaySeconds(formatDurationText(duration()));
    if (!start || !length || *length <= 0) return std::nullopt;
    const QDateTime now = olvo::platform::clock().now();
    for (const int daysBack : {0, 1}) {
        const QDateTime begins(now.date().addDays(-daysBack), QTime(0, 0).addSecs(*start));
        const DailySlot slot{begins, begins.addSecs(*length)};
        if (slot.start <= now && now < slot.end) return slot;
    }
    return std::nullopt;
}

// Armed after the slot began (a restart inside it), or a recording of the
// slot ended before the slot did: the rest is recorded, at the retry's pace.
bool Station::dailyRestDue(const DailySlot& slot) const {
    const QDateTime now = olvo::platform::clock().now();
    if (now.secsTo(slot.end) < kShortestRestSeconds) return false;
    if (dailyDoneFor_ == slot.start) return false;
    if (dailyResumeAt_.isValid() && now < dailyResumeAt_ && !freeSpaceCameBack()) return false;
    const bool armedLate = armedInside(slot);
    const bool endedEarly = dailyStartedAt_ == slot.start;
    // Inside the start window a station armed in time starts the usual way.
    return armedLate || endedEarly;
}

void Station::scheduleDailyRetry() {
    dailyRetrySeconds_ =
        dailyRetrySeconds_ == 0 ? kFirstDailyRetrySeconds : std::min(dailyRetrySeconds_ * 2, kLongestDailyRetrySeconds);
    dailyResumeAt_ = olvo::platform::clock().now().addSecs(dailyRetrySeconds_);
    noteFreeSpaceAtStop();
}

// A recording of the slot has stopped: to its end (the slot is done), or
// early (its rest follows after the first retry wait).
void Station::dailyRecordingEnded(bool failed) {
    const std::optional<DailySlot> slot = currentDailySlot();
    if (!failed && (!slot || olvo::platform::clock().now().secsTo(slot->end) < kShortestRestSeconds)) {
        if (slot) dailyDoneFor_ = slot->start;
        dailyRetrySeconds_ = 0;
        dailyResumeAt_ = {};
        return;
    }
    scheduleDailyRetry();
}

// One try of a daily recording. A file that cannot be written is said once
// a slot, with its cause, and shown red; nothing is said of a file never made.
bool Station::tryDailyStart(const DailySlot& slot, bool rest) {
    const bool quiet = dailyFailureSaidFor_ == slot.start;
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
            dailyFailureSaidFor_ = slot.start;
        }
        dailyStartedAt_ = slot.start;
        scheduleDailyRetry();
        return false;
    }
    if (quiet) sayStart();
    dailyStartedAt_ = slot.start;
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
    planTimecode(outputName(), named.toString(QStringLiteral("HH:mm:ss")), lengthTextOfSeconds(lengthSeconds), dateStamp_, named);
}

}  // namespace olvo::recorder
