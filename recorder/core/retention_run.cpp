// The station's retention: its media folder looked at once at start-up and
// then every hour, on a thread of its own (a slow disk never holds the
// station), and what was deleted logged at the next clock tick.

#include "recorder/core/station.h"

#include "platform/services/clock.h"
#include "recorder/core/texts.h"

#include <QTimer>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

constexpr int kRetentionIntervalMs = 3600 * 1000;

QString bytesText(std::uint64_t bytes) {
    const double gb = static_cast<double>(bytes) / (1ULL << 30);
    if (gb >= 1) return QStringLiteral("%1 GB").arg(gb, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1ULL << 20), 0, 'f', 0);
}

QString fileText(const StoredRecording& recording) { return QString::fromStdString(recording.file.string()); }

// The whole run, off the station's thread: the lines for the log.
QStringList retain(const std::filesystem::path& media, const QString& shortName, const RetentionRules& rules,
                   const QDateTime& now, const std::filesystem::path& openFile, QString& floorAlarm) {
    std::error_code ec;
    const auto space = std::filesystem::space(media, ec);
    if (ec) return {};
    RetentionPlan plan = planRetention(listRecordings(media, shortName), rules, now, openFile, space.available,
                                       space.capacity);
    // Below the floor with no retention period nothing goes early: keeping
    // everything was asked for.
    if (rules.days == 0) plan.early.clear();
    QStringList lines;
    const auto remove = [&lines](const StoredRecording& recording, const QString& line) {
        if (const std::error_code failure = deleteRecording(recording))
            lines << texts::kRetentionNotDeleted.arg(fileText(recording), QString::fromLocal8Bit(failure.message()));
        else
            lines << line;
    };
    for (const StoredRecording& recording : plan.expired) remove(recording, texts::kRetentionDeleted + fileText(recording));
    const QString floor = rules.floor ? bytesText(rules.floor->of(space.capacity)) : QString();
    for (const StoredRecording& recording : plan.early)
        remove(recording, texts::kRetentionDeletedEarly.arg(bytesText(space.available), floor, fileText(recording)));
    if (rules.floor && (plan.floorUnreachable || (rules.days == 0 && space.available < rules.floor->of(space.capacity)))) {
        const auto after = std::filesystem::space(media, ec);
        floorAlarm = texts::kDiskFloorReached.arg(bytesText(ec ? space.available : after.available), floor);
    }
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
    if (retention.days == 0 && (!retention.floor || retention.floor->keepsNone())) return;
    const std::filesystem::path media = mediaDir.toStdString();
    const std::filesystem::path open = isRecording() ? std::filesystem::path(outputName().toStdString()) : std::filesystem::path();
    retentionDone_ = false;
    retentionReported_ = false;
    retentionThread_ = std::thread([this, media, shortName = channelShortName, rules = retention,
                                    now = olvo::platform::clock().now(), open] {
        QString floorAlarm;
        const QStringList lines = retain(media, shortName, rules, now, open.lexically_normal(), floorAlarm);
        std::lock_guard lock(retentionMutex_);
        retentionLines_ << lines;
        retentionFloorAlarm_ = floorAlarm;
        retentionDone_ = true;
    });
}

void Station::reportRetention() {
    QStringList lines;
    std::optional<QString> floorAlarm;
    {
        std::lock_guard lock(retentionMutex_);
        lines.swap(retentionLines_);
        if (retentionDone_ && !retentionReported_) {
            floorAlarm = retentionFloorAlarm_;
            retentionReported_ = true;
        }
    }
    for (const QString& line : lines) logEvent(line);
    if (!floorAlarm) return;
    // Said by each run: raised while the floor cannot be kept, cleared once it can.
    if (!floorAlarm->isEmpty())
        raiseAlarm(AlarmKind::DiskFloor, *floorAlarm);
    else
        clearAlarm(AlarmKind::DiskFloor, texts::kDiskFloorKept);
}

void Station::finishRetention() {
    if (retentionThread_.joinable()) retentionThread_.join();
    reportRetention();
}

}  // namespace olvo::recorder
