/*
 * Measures 16-bit stereo block by block and keeps two results: a live reading with its fault runs,
 * and one record for each minute. Sound enters through add, which cuts it into blocks;
 * measureBlock then updates the sliding windows, the open part and the live reading, and lets
 * judge advance the fault runs. A block that starts in another minute first closes the open part
 * through finishPart, which turns its sums into a record. After the last sound closePart must be
 * called, or the frames still waiting and the open minute yield no record. The windows run on
 * across minutes.
 */
#include "platform/loudness/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace olvo::loudness {

namespace {

constexpr std::size_t kMomentaryFrames = kSampleRate * 4 / 10;
constexpr std::size_t kShortTermFrames = kSampleRate * 3;
// The live correlation looks back over this many blocks, whatever their lengths.
constexpr std::size_t kCorrelationBlocks = 30;

// libebur128's loudness of an energy, and back.
double lufsOf(double energy) { return -0.691 + 10.0 * std::log10(energy); }
double energyOf(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }

std::optional<double> lufsOrNone(double energy) {
    // Written this way round, the test also catches NaN; silence gives none instead of minus
    // infinity.
    if (!(energy > 0)) return std::nullopt;
    return lufsOf(energy);
}

// The gated loudness of BS.1770: blocks above the absolute gate, then those
// above 10 LU under their mean.
std::optional<double> gatedLoudness(const std::vector<double>& blocks) {
    const double absoluteGate = energyOf(kAbsoluteGateLufs);
    double sum = 0;
    std::size_t count = 0;
    for (const double e : blocks)
        if (e > absoluteGate) sum += e, ++count;
    if (count == 0) return std::nullopt;
    // Ten LU down is a tenth of the energy. With blocks of 1.0, 1.0 and 0.01, all above the
    // absolute gate, the mean is 0.67 and the gate 0.067: the third drops out and the result is
    // that of 1.0, -0.691 LUFS.
    const double relativeGate = sum / count * 0.1;
    sum = 0;
    count = 0;
    for (const double e : blocks)
        if (e > absoluteGate && e > relativeGate) sum += e, ++count;
    if (count == 0) return std::nullopt;
    return lufsOf(sum / count);
}

// Each run counts the time since the last change of state: 300 ms bad and then 100 ms good leaves
// badMs 0 and goodMs 100.
void advance(FaultRun& run, bool bad, std::int64_t ms) {
    if (bad) {
        run.badMs += ms;
        run.goodMs = 0;
    } else {
        run.goodMs += ms;
        run.badMs = 0;
    }
}

// A missing value does not take part, so the result is none only when both are missing.
std::optional<double> maxOf(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

std::optional<double> minOf(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// The mean square behind an RMS level in dBFS (0 for silence).
double squareOf(const std::optional<double>& level) { return level ? std::pow(10.0, *level / 10.0) : 0.0; }

}  // namespace

std::optional<double> decibels(double amplitude) {
    // Full scale 1.0 gives 0 dB and 0.5 about -6.02; zero has no level.
    if (!(amplitude > 0)) return std::nullopt;
    return 20.0 * std::log10(amplitude);
}

// Joins two records from their finished values alone. The gating blocks are gone by then, so the
// integrated loudness is the mean of the two energies weighted by frames, not a new gating over
// both. The result bears the minute of the first argument, so the earlier record goes first.
MinuteRecord combine(const MinuteRecord& a, const MinuteRecord& b) {
    MinuteRecord c;
    c.minute = a.minute;
    c.frames = a.frames + b.frames;
    const double fa = static_cast<double>(a.frames), fb = static_cast<double>(b.frames);
    const double total = std::max(1.0, fa + fb);
    if (a.integrated || b.integrated) {
        const double e = (a.integrated ? fa * energyOf(*a.integrated) : 0) + (b.integrated ? fb * energyOf(*b.integrated) : 0);
        // A record without a loudness adds neither energy nor frames here, so a silent minute
        // beside one at -20 LUFS leaves -20.
        const double f = (a.integrated ? fa : 0) + (b.integrated ? fb : 0);
        c.integrated = lufsOrNone(e / std::max(1.0, f));
    }
    c.momentaryMax = maxOf(a.momentaryMax, b.momentaryMax);
    c.shortTermMax = maxOf(a.shortTermMax, b.shortTermMax);
    c.shortTermMin = minOf(a.shortTermMin, b.shortTermMin);
    c.truePeak = maxOf(a.truePeak, b.truePeak);
    c.clipped = a.clipped + b.clipped;
    double squares[2];
    for (int ch = 0; ch < 2; ++ch) {
        // Levels do count silence: a minute at -20 dBFS and a silent one of the same length give a
        // square of 0.005, about -23.01 dBFS.
        squares[ch] = (fa * squareOf(a.level[ch]) + fb * squareOf(b.level[ch])) / total;
        c.level[ch] = squares[ch] > 0 ? std::optional<double>(10.0 * std::log10(squares[ch])) : std::nullopt;
        c.peak[ch] = maxOf(a.peak[ch], b.peak[ch]);
    }
    // Works back from correlation and levels to the sum of left times right, so that the two
    // records can be added before dividing again. Without a correlation the sum is taken as zero.
    const auto product = [](const MinuteRecord& r) {
        if (!r.correlation) return 0.0;
        return *r.correlation * std::sqrt(squareOf(r.level[0]) * squareOf(r.level[1])) * static_cast<double>(r.frames);
    };
    if ((a.correlation || b.correlation) && squares[0] > 0 && squares[1] > 0)
        c.correlation = std::clamp((product(a) + product(b)) / (total * std::sqrt(squares[0] * squares[1])), -1.0, 1.0);
    return c;
}

LoudnessMeter::LoudnessMeter() : weighting_(kSampleRate) {
    // The filter is checked against libebur128 once a process; where the two
    // disagree (another build of the library), libebur128 weighs the sound.
    static const bool weighsAsLibebur128 = KWeighting::agreesWithLibebur128(kSampleRate);
    // Even then weighting_ runs on every block for the squares, product, peaks and clips; only the
    // weighted energy comes from the library.
    if (!weighsAsLibebur128) {
        state_ = ebur128_init(2, kSampleRate, EBUR128_MODE_M);
        if (!state_) throw std::bad_alloc();
    }
    pending_.reserve(kBlockFrames * 2);
}

LoudnessMeter::~LoudnessMeter() {
    if (state_) ebur128_destroy(&state_);
}

// Frames short of a block wait in pending_ for the next call. The block keeps the time of its own
// first frame, so firstFrame is taken over only when nothing is waiting.
void LoudnessMeter::add(const std::int16_t* interleaved, std::size_t frames, WallTime firstFrame) {
    if (pending_.empty()) pendingStart_ = firstFrame;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t need = kBlockFrames - pending_.size() / 2;
        const std::size_t take = std::min(need, frames - done);
        const std::int16_t* from = interleaved + done * 2;
        // A whole block with nothing waiting before it is measured where it lies, without copying.
        if (pending_.empty() && take == kBlockFrames) {
            measureBlock(from, kBlockFrames, pendingStart_);
        } else {
            pending_.insert(pending_.end(), from, from + take * 2);
            if (pending_.size() / 2 == kBlockFrames) {
                measureBlock(pending_.data(), kBlockFrames, pendingStart_);
                pending_.clear();
            }
        }
        done += take;
        // The next block's time is counted from firstFrame by all the frames used so far, so the
        // rounding to whole units does not add up from block to block.
        if (pending_.empty())
            pendingStart_ = firstFrame + std::chrono::duration_cast<WallTime::duration>(
                                             std::chrono::nanoseconds(static_cast<std::int64_t>(done) * 1'000'000'000 / kSampleRate));
    }
}

void LoudnessMeter::closePart() {
    if (!pending_.empty()) {
        // This last block may be shorter than the others, which is why the windows weigh blocks by
        // their frames.
        measureBlock(pending_.data(), pending_.size() / 2, pendingStart_);
        pending_.clear();
    }
    finishPart();
}

// Needs state_, so it is called only where the library weighs the sound. Silence comes back from
// the library as minus infinity and, like a failure, becomes zero energy.
double LoudnessMeter::windowEnergy(std::size_t frames) const {
    const auto ms = static_cast<unsigned long>(std::max<long long>(1, std::llround(frames * 1000.0 / kSampleRate)));
    double lufs = 0;
    if (ebur128_loudness_window(state_, ms, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs)) return 0;
    return energyOf(lufs);
}

// Takes at least one frame, since the energy is divided by their number; both callers see to that.
void LoudnessMeter::measureBlock(const std::int16_t* x, std::size_t frames, WallTime firstFrame) {
    // The samples themselves: the K-weighted energy, each channel's energy,
    // their product, peaks, clips.
    const BlockSums block = weighting_.add(x, frames);
    double energy = block.weighted / static_cast<double>(frames);
    if (state_) {
        ebur128_add_frames_short(state_, x, frames);
        energy = windowEnergy(frames);
    }
    recent_.push_back({energy, frames});
    recentFrames_ += frames;
    // The oldest block goes only if the rest still fill three seconds, so the longer window never
    // comes up short once it has been filled. The last block cannot be removed, as nothing would
    // then remain to fill it.
    while (recentFrames_ - recent_.front().frames >= kShortTermFrames) {
        recentFrames_ -= recent_.front().frames;
        recent_.pop_front();
    }
    framesMeasured_ += frames;
    // The last 400 ms and 3 s of blocks, weighted by their lengths.
    const auto windowed = [this](std::size_t window) {
        double sum = 0;
        std::size_t counted = 0;
        // Goes back from the newest block and takes whole blocks, so after a short one the window
        // may reach a little too far; dividing by the frames really counted keeps the mean right.
        for (auto it = recent_.rbegin(); it != recent_.rend() && counted < window; ++it) {
            sum += it->energy * static_cast<double>(it->frames);
            counted += it->frames;
        }
        return counted ? sum / static_cast<double>(counted) : 0.0;
    };
    // framesMeasured_ is not reset with the part, so a new minute has its windows from the first
    // block on.
    const bool momentaryKnown = framesMeasured_ >= kMomentaryFrames;
    const bool shortTermKnown = framesMeasured_ >= kShortTermFrames;
    const double momentary = momentaryKnown ? windowed(kMomentaryFrames) : 0;
    const double shortTerm = shortTermKnown ? windowed(kShortTermFrames) : 0;

    const double* squares = block.squares;
    const double product = block.product;
    const std::uint64_t clipped = block.clipped;
    const double blockPeak[2] = {block.peak[0] / 32768.0, block.peak[1] / 32768.0};

    // A block belongs wholly to the minute in which its first frame falls, even if it ends in the
    // next.
    const std::int64_t minute =
        std::chrono::floor<std::chrono::minutes>(firstFrame).time_since_epoch() / std::chrono::seconds(1);
    if (part_.open && part_.record.minute != minute) finishPart();
    if (!part_.open) {
        part_ = Part{};
        part_.open = true;
        part_.record.minute = minute;
    }
    // A true peak matters below only if it raises the part's maximum or passes the watched limit,
    // so the floor is the lower of the two: with 0.9 so far and a limit of -1 dB (0.891) it is
    // 0.891. This must come after the change of part, or the old minute's maximum would be used.
    double floor = part_.truePeak;
    if (watch_.truePeakMax) floor = std::min(floor, std::pow(10.0, *watch_.truePeakMax / 20.0));
    const double truePeak = truePeak_.add(x, frames, floor);

    Part& p = part_;
    p.record.frames += frames;
    p.record.clipped += clipped;
    p.squares[0] += squares[0];
    p.squares[1] += squares[1];
    p.product += product;
    p.peak[0] = std::max(p.peak[0], blockPeak[0]);
    p.peak[1] = std::max(p.peak[1], blockPeak[1]);
    p.truePeak = std::max(p.truePeak, truePeak);
    if (momentaryKnown && momentary > 0) {
        // Each block adds the momentary window that ends with it, so neighbouring gating blocks
        // overlap.
        p.gatingBlocks.push_back(momentary);
        p.momentaryMax = std::max(p.momentaryMax, momentary);
    }
    if (shortTermKnown && shortTerm > 0) {
        const double lufs = lufsOf(shortTerm);
        p.shortTermMax = maxOf(p.shortTermMax, lufs);
        // Pauses below the gate are left out, or the minimum would tell of silence and not of the
        // quietest programme.
        if (lufs > kAbsoluteGateLufs) p.shortTermMin = minOf(p.shortTermMin, lufs);
    }

    recentCorrelation_.push_back({product, squares[0], squares[1]});
    if (recentCorrelation_.size() > kCorrelationBlocks) recentCorrelation_.pop_front();
    // Products and squares are summed before dividing, so loud blocks weigh more than quiet ones.
    Correlation sums;
    for (const Correlation& c : recentCorrelation_) {
        sums.product += c.product;
        sums.left += c.left;
        sums.right += c.right;
    }
    now_.measured = true;
    now_.momentary = momentaryKnown ? lufsOrNone(momentary) : std::nullopt;
    now_.shortTerm = shortTermKnown ? lufsOrNone(shortTerm) : std::nullopt;
    now_.peak[0] = decibels(blockPeak[0]);
    now_.peak[1] = decibels(blockPeak[1]);
    now_.correlation = sums.left > 0 && sums.right > 0
                           ? std::optional<double>(sums.product / std::sqrt(sums.left * sums.right))
                           : std::nullopt;
    // Comes last because judge reads the short-term loudness and correlation just set.
    judge(frames, blockPeak, truePeak);
}

// Advances each fault run by the length of this block. A limit that is not set clears its run; a
// block that cannot be judged leaves the run as it stands, neither bad nor good.
void LoudnessMeter::judge(std::size_t frames, const double blockPeak[2], double truePeak) {
    const std::int64_t ms = std::llround(frames * 1000.0 / kSampleRate);
    const bool shortTermKnown = framesMeasured_ >= kShortTermFrames;
    // Silence counts as below any limit: it is good for the high run, while the gate keeps it out
    // of the low run.
    const double shortTerm = now_.shortTerm.value_or(-HUGE_VAL);
    if (!watch_.minLufs) now_.low = {};
    else if (shortTermKnown && shortTerm > kAbsoluteGateLufs) advance(now_.low, shortTerm < *watch_.minLufs, ms);
    if (!watch_.maxLufs) now_.high = {};
    else if (shortTermKnown) advance(now_.high, shortTerm > *watch_.maxLufs, ms);
    if (!watch_.truePeakMax) {
        now_.overPeak = {};
    } else {
        const std::optional<double> db = decibels(truePeak);
        const bool over = db && *db > *watch_.truePeakMax;
        // Stays after the run has ended, holding the latest peak over the limit.
        if (over) now_.lastOverPeak = db;
        advance(now_.overPeak, over, ms);
    }
    const double silence = watch_.silenceAmplitude / 32768.0;
    const bool sounds[2] = {blockPeak[0] >= silence, blockPeak[1] >= silence};
    if (sounds[0] != sounds[1]) {
        // The side is the silent channel, 1 for the right. When the silence moves to the other
        // channel, the run starts afresh.
        const int side = sounds[0] ? 1 : 0;
        if (side != now_.deadSide) now_.deadChannel = {};
        now_.deadSide = side;
        advance(now_.deadChannel, true, ms);
    } else if (sounds[0]) {
        advance(now_.deadChannel, false, ms);
    }
    // With a channel silent, correlation says nothing about phase, so the run waits. Blocks silent
    // on both sides also leave the dead channel's run untouched.
    if (sounds[0] && sounds[1] && now_.correlation) advance(now_.phase, *now_.correlation <= kOppositePhase, ms);
}

void LoudnessMeter::finishPart() {
    if (!part_.open) return;
    Part& p = part_;
    MinuteRecord& r = p.record;
    if (r.frames > 0) {
        r.integrated = gatedLoudness(p.gatingBlocks);
        r.momentaryMax = lufsOrNone(p.momentaryMax);
        r.shortTermMax = p.shortTermMax;
        r.shortTermMin = p.shortTermMin;
        r.truePeak = decibels(p.truePeak);
        const double n = static_cast<double>(r.frames);
        for (int ch = 0; ch < 2; ++ch) {
            // The squares are in 16-bit units: a steady 16384 has a root mean square of 16384,
            // half of full scale, about -6.02 dBFS.
            r.level[ch] = decibels(std::sqrt(p.squares[ch] / n) / 32768.0);
            r.peak[ch] = decibels(p.peak[ch]);
        }
        if (p.squares[0] > 0 && p.squares[1] > 0)
            r.correlation = std::clamp(p.product / std::sqrt(p.squares[0] * p.squares[1]), -1.0, 1.0);
        records_.push_back(r);
    }
    // Clears the open flag as well, so another call does nothing until a new block arrives.
    part_ = Part{};
}

}  // namespace olvo::loudness
