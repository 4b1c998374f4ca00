#include "service/archive_index.h"

#include "platform/audio/capture_hub.h"
#include "platform/encoder/recorded_sound.h"
#include "recorder/core/retention.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace olvo::service {

namespace {

constexpr std::int64_t kRate = audio::kSampleRate;

std::int64_t framesOf(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * kRate)); }

// Whole milliseconds since the epoch, so that times compare exactly.
qint64 msOf(const QDateTime& time) { return time.toMSecsSinceEpoch(); }

// A first sound further than this from the second in the file's name is not
// the recorder's.
constexpr std::int64_t kLargestStartOffsetMs = 3600 * 1000;

std::int64_t changeTimeOf(const std::filesystem::path& file) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(changed.time_since_epoch().count());
}

}  // namespace

std::vector<Gap> gapsBetween(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                             const QDateTime& until) {
    std::vector<Gap> gaps;
    const std::int64_t end = msOf(until) * 1000;
    std::int64_t cursor = msOf(from) * 1000;
    auto hole = [&](std::int64_t upTo) {
        if (upTo - cursor >= kShortestGapMilliseconds * 1000)
            gaps.push_back({QDateTime::fromMSecsSinceEpoch(cursor / 1000), QDateTime::fromMSecsSinceEpoch(upTo / 1000)});
    };
    for (std::size_t i = 0; i < recordings.size() && cursor < end; ++i) {
        const ArchivedRecording& recording = recordings[i];
        if (!recording.readable) continue;
        const std::int64_t start = recording.startMicros;
        std::int64_t stop = recording.endMicros();
        if (i + 1 < recordings.size()) stop = std::min(stop, recordings[i + 1].startMicros);
        if (stop <= cursor) continue;
        if (start > cursor) hole(std::min(start, end));
        cursor = std::max(cursor, std::min(stop, end));
    }
    if (cursor < end) hole(end);
    return gaps;
}

namespace {

// The frame of the clip at a moment, to the nearest frame.
std::int64_t frameAt(std::int64_t micros, std::int64_t fromMicros) {
    const std::int64_t offset = micros - fromMicros;
    const std::int64_t half = offset >= 0 ? 500'000 : -500'000;
    return (offset * kRate + half) / 1'000'000;
}

// A file that begins within this many frames of the end of the one before
// it follows it: its first sound is the next captured frame, and the two
// times differ only by their rounding to the microsecond.
constexpr std::int64_t kJoinFrames = 2;

}  // namespace

ClipPlan planClip(const std::vector<ArchivedRecording>& recordings, const QDateTime& from, const QDateTime& to) {
    ClipPlan plan;
    plan.from = from;
    plan.to = to;
    const std::int64_t fromMicros = msOf(from) * 1000;
    plan.frames = static_cast<std::int64_t>((msOf(to) - msOf(from)) * kRate / 1000);
    plan.gaps = gapsBetween(recordings, from, to);
    std::int64_t cursor = 0;
    auto silence = [&](std::int64_t upTo) {
        if (upTo > cursor) plan.pieces.push_back({{}, 0, upTo - cursor});
        cursor = std::max(cursor, upTo);
    };
    // Where each readable recording's sound begins and ends in the clip, a
    // file that follows the one before it without a break joined to it.
    std::vector<std::pair<std::int64_t, std::int64_t>> spans(recordings.size());
    std::optional<std::int64_t> lastEnd;
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        if (!recordings[i].readable) continue;
        std::int64_t start = frameAt(recordings[i].startMicros, fromMicros);
        if (lastEnd && std::llabs(start - *lastEnd) <= kJoinFrames) start = *lastEnd;
        spans[i] = {start, start + framesOf(recordings[i].seconds)};
        lastEnd = spans[i].second;
    }
    for (std::size_t i = 0; i < recordings.size() && cursor < plan.frames; ++i) {
        const ArchivedRecording& recording = recordings[i];
        if (!recording.readable) continue;
        const auto [start, end] = spans[i];
        std::int64_t stop = end;
        for (std::size_t next = i + 1; next < recordings.size(); ++next)
            if (recordings[next].readable) {
                stop = std::min(stop, spans[next].first);
                break;
            }
        stop = std::min(stop, plan.frames);
        if (stop <= cursor) continue;
        silence(start);
        plan.pieces.push_back({recording.file, cursor - start, stop - cursor});
        cursor = stop;
    }
    silence(plan.frames);
    return plan;
}

void readClipSound(const ClipPlan& plan, const std::function<void(const std::int16_t*, std::int64_t)>& take) {
    constexpr std::int64_t kBlockFrames = kRate / 4;
    std::vector<std::int16_t> block;
    const std::vector<std::int16_t> quiet(static_cast<std::size_t>(kBlockFrames) * 2, 0);
    auto silence = [&](std::int64_t frames) {
        for (std::int64_t left = frames; left > 0; left -= kBlockFrames) take(quiet.data(), std::min(left, kBlockFrames));
    };
    for (const ClipPiece& piece : plan.pieces) {
        if (piece.file.empty()) {
            silence(piece.frames);
            continue;
        }
        encoder::RecordedSound sound(piece.file);
        sound.seek(piece.fileFrame);
        std::int64_t left = piece.frames;
        while (left > 0) {
            block.clear();
            const std::int64_t got = sound.read(block, std::min(left, kBlockFrames));
            if (got == 0) break;
            take(block.data(), got);
            left -= got;
        }
        silence(left);
    }
}

ArchiveIndex::ArchiveIndex(std::filesystem::path media, QString shortName)
    : media_(std::move(media)), shortName_(std::move(shortName)) {}

std::vector<ArchivedRecording> ArchiveIndex::recordings(const std::filesystem::path& writing) {
    const auto listed = recorder::listRecordings(media_, shortName_);
    std::vector<ArchivedRecording> found;
    std::map<std::filesystem::path, Measured> kept;
    for (const recorder::StoredRecording& stored : listed) {
        Measured facts;
        facts.bytes = stored.bytes;
        facts.changed = changeTimeOf(stored.file);
        bool known = false;
        {
            std::lock_guard guard(lock_);
            const auto cached = measured_.find(stored.file);
            if (cached != measured_.end() && cached->second.bytes == facts.bytes &&
                cached->second.changed == facts.changed) {
                facts = cached->second;
                known = true;
            }
        }
        if (!known) {
            try {
                const encoder::RecordingFacts read = encoder::readRecordingFacts(stored.file);
                facts.seconds = read.seconds;
                facts.firstSoundMicros = read.firstSoundMicros;
            } catch (const encoder::RecordingUnreadable&) {
                facts.readable = false;
            }
        }
        kept[stored.file] = facts;
        ArchivedRecording recording;
        recording.file = stored.file;
        recording.start = stored.start;
        recording.startMicros = stored.start.toMSecsSinceEpoch() * 1000;
        // The recorder's own time of the first sound, unless it is far from
        // the name (a header of some other program).
        if (facts.firstSoundMicros &&
            std::llabs(*facts.firstSoundMicros / 1000 - stored.start.toMSecsSinceEpoch()) <= kLargestStartOffsetMs) {
            recording.startMicros = *facts.firstSoundMicros;
            recording.start = QDateTime::fromMSecsSinceEpoch(*facts.firstSoundMicros / 1000);
            recording.exactStart = true;
        }
        recording.namedSeconds = stored.lengthSeconds;
        recording.seconds = facts.seconds;
        recording.bytes = facts.bytes;
        recording.readable = facts.readable;
        recording.writing = !writing.empty() && stored.file.lexically_normal() == writing.lexically_normal();
        found.push_back(std::move(recording));
    }
    std::lock_guard guard(lock_);
    measured_ = std::move(kept);
    return found;
}

ArchiveDay ArchiveIndex::day(const QDate& date, const QDateTime& now, const std::filesystem::path& writing) {
    const QDateTime dayStart(date, QTime(0, 0));
    const QDateTime dayEnd(date.addDays(1), QTime(0, 0));
    ArchiveDay day;
    for (ArchivedRecording& recording : recordings(writing))
        if (recording.start < dayEnd && recording.end() > dayStart) day.recordings.push_back(std::move(recording));
    const QDateTime until = std::min(dayEnd, now);
    if (until > dayStart) day.gaps = gapsBetween(day.recordings, dayStart, until);
    return day;
}

}  // namespace olvo::service
