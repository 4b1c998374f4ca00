// Continuous logging: Start begins one recording at once, in files of the set
// period switched at the clock's boundaries (14:00:00, 15:00:00, ...) inside
// the encoder, so that no sample falls between two files. Every file is named
// by its real start and planned length, gets its subtitles, and is on the log.
// A recording that a failure ended is started again, at a growing pace, or
// at once when the disk's free space comes back.

#include "recorder/core/station.h"

#include "recorder/core/continuous_planner.h"

#include "platform/encoder/file_period.h"
#include "platform/services/clock.h"
#include "recorder/core/texts.h"
#include "recorder/core/time_text.h"

#include <QTimer>

#include <algorithm>

namespace olvo::recorder {

using olvo::encoder::EncoderError;
using olvo::encoder::RunState;
using olvo::encoder::WallTime;

namespace texts = olvo::recorder::texts;

namespace {

// Space freed since a recording stopped that is worth a try at once (a few
// seconds' sound at the highest bit rates, far more than a header).
constexpr std::uint64_t kSpaceWorthATry = 256u << 10;

WallTime wallTimeOf(const QDateTime& moment) { return WallTime(std::chrono::milliseconds(moment.toMSecsSinceEpoch())); }
QDateTime dateTimeOf(WallTime moment) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

}  // namespace

QString Station::fileNameFor(const QDateTime& start, qint64 lengthSeconds) const {
    return recordingFileName(settings_.mediaDir, settings_.channelShortName, start, lengthSeconds, recordingExtension());
}

// As the now mode arms: the recording starts at once, then the summary.
void Station::armContinuous() {
    clearStatistics();
    continuousArmed_ = true;
    continuousPlan_.armed();
    startContinuousRecording();
    Timer1->start();
    lockSchedule(true, true);
    setCaption(settings_.channelName);
    showArmed(true);
    logEvent(texts::kSummaryChannel + settings_.channelShortName + QChar(';') + texts::kSummaryDevice + soundCard_ +
             QChar(';') + texts::kSummaryContinuous + lengthTextOfSeconds(continuousPeriod_) + QChar('.'));
}

// The first file begins with the second of the start and runs to the next
// boundary; the encoder names the ones after it.
void Station::startContinuousRecording() {
    const std::chrono::seconds period(continuousPeriod_);
    const auto [start, length] = ContinuousPlanner::firstFile(olvo::platform::clock().now(), period);
    try {
        olvo::encoder::OutputFile& file = buildEncoder();
        dateStamp_ = start.toString(QStringLiteral("yyyyMMdd"));
        file.setLocalFileName(fileNameFor(start, length).toStdString());
        file.setRecordLength(length * 1000);
        file.setStartTime(wallTimeOf(start));
        const QString media = settings_.mediaDir, shortName = settings_.channelShortName, extension = recordingExtension();
        // Called on the encoder's thread: it knows only these copies.
        file.setFilePeriod(period, [media, shortName, extension](WallTime fileStart, std::chrono::seconds fileLength) {
            return recordingFileName(media, shortName, dateTimeOf(fileStart), fileLength.count(), extension).toStdString();
        });
        figures_.progressMaximum = static_cast<int>(std::max<qint64>(1, length * kProgressStepsPerSecond));
        emit figuresChanged(figures_);
        encoder_->setAutoStop(true);
        logEvent(texts::kStartingContinuous);
        watchQuietOf(*encoder_);
        encoder_->start();
        showRecording();
        timecode_->plan(outputName(), start.toString(QStringLiteral("HH:mm:ss")), lengthTextOfSeconds(length), dateStamp_, start);
        continuousPlan_.running();
    } catch (const EncoderError& failure) {
        handleStartFailure(failure);
        continuousPlan_.endSaid();
        scheduleContinuousRetry();
    }
}

void Station::scheduleContinuousRetry() {
    continuousPlan_.failed(olvo::platform::clock().now());
    noteFreeSpaceAtStop();
}

void Station::noteFreeSpaceAtStop() {
    std::error_code ec;
    const auto space = std::filesystem::space(settings_.mediaDir.toStdString(), ec);
    freeAtStop_ = ec ? std::nullopt : std::optional<std::uint64_t>(space.available);
}

// A statvfs, cheap enough for every monitor tick while the recording waits.
bool Station::freeSpaceCameBack() const {
    if (!freeAtStop_) return false;
    std::error_code ec;
    const auto space = std::filesystem::space(settings_.mediaDir.toStdString(), ec);
    return !ec && space.available >= *freeAtStop_ + kSpaceWorthATry;
}

void Station::reportFileSwitches() {
    for (const olvo::encoder::FileSwitch& next : encoder_->takeFileSwitches()) {
        checkFileLength(next, figures_.progressMaximum / kProgressStepsPerSecond);
        logEvent(texts::kRecordingFinished + QString::fromStdString(next.finished));
        logEvent(texts::kNewFile + QString::fromStdString(next.started));
        emit fileSwitched(QString::fromStdString(next.finished), next.finishedFrames,
                          QString::fromStdString(next.started));
        const QDateTime start = dateTimeOf(next.start);
        dateStamp_ = start.toString(QStringLiteral("yyyyMMdd"));
        figures_.progressMaximum = static_cast<int>(std::max<qint64>(1, next.length.count() * kProgressStepsPerSecond));
        emit figuresChanged(figures_);
        // Its subtitles, as for every recording.
        timecode_->plan(QString::fromStdString(next.started), start.toString(QStringLiteral("HH:mm:ss")),
                     lengthTextOfSeconds(next.length.count()), dateStamp_, start);
        // A recording that reached a new file is running well again.
        continuousPlan_.fileCompleted();
        if (alarmRaised(AlarmKind::WriteFailure)) writeFailureOver(QString::fromStdString(next.finished));
        checkDiskFloor(true);
    }
}

// A recording that stopped while armed was ended by a failure: its end is
// reported once, and it is started again at the retry's time.
void Station::runContinuousMode() {
    if (encoder_->runState() == RunState::Running) showStatistics();
    reportFileSwitches();
    if (encoder_->runState() != RunState::Stopped) return;
    if (!continuousPlan_.stopped()) {
        reportRecordingFailure();
        finishCutFile(false);
        continuousPlan_.endSaid();
        scheduleContinuousRetry();
        return;
    }
    if (!continuousPlan_.retryDue(olvo::platform::clock().now(), freeSpaceCameBack())) return;
    startContinuousRecording();
}

}  // namespace olvo::recorder
