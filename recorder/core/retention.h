#pragma once
// What the station keeps: recordings older than the retention period go
// (with their subtitles), unless a legal hold covers them; below the disk's
// free-space floor the oldest unheld recordings go early. Only files named by
// the recording pattern of the station's own short name, directly in its
// media folder, and never the file being written.

#include <QDate>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace olvo::recorder {

// A range of days (both included) whose recordings must be kept.
struct HoldRange {
    QDate first;
    QDate last;
};

// "2026-03-14..2026-03-20, 2026-04-01" (a single day stands for itself);
// nothing with `error` set when a part is malformed or runs backwards.
std::optional<std::vector<HoldRange>> parseLegalHold(const QString& text, QString& error);

// "2G", "500M", "5%": the free space to keep ("0" keeps none); nothing when
// malformed.
struct DiskFloor {
    std::uint64_t bytes = 0;  // when given in bytes
    double percent = 0;       // when given as a share of the disk
    // With both set (the default), the smaller: a small disk is not held
    // under a floor it can never keep.
    std::uint64_t of(std::uint64_t capacity) const {
        const auto share = static_cast<std::uint64_t>(static_cast<double>(capacity) * percent / 100.0);
        if (percent > 0 && bytes > 0) return std::min(bytes, share);
        return percent > 0 ? share : bytes;
    }
    bool keepsNone() const { return bytes == 0 && percent <= 0; }
};
// Without a disk_floor key: 2 GB or 5 % of the disk, whichever is smaller.
inline constexpr DiskFloor kDefaultDiskFloor{2ULL << 30, 5};
std::optional<DiskFloor> parseDiskFloor(const QString& text);

// A recording of the station, as its name tells it.
struct StoredRecording {
    std::filesystem::path file;  // the .wmv
    QDateTime start;
    qint64 lengthSeconds = 0;
    std::uintmax_t bytes = 0;
    QDateTime end() const { return start.addSecs(lengthSeconds); }
};

// The station's recordings in `media`, oldest first. Files of another short
// name, of another pattern, and everything in subfolders are not listed.
std::vector<StoredRecording> listRecordings(const std::filesystem::path& media, const QString& shortName);

bool isHeld(const StoredRecording& recording, const std::vector<HoldRange>& holds);

// What is done below the floor: the alarm only (the default), or the oldest
// unheld recordings deleted early until the floor is kept.
enum class FloorAction { Alarm, DeleteOldest };
// "alarm" or "delete_oldest"; nothing otherwise.
std::optional<FloorAction> parseFloorAction(const QString& text);
QString floorActionText(FloorAction action);

struct RetentionRules {
    int days = 0;  // 0 keeps everything
    std::vector<HoldRange> holds;
    std::optional<DiskFloor> floor = kDefaultDiskFloor;
    FloorAction floorAction = FloorAction::Alarm;
};

// What to delete now: the recordings past the retention period, then, only
// with FloorAction::DeleteOldest and a retention period, while the free space
// stays under the floor, the oldest unheld ones.
struct RetentionPlan {
    std::vector<StoredRecording> expired;  // past the retention period
    std::vector<StoredRecording> early;    // for the free-space floor
    bool floorUnreachable = false;         // still under the floor after what the plan deletes
};
RetentionPlan planRetention(const std::vector<StoredRecording>& recordings, const RetentionRules& rules,
                            const QDateTime& now, const std::filesystem::path& openFile, std::uint64_t freeBytes,
                            std::uint64_t capacity);

// How long `freeBytes` lasts at `bytesPerSecond`; nothing when nothing is
// being written.
std::optional<qint64> secondsLeft(std::uint64_t freeBytes, double bytesPerSecond);

// Deletes a recording and its subtitles; the error of the recording's file.
std::error_code deleteRecording(const StoredRecording& recording);

}  // namespace olvo::recorder
