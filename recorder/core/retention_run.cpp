// The station's retention: its media folder looked at once at start-up and
// then every hour, on a thread of its own (a slow disk never holds the
// station), and what was deleted logged at the next clock tick. The disk's
// free-space floor is looked at far more often (a statvfs is cheap): at every
// file switch and every minute while armed, so a disk that fills fast is
// said before it is full, with how long its space lasts at the rate the
// station writes.

#include "recorder/core/station.h"

#include "platform/evidence/sealer.h"
#include "platform/services/clock.h"
#include "recorder/core/texts.h"

#include <QTimer>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

constexpr int kRetentionIntervalMs = 3600 * 1000;
// The rate is measured over the last quarter of an hour or so.
constexpr qint64 kRateWindowSeconds = 900;

QString bytesText(std::uint64_t bytes) {
    const double gb = static_cast<double>(bytes) / (1ULL << 30);
    if (gb >= 1) return QStringLiteral("%1 GB").arg(gb, 0, 'f', 1);
    const double mb = static_cast<double>(bytes) / (1ULL << 20);
    if (mb >= 1) return QStringLiteral("%1 MB").arg(mb, 0, 'f', mb < 10 ? 1 : 0);
    return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / (1ULL << 10), 0, 'f', 0);
}

QString durationText(qint64 seconds) {
    if (seconds >= 86400) return texts::kDaysHours.arg(seconds / 86400).arg(seconds % 86400 / 3600);
    if (seconds >= 3600) return texts::kHoursMinutes.arg(seconds / 3600).arg(seconds % 3600 / 60);
    if (seconds >= 60) return texts::kMinutesSpan.arg(seconds / 60);
    return texts::kSecondsSpan.arg(seconds);
}

QString fileText(const StoredRecording& recording) { return QString::fromStdString(recording.file.string()); }

// The whole run, off the station's thread: the lines for the log.
QStringList retain(const std::filesystem::path& media, const QString& shortName, const RetentionRules& rules,
                   const QDateTime& now, const std::filesystem::path& openFile,
                   const std::shared_ptr<olvo::evidence::Sealer>& sealer) {
    std::error_code ec;
    const auto space = std::filesystem::space(media, ec);
    if (ec) return {};
    const RetentionPlan plan = planRetention(listRecordings(media, shortName), rules, now, openFile, space.available,
                                             space.capacity);
    QStringList lines;
    const auto remove = [&lines, &sealer, &now](const StoredRecording& recording, const QString& line) {
        if (const std::error_code failure = deleteRecording(recording))
            lines << texts::kRetentionNotDeleted.arg(fileText(recording), QString::fromLocal8Bit(failure.message()));
        else
            lines << line;
        // The removal on the record, so the file is told apart from a lost one.
        if (sealer && !std::filesystem::exists(recording.file)) sealer->noteRemoved(recording.file, now.toMSecsSinceEpoch() * 1000);
    };
    for (const StoredRecording& recording : plan.expired) remove(recording, texts::kRetentionDeleted + fileText(recording));
    const QString floor = rules.floor ? bytesText(rules.floor->of(space.capacity)) : QString();
    for (const StoredRecording& recording : plan.early)
        remove(recording, texts::kRetentionDeletedEarly.arg(bytesText(space.available), floor, fileText(recording)));
    return lines;
}

}  // namespace

void Station::runRetention() {
    if (!retentionTimer_) {
        retentionTimer_ = new QTimer(this);
        retentionTimer_->setInterval(kRetentionIntervalMs);
        connect(retentionTimer_, &QTimer::timeout, this, &Station::runRetention);
        retentionTimer_->start();
    }
    if (retentionThread_.joinable()) {
        std::lock_guard lock(retentionMutex_);
        if (!retentionDone_) return;  // the last run is still going
    }
    finishRetention();
    // Deleting early is looked at again once the run has deleted.
    const bool deletesEarly = retention_.floorAction == FloorAction::DeleteOldest && retention_.days > 0;
    if (!deletesEarly) checkDiskFloor(false);
    if (retention_.days == 0) return;  // everything is kept
    const std::filesystem::path media = settings_.mediaDir.toStdString();
    const std::filesystem::path open = isRecording() ? std::filesystem::path(outputName().toStdString()) : std::filesystem::path();
    retentionDone_ = false;
    retentionReported_ = false;
    retentionThread_ = std::thread([this, media, shortName = settings_.channelShortName, rules = retention_,
                                    now = olvo::platform::clock().now(), open, sealer = sealer_] {
        const QStringList lines = retain(media, shortName, rules, now, open.lexically_normal(), sealer);
        std::lock_guard lock(retentionMutex_);
        retentionLines_ << lines;
        retentionDone_ = true;
    });
}

void Station::reportRetention() {
    QStringList lines;
    bool ran = false;
    {
        std::lock_guard lock(retentionMutex_);
        lines.swap(retentionLines_);
        if (retentionDone_ && !retentionReported_) {
            ran = true;
            retentionReported_ = true;
        }
    }
    for (const QString& line : lines) logEvent(line);
    // What was deleted may have brought the disk back over its floor.
    if (ran) checkDiskFloor(false);
}

void Station::finishRetention() {
    if (retentionThread_.joinable()) retentionThread_.join();
    reportRetention();
}

// The bytes the recording has written since the last look: a new file starts
// again from its own size.
void Station::noteWriteRate() {
    const QDateTime now = olvo::platform::clock().now();
    if (!isRecording()) {
        rateSince_ = {};
        return;
    }
    const QString file = outputName();
    const std::int64_t size = encoder_->statistics().archiveStatistics().fileSize();
    if (!rateSince_.isValid()) {
        rateSince_ = now;
        rateBytes_ = 0;
    } else {
        rateBytes_ += file == rateFile_ ? std::max<std::int64_t>(0, size - rateLastSize_) : size;
    }
    rateFile_ = file;
    rateLastSize_ = size;
    // Only the recent past counts: half of what was measured is let go.
    if (const qint64 span = rateSince_.secsTo(now); span > kRateWindowSeconds) {
        rateBytes_ /= 2;
        rateSince_ = rateSince_.addSecs(span / 2);
    }
}

double Station::bytesPerSecondWritten() const {
    if (!rateSince_.isValid()) return 0;
    const qint64 ms = rateSince_.msecsTo(olvo::platform::clock().now());
    if (ms < 5000) return 0;  // too short to tell
    return static_cast<double>(rateBytes_) * 1000.0 / static_cast<double>(ms);
}

bool Station::floorCheckDue() const {
    return !floorCheckedAt_.isValid() || floorCheckedAt_.secsTo(olvo::platform::clock().now()) >= kFloorCheckSeconds;
}

// Below the floor nothing inside the retention period is deleted unless the
// operator asked for it: the alarm says how little is left and how long it
// lasts, its text kept current at every look; over the floor it is cleared.
void Station::checkDiskFloor(bool mayDelete) {
    floorCheckedAt_ = olvo::platform::clock().now();
    if (!retention_.floor || retention_.floor->keepsNone()) {
        clearAlarm(AlarmKind::DiskFloor, texts::kDiskFloorKept);
        return;
    }
    std::error_code ec;
    const auto space = std::filesystem::space(settings_.mediaDir.toStdString(), ec);
    if (ec) return;
    const std::uint64_t floor = retention_.floor->of(space.capacity);
    if (space.available >= floor) {
        clearAlarm(AlarmKind::DiskFloor, texts::kDiskFloorKept);
        return;
    }
    if (mayDelete && retention_.floorAction == FloorAction::DeleteOldest && retention_.days > 0) {
        runRetention();  // looks again once it has deleted
        return;
    }
    const double rate = bytesPerSecondWritten();
    const auto left = secondsLeft(space.available, rate);
    const QString lasts = left ? texts::kDiskFloorLastsFor.arg(bytesText(static_cast<std::uint64_t>(rate)), durationText(*left))
                               : texts::kDiskFloorNotWriting;
    sayAlarm(AlarmKind::DiskFloor, texts::kDiskFloorReached.arg(bytesText(space.available), bytesText(floor), lasts));
}

}  // namespace olvo::recorder
