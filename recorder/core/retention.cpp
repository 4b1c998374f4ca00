/*
 * Turns the retention settings into rules and decides which recordings may go. listRecordings
 * gathers the station's files, planRetention picks the expired and the early ones without touching
 * the disk, and deleteRecording removes a single recording. The order of the list matters, because
 * early deletions take it from the front. A legal hold or a file still being written overrides
 * both the age limit and the disk floor.
 */
#include "recorder/core/retention.h"

#include "recorder/core/recording_name.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace olvo::recorder {

namespace {

std::optional<QDate> dayOf(const QString& text) {
    const QDate day = QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid()) return std::nullopt;
    return day;
}

std::filesystem::path sameName(const std::filesystem::path& file, const char* extension) {
    std::filesystem::path other = file;
    other.replace_extension(extension);
    return other;
}

}  // namespace

// Takes days and ranges split by commas: "2024-01-01..2024-01-31, 2024-03-05" gives two holds, the
// second one day long. One bad part refuses the whole text and is handed back in `error`, so a
// mistyped hold is not silently left out. Empty text gives an empty list, not a failure.
std::optional<std::vector<HoldRange>> parseLegalHold(const QString& text, QString& error) {
    std::vector<HoldRange> holds;
    for (const QString& part : text.split(QChar(','), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty()) continue;
        const QStringList ends = part.split(QStringLiteral(".."));
        const auto first = dayOf(ends.front());
        const auto last = ends.size() == 2 ? dayOf(ends.back()) : first;
        if (ends.size() > 2 || !first || !last || *last < *first) {
            error = part.trimmed();
            return std::nullopt;
        }
        holds.push_back({*first, *last});
    }
    return holds;
}

std::optional<DiskFloor> parseDiskFloor(const QString& text) {
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d+(?:\.\d+)?)\s*([KMGT%]?)\s*$)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const double number = match.captured(1).toDouble();
    const QString unit = match.captured(2).toUpper();
    DiskFloor floor;
    if (unit == QStringLiteral("%")) {
        if (number <= 0 || number >= 100) return std::nullopt;
        floor.percent = number;
        return floor;
    }
    // The place in KMGT plus one is the power of 1024: G is at 2, so the shift is 3 and 1.5G gives
    // 1.5 * 2^30 = 1610612736 bytes. Without a unit the number is plain bytes.
    const int shift = unit.isEmpty() ? 0 : static_cast<int>(QStringLiteral("KMGT").indexOf(unit)) + 1;
    floor.bytes = static_cast<std::uint64_t>(number * static_cast<double>(1ULL << (10 * shift)));
    return floor;
}

std::optional<FloorAction> parseFloorAction(const QString& text) {
    const QString word = text.trimmed().toLower();
    if (word.isEmpty() || word == QStringLiteral("alarm")) return FloorAction::Alarm;
    if (word == QStringLiteral("delete_oldest")) return FloorAction::DeleteOldest;
    return std::nullopt;
}

QString floorActionText(FloorAction action) {
    return action == FloorAction::DeleteOldest ? QStringLiteral("delete_oldest") : QStringLiteral("alarm");
}

std::optional<qint64> secondsLeft(std::uint64_t freeBytes, double bytesPerSecond) {
    // Without a rate there is no estimate; otherwise the fraction is dropped, so 1000000 bytes at
    // 16000 a second give 62.
    if (bytesPerSecond <= 0) return std::nullopt;
    return static_cast<qint64>(static_cast<double>(freeBytes) / bytesPerSecond);
}

std::vector<StoredRecording> listRecordings(const std::filesystem::path& media, const QString& shortName) {
    std::vector<StoredRecording> found;
    std::error_code ec;
    // A folder that cannot be opened sets `ec` and yields an empty list; subfolders are not
    // entered.
    for (const auto& entry : std::filesystem::directory_iterator(media, ec)) {
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        const auto name = readRecordingName(QString::fromStdString(entry.path().filename().string()), shortName);
        if (!name) continue;
        StoredRecording recording;
        recording.file = entry.path();
        recording.start = name->start;
        recording.lengthSeconds = name->lengthSeconds;
        recording.bytes = entry.file_size(ec);
        found.push_back(recording);
    }
    // Oldest first, as planRetention needs it; the path settles equal starts, so the order does
    // not depend on the directory's.
    std::sort(found.begin(), found.end(), [](const StoredRecording& a, const StoredRecording& b) {
        return a.start != b.start ? a.start < b.start : a.file < b.file;
    });
    return found;
}

// Overlap by whole days, both ends included: a recording from 23:30 on the 31st to 00:30 on the
// 1st is held by a hold on either day.
bool isHeld(const StoredRecording& recording, const std::vector<HoldRange>& holds) {
    const QDate first = recording.start.date();
    const QDate last = recording.end().date();
    return std::any_of(holds.begin(), holds.end(),
                       [&](const HoldRange& hold) { return first <= hold.last && last >= hold.first; });
}

RetentionPlan planRetention(const std::vector<StoredRecording>& recordings, const RetentionRules& rules,
                            const QDateTime& now, const std::filesystem::path& openFile, std::uint64_t freeBytes,
                            std::uint64_t capacity) {
    RetentionPlan plan;
    std::vector<const StoredRecording*> left;
    // A forecast that grows by the size of each recording put on the plan. With 5 GB free, a floor
    // of 20, 10 expired and older recordings of 8 each, one goes early (5 + 10 + 8 = 23) and the
    // loop stops.
    std::uint64_t free = freeBytes;
    for (const StoredRecording& recording : recordings) {
        // A recording whose planned end has not passed may still be written
        // (a continuous switch after the open file was named).
        const bool open = recording.file.lexically_normal() == openFile.lexically_normal() ||
                          recording.end() > now.addSecs(-60);
        const bool deletable = !open && !isHeld(recording, rules.holds);
        // Zero days switches expiry off. Age counts from the recording's end, and one that ended
        // exactly `days` ago still stays.
        if (deletable && rules.days > 0 && recording.end() < now.addDays(-rules.days)) {
            plan.expired.push_back(recording);
            free += recording.bytes;
        } else if (deletable) {
            left.push_back(&recording);
        }
    }
    if (!rules.floor) return plan;
    const std::uint64_t floor = rules.floor->of(capacity);
    // Inside the retention period a recording is the legal record: it goes
    // early only when the operator asked for it, and never without a period.
    const bool early = rules.floorAction == FloorAction::DeleteOldest && rules.days > 0;
    for (const StoredRecording* recording : early ? left : std::vector<const StoredRecording*>{}) {
        if (free >= floor) break;
        plan.early.push_back(*recording);
        free += recording->bytes;
    }
    // With the alarm action nothing goes early, so this then tells whether the expired recordings
    // alone free enough.
    plan.floorUnreachable = free < floor;
    return plan;
}

std::error_code deleteRecording(const StoredRecording& recording) {
    std::error_code ec;
    std::filesystem::remove(recording.file, ec);
    // Errors on the companion files are dropped: the result speaks for the recording alone.
    std::error_code ignored;
    std::filesystem::remove(sameName(recording.file, ".sub"), ignored);
    std::filesystem::remove(sameName(recording.file, ".gaps"), ignored);
    std::filesystem::remove(sameName(recording.file, ".loudness"), ignored);
    return ec;
}

}  // namespace olvo::recorder
