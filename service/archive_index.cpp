#include "service/archive_index.h"

#include "platform/audio/capture_hub.h"
#include "platform/encoder/av_handles.h"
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

// Files of one run whose times and lengths differ by no more than this share
// of a file follow each other: the card's clock and the wall clock went this
// far apart over the file (real cards: up to about 100 ppm; the test sound
// server's null sink in a virtual machine, measured: 1,900 ppm). A clock set
// by more is no drift: the files stay where they were captured.
constexpr double kLargestClockDrift = 0.005;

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

std::vector<QDateTime> passesOf(const QDateTime& time) {
    const QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    std::vector<QDateTime> passes;
    // Clocks move by an hour, a few by half an hour or two.
    for (int halfHours = -4; halfHours <= 4; ++halfHours) {
        const QDateTime pass = time.addSecs(halfHours * 1800);
        if (pass.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) == text) passes.push_back(pass);
    }
    return passes;
}

namespace {

QDateTime timeOfMicros(std::int64_t micros) { return QDateTime::fromMSecsSinceEpoch(micros / 1000); }

// Two files whose times differ by no more than the card's drift over the
// first (or the rounding of their times): the clip fits them to each other.
bool withinTheCardsDrift(const ArchivedRecording& before, const ArchivedRecording& after) {
    const std::int64_t apart = after.startMicros - before.endMicros();
    const auto drift = before.exactStart && after.exactStart
                           ? static_cast<std::int64_t>(before.seconds * 1e6 * kLargestClockDrift)
                           : 0;
    return std::llabs(apart) <= std::max<std::int64_t>(drift, 50);
}

// The gaps less the stretches (each from, to), parts shorter than a gap dropped.
std::vector<Gap> gapsOutside(std::vector<Gap> gaps, const std::vector<std::pair<QDateTime, QDateTime>>& stretches) {
    for (const auto& [from, to] : stretches) {
        std::vector<Gap> kept;
        for (const Gap& gap : gaps) {
            if (gap.to <= from || gap.from >= to) {
                kept.push_back(gap);
                continue;
            }
            if (gap.from.msecsTo(from) >= kShortestGapMilliseconds) kept.push_back({gap.from, from, gap.cause});
            if (to.msecsTo(gap.to) >= kShortestGapMilliseconds) kept.push_back({to, gap.to, gap.cause});
        }
        gaps = std::move(kept);
    }
    return gaps;
}

}  // namespace

std::vector<ClockStep> clockStepsOf(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                                    const QDateTime& until) {
    std::map<std::string, const ArchivedRecording*> byName;
    for (const ArchivedRecording& recording : recordings) byName[recording.file.filename().string()] = &recording;
    const std::int64_t begin = msOf(from) * 1000, end = msOf(until) * 1000;
    std::vector<ClockStep> steps;
    for (const ArchivedRecording& after : recordings) {
        if (after.follows.empty() || !after.readable) continue;
        const auto found = byName.find(after.follows);
        if (found == byName.end() || !found->second->readable) continue;
        const ArchivedRecording& before = *found->second;
        if (withinTheCardsDrift(before, after)) continue;
        const std::int64_t a = std::min(before.endMicros(), after.startMicros);
        const std::int64_t b = std::max(before.endMicros(), after.startMicros);
        if (b <= begin || a >= end) continue;
        steps.push_back({timeOfMicros(before.endMicros()), timeOfMicros(after.startMicros), before.file, after.file});
    }
    std::stable_sort(steps.begin(), steps.end(), [](const ClockStep& x, const ClockStep& y) { return x.from < y.from; });
    return steps;
}

std::vector<Overlap> overlapsOf(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                                const QDateTime& until) {
    double longest = 0;
    for (const ArchivedRecording& recording : recordings) longest = std::max(longest, recording.seconds);
    const auto reach = static_cast<std::int64_t>(std::llround(longest * 1e6));
    const std::int64_t begin = msOf(from) * 1000, end = msOf(until) * 1000;
    std::vector<Overlap> overlaps;
    std::optional<std::size_t> previous;  // the readable recording before, as the clip joins them
    for (std::size_t j = 0; j < recordings.size(); ++j) {
        const ArchivedRecording& later = recordings[j];
        if (!later.readable) continue;
        for (std::size_t i = j; i-- > 0;) {
            const ArchivedRecording& earlier = recordings[i];
            if (earlier.startMicros + reach < later.startMicros) break;
            if (!earlier.readable || (previous && i == *previous && withinTheCardsDrift(earlier, later))) continue;
            // Files placed by their names alone are placed to the second.
            const std::int64_t shortest =
                earlier.exactStart && later.exactStart ? kShortestGapMilliseconds * 1000 : 1'000'000;
            if (std::min(earlier.endMicros(), later.endMicros()) - later.startMicros < shortest) continue;
            const std::int64_t a = std::max(later.startMicros, begin);
            const std::int64_t b = std::min({earlier.endMicros(), later.endMicros(), end});
            if (b <= a) continue;
            overlaps.push_back({timeOfMicros(a), timeOfMicros(b), earlier.file, later.file});
        }
        previous = j;
    }
    std::stable_sort(overlaps.begin(), overlaps.end(), [](const Overlap& x, const Overlap& y) { return x.from < y.from; });
    return overlaps;
}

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
        if (i + 1 < recordings.size()) {
            // The next file of the run follows without a break, however far
            // the card's clock took this one's end from its start.
            const std::int64_t next = recordings[i + 1].startMicros;
            const auto drift = recording.exactStart && recordings[i + 1].exactStart
                                   ? static_cast<std::int64_t>(recording.seconds * 1e6 * kLargestClockDrift)
                                   : 0;
            stop = std::llabs(next - stop) <= std::max<std::int64_t>(drift, 50) ? next : std::min(stop, next);
        }
        if (stop <= cursor) continue;
        if (start > cursor) hole(std::min(start, end));
        cursor = std::max(cursor, std::min(stop, end));
    }
    if (cursor < end) hole(end);
    // Where the clock was set forward between two files of a run nothing was lost.
    std::vector<std::pair<QDateTime, QDateTime>> skipped;
    for (const ClockStep& step : clockStepsOf(recordings, from, until))
        if (step.to > step.from) skipped.emplace_back(step.from, step.to);
    return gapsOutside(std::move(gaps), skipped);
}

std::vector<Gap> gapsOfTheRecord(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                                 const QDateTime& until) {
    std::vector<Gap> gaps = gapsBetween(recordings, from, until);
    const std::int64_t begin = msOf(from) * 1000;
    const std::int64_t end = msOf(until) * 1000;
    const auto microsOf = [](std::uint64_t frames) {
        return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * 1e6 / kRate));
    };
    for (const ArchivedRecording& recording : recordings) {
        for (const encoder::FilledStretch& stretch : recording.filled) {
            const std::int64_t a = std::max(begin, recording.startMicros + microsOf(stretch.firstFrame));
            const std::int64_t b =
                std::min(end, recording.startMicros + microsOf(stretch.firstFrame + stretch.frames));
            if (b - a < kShortestGapMilliseconds * 1000) continue;
            gaps.push_back({QDateTime::fromMSecsSinceEpoch(a / 1000), QDateTime::fromMSecsSinceEpoch(b / 1000),
                            QString::fromStdString(stretch.cause)});
        }
    }
    std::stable_sort(gaps.begin(), gaps.end(), [](const Gap& x, const Gap& y) { return x.from < y.from; });
    // An outage that went on across a file's boundary is one gap.
    std::vector<Gap> joined;
    for (Gap& gap : gaps) {
        if (!joined.empty() && joined.back().cause == gap.cause && gap.from <= joined.back().to.addMSecs(1))
            joined.back().to = std::max(joined.back().to, gap.to);
        else joined.push_back(std::move(gap));
    }
    return joined;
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

// How many frames of the clip `frames` of a file last at that pace.
std::int64_t framesAtPace(std::int64_t frames, double fileFramesPerFrame) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(frames) / fileFramesPerFrame));
}

// Where a readable recording's sound lies in the clip.
struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
    double fileFramesPerFrame = 1.0;
};

// Each recording from its first sound; when the next one follows it without
// a break, it reaches exactly to the next one's first sound, its frames
// fitted to that stretch.
std::vector<Span> spansOf(const std::vector<ArchivedRecording>& recordings, std::int64_t fromMicros) {
    std::vector<Span> spans(recordings.size());
    std::optional<std::size_t> previous;
    bool previousFollowed = false;  // the recording before `previous` led into it
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        if (!recordings[i].readable) continue;
        const std::int64_t frames = framesOf(recordings[i].seconds);
        spans[i].start = frameAt(recordings[i].startMicros, fromMicros);
        spans[i].end = spans[i].start + frames;
        bool follows = false;
        if (previous) {
            Span& before = spans[*previous];
            const std::int64_t held = framesOf(recordings[*previous].seconds);
            const std::int64_t apart = spans[i].start - before.end;
            if (std::llabs(apart) <= kJoinFrames) {
                spans[i].start = before.end;
                spans[i].end = spans[i].start + frames;
                follows = true;
            } else if (recordings[*previous].exactStart && recordings[i].exactStart &&
                       std::llabs(apart) <= static_cast<std::int64_t>(held * kLargestClockDrift)) {
                // Only the recorder's own files say their first sound and
                // their sound's length exactly enough to be fitted.
                before.end = spans[i].start;
                before.fileFramesPerFrame = static_cast<double>(held) / static_cast<double>(before.end - before.start);
                follows = true;
            }
            // The card of a run keeps its pace: the file before this one
            // that nothing follows (the last of its run, or the one being
            // written) plays at the pace of the file before it.
            if (!follows && previousFollowed) before.end = before.start + framesAtPace(held, before.fileFramesPerFrame);
            if (follows) spans[i].fileFramesPerFrame = before.fileFramesPerFrame;
        }
        previousFollowed = follows;
        previous = i;
    }
    if (previous && previousFollowed) {
        Span& last = spans[*previous];
        last.end = last.start + framesAtPace(framesOf(recordings[*previous].seconds), last.fileFramesPerFrame);
    }
    return spans;
}

}  // namespace

namespace {

// For each stretch two recordings claim, the file whose sound the plan takes
// there (at its middle: the later one, from its start on).
void noteWhatTheClipUses(ClipPlan& plan, const std::vector<Overlap>& overlaps, std::int64_t fromMicros) {
    for (const Overlap& overlap : overlaps) {
        const std::int64_t middle =
            frameAt((msOf(overlap.from) + msOf(overlap.to)) * 500, fromMicros);
        std::int64_t start = 0;
        for (const ClipPiece& piece : plan.pieces) {
            if (middle < start + piece.frames) {
                plan.overlaps.push_back({overlap.from, overlap.to, piece.file});
                break;
            }
            start += piece.frames;
        }
    }
}

}  // namespace

ClipPlan planClip(const std::vector<ArchivedRecording>& recordings, const QDateTime& from, const QDateTime& to) {
    ClipPlan plan;
    plan.from = from;
    plan.to = to;
    const std::int64_t fromMicros = msOf(from) * 1000;
    plan.frames = static_cast<std::int64_t>((msOf(to) - msOf(from)) * kRate / 1000);
    plan.gaps = gapsOfTheRecord(recordings, from, to);
    std::int64_t cursor = 0;
    auto silence = [&](std::int64_t upTo) {
        if (upTo > cursor) plan.pieces.push_back({{}, 0, upTo - cursor});
        cursor = std::max(cursor, upTo);
    };
    const std::vector<Span> spans = spansOf(recordings, fromMicros);
    for (std::size_t i = 0; i < recordings.size() && cursor < plan.frames; ++i) {
        const ArchivedRecording& recording = recordings[i];
        if (!recording.readable) continue;
        const Span& span = spans[i];
        std::int64_t stop = span.end;
        for (std::size_t next = i + 1; next < recordings.size(); ++next)
            if (recordings[next].readable) {
                stop = std::min(stop, spans[next].start);
                break;
            }
        stop = std::min(stop, plan.frames);
        // A recording that begins after the clip's end gives it nothing (its
        // silence before it would run past the clip).
        if (stop <= cursor || span.start >= plan.frames) continue;
        silence(span.start);
        const auto fileFrame =
            static_cast<std::int64_t>(std::llround(static_cast<double>(cursor - span.start) * span.fileFramesPerFrame));
        plan.pieces.push_back({recording.file, fileFrame, stop - cursor, span.fileFramesPerFrame});
        cursor = stop;
    }
    silence(plan.frames);
    for (const ClockStep& step : clockStepsOf(recordings, from, to))
        if (step.to > step.from) plan.clockSteps.push_back(step);
    noteWhatTheClipUses(plan, overlapsOf(recordings, from, to), fromMicros);
    return plan;
}

namespace {

// A file's frames fitted to a stretch of the clip a little longer or
// shorter: resampled by FFmpeg's own soft compensation (the same sound,
// spread over the clip's frames), exactly `frames` out.
class FittedSound {
public:
    FittedSound(double fileFramesPerFrame, std::int64_t frames) : frames_(frames) {
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* swr = nullptr;
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &stereo, AV_SAMPLE_FMT_S16, kRate, 0, nullptr);
        resampler_.reset(swr);
        if (!swr || swr_init(swr) < 0) throw encoder::RecordingUnreadable("the sound cannot be fitted to the clock");
        const auto input = static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * fileFramesPerFrame));
        input_ = input;
        const std::int64_t delta = frames - input;
        if (delta != 0 && frames > 0 &&
            swr_set_compensation(swr, static_cast<int>(delta), static_cast<int>(std::min<std::int64_t>(frames, INT32_MAX))) < 0)
            throw encoder::RecordingUnreadable("the sound cannot be fitted to the clock");
    }
    std::int64_t inputFrames() const { return input_; }
    // Input in; whatever is ready out, never more than the frames asked for.
    void put(const std::int16_t* samples, std::int64_t count, const std::function<void(const std::int16_t*, std::int64_t)>& take) {
        convert(reinterpret_cast<const std::uint8_t*>(samples), static_cast<int>(count), take);
    }
    // The rest, then silence up to the frames asked for.
    void finish(const std::function<void(const std::int16_t*, std::int64_t)>& take) {
        convert(nullptr, 0, take);
        const std::vector<std::int16_t> quiet(4096 * 2, 0);
        while (given_ < frames_) {
            const std::int64_t n = std::min<std::int64_t>(4096, frames_ - given_);
            take(quiet.data(), n);
            given_ += n;
        }
    }

private:
    void convert(const std::uint8_t* in, int count, const std::function<void(const std::int16_t*, std::int64_t)>& take) {
        const int room = swr_get_out_samples(resampler_.get(), count) + 64;
        out_.resize(static_cast<std::size_t>(room) * 2);
        auto* out = reinterpret_cast<std::uint8_t*>(out_.data());
        const int made = swr_convert(resampler_.get(), &out, room, in ? &in : nullptr, count);
        const std::int64_t kept = std::min<std::int64_t>(std::max(made, 0), frames_ - given_);
        if (kept > 0) take(out_.data(), kept);
        given_ += std::max<std::int64_t>(kept, 0);
    }

    encoder::SwrPtr resampler_;
    std::int64_t frames_ = 0, input_ = 0, given_ = 0;
    std::vector<std::int16_t> out_;
};

}  // namespace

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
        // Only a stretch whose frames differ from the clip's by a frame or
        // more is fitted; otherwise the file's samples go out as they are.
        std::optional<FittedSound> fitted;
        std::int64_t left = piece.frames;
        const auto wanted = static_cast<std::int64_t>(std::llround(static_cast<double>(piece.frames) * piece.fileFramesPerFrame));
        if (wanted != piece.frames) {
            fitted.emplace(piece.fileFramesPerFrame, piece.frames);
            left = fitted->inputFrames();
        }
        std::int64_t given = 0;
        while (left > 0) {
            block.clear();
            const std::int64_t got = sound.read(block, std::min(left, kBlockFrames));
            if (got == 0) break;
            if (fitted) fitted->put(block.data(), got, take);
            else take(block.data(), got);
            left -= got;
            given += got;
        }
        if (fitted) fitted->finish(take);
        else silence(piece.frames - given);
    }
}

ArchiveIndex::ArchiveIndex(std::filesystem::path media, QString shortName)
    : media_(std::move(media)), shortName_(std::move(shortName)) {}

std::vector<ArchivedRecording> ArchiveIndex::recordings(const std::filesystem::path& writing) {
    return measure(recorder::listRecordings(media_, shortName_), writing, true);
}

std::vector<ArchivedRecording> ArchiveIndex::recordingsOf(const std::vector<recorder::StoredRecording>& listed,
                                                         const std::filesystem::path& writing) {
    return measure(listed, writing, false);
}

std::vector<ArchivedRecording> ArchiveIndex::measure(const std::vector<recorder::StoredRecording>& listed,
                                                    const std::filesystem::path& writing, bool whole) {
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
                facts.follows = read.follows;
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
        // the name (a header of some other program); a name in the hour a
        // clock put back repeats means either of its passes.
        const auto nearName = [&](std::int64_t micros) {
            const std::vector<QDateTime> passes = passesOf(stored.start);
            return std::any_of(passes.begin(), passes.end(), [&](const QDateTime& pass) {
                return std::llabs(micros / 1000 - pass.toMSecsSinceEpoch()) <= kLargestStartOffsetMs;
            });
        };
        if (facts.firstSoundMicros && nearName(*facts.firstSoundMicros)) {
            recording.startMicros = *facts.firstSoundMicros;
            recording.start = QDateTime::fromMSecsSinceEpoch(*facts.firstSoundMicros / 1000);
            recording.exactStart = true;
        }
        recording.namedSeconds = stored.lengthSeconds;
        recording.seconds = facts.seconds;
        recording.bytes = facts.bytes;
        recording.readable = facts.readable;
        recording.filled = encoder::readFilledSilence(stored.file);
        recording.follows = facts.follows;
        recording.writing = !writing.empty() && stored.file.lexically_normal() == writing.lexically_normal();
        found.push_back(std::move(recording));
    }
    // In the order they sounded: by name, the second pass of the hour a clock
    // put back repeats would come before the first.
    std::stable_sort(found.begin(), found.end(), [](const ArchivedRecording& a, const ArchivedRecording& b) {
        return a.startMicros < b.startMicros;
    });
    std::lock_guard guard(lock_);
    if (whole) measured_ = std::move(kept);
    else measured_.merge(kept);
    return found;
}

ArchiveDay ArchiveIndex::day(const QDate& date, const QDateTime& now, const std::filesystem::path& writing) {
    return dayOf(recordings(writing), date, now);
}

ArchiveDay dayOf(std::vector<ArchivedRecording> recordings, const QDate& date, const QDateTime& now) {
    const QDateTime dayStart(date, QTime(0, 0));
    const QDateTime dayEnd(date.addDays(1), QTime(0, 0));
    ArchiveDay day;
    for (ArchivedRecording& recording : recordings)
        if (recording.start < dayEnd && recording.end() > dayStart) day.recordings.push_back(std::move(recording));
    const QDateTime until = std::min(dayEnd, now);
    if (until > dayStart) day.gaps = gapsOfTheRecord(day.recordings, dayStart, until);
    day.clockSteps = clockStepsOf(day.recordings, dayStart, dayEnd);
    day.overlaps = overlapsOf(day.recordings, dayStart, dayEnd);
    return day;
}

}  // namespace olvo::service
