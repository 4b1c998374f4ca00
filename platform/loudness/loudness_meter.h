#pragma once
// What a station's sound measures, block by block of a tenth of a second:
// its loudness (EBU R128 / ITU-R BS.1770, K-weighted by libebur128's filter) over
// 400 ms (momentary) and 3 s (short-term), and for every wall-clock minute
// its integrated (gated) loudness, true peak, clipped samples, the
// correlation of its two channels and each channel's level. The faults of
// the sound are judged on the way: loudness out of a range, true peak over a
// limit, one channel dead while the other sounds, the channels in opposite
// phase, each as a run of time on the sound's own timeline.

#include "platform/loudness/k_weighting.h"
#include "platform/loudness/true_peak.h"

#include <ebur128.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace olvo::loudness {

using WallTime = std::chrono::system_clock::time_point;

inline constexpr int kSampleRate = 44100;
inline constexpr std::size_t kBlockFrames = kSampleRate / 10;
// Below this a block is silence to the loudness gate (the absolute gate of
// the integrated loudness).
inline constexpr double kAbsoluteGateLufs = -70.0;
// A correlation at or below this while both channels sound: opposite phase.
inline constexpr double kOppositePhase = -0.5;

// One minute of the sound (or the part of it one recording holds).
struct MinuteRecord {
    std::int64_t minute = 0;      // its first second, since 1970 UTC
    std::uint64_t frames = 0;     // the sound measured in it
    std::optional<double> integrated;    // LUFS, gated; none for silence
    std::optional<double> momentaryMax;  // LUFS
    std::optional<double> shortTermMax;  // LUFS
    std::optional<double> shortTermMin;  // LUFS, silence left out
    std::optional<double> truePeak;      // dBTP
    std::uint64_t clipped = 0;           // samples at full scale, both channels
    std::optional<double> correlation;   // -1..1; none when a channel is silent
    std::optional<double> level[2];      // RMS, dBFS
    std::optional<double> peak[2];       // sample peak, dBFS
    bool operator==(const MinuteRecord&) const = default;
};

// The parts of one minute that two recordings hold, as one: levels and the
// correlation from their energies, peaks and clips as they are, the
// integrated loudness as the power mean of the parts (exact for one part).
MinuteRecord combine(const MinuteRecord& a, const MinuteRecord& b);

// How long a fault has lasted (bad) or been absent (good), in milliseconds
// of sound; both stand still while the sound cannot tell (silence).
struct FaultRun {
    std::int64_t badMs = 0;
    std::int64_t goodMs = 0;
    bool operator==(const FaultRun&) const = default;
};

// What the faults are judged against; a fault without its limit is not judged.
struct LoudnessWatch {
    std::optional<double> minLufs;      // short-term loudness below it (silence aside)
    std::optional<double> maxLufs;      // short-term loudness above it
    std::optional<double> truePeakMax;  // dBTP
    int silenceAmplitude = 104;          // of 32768: a channel below it is dead
    bool operator==(const LoudnessWatch&) const = default;
};

// The sound as it is now.
struct LoudnessNow {
    bool measured = false;              // some sound has been measured
    std::optional<double> momentary;    // LUFS (none for silence, or before 400 ms)
    std::optional<double> shortTerm;    // LUFS (none for silence, or before 3 s)
    std::optional<double> peak[2];      // sample peak of the last tenth of a second, dBFS
    std::optional<double> correlation;  // over the last 3 s
    FaultRun low, high, overPeak, deadChannel, phase;
    int deadSide = -1;  // 0 left, 1 right: the channel of the dead-channel run
    std::optional<double> lastOverPeak;  // dBTP of the last true peak over the limit
};

class LoudnessMeter {
public:
    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void setWatch(const LoudnessWatch& watch) { watch_ = watch; }
    // Interleaved 16-bit stereo frames, the first captured at `firstFrame`.
    void add(const std::int16_t* interleaved, std::size_t frames, WallTime firstFrame);
    // The part of the current minute measured so far closes (a recording's
    // file ended): the next frames begin a new part, the measurement itself
    // goes on.
    void closePart();
    // The minute parts closed since the last call, in order.
    std::vector<MinuteRecord> takeRecords() { return std::exchange(records_, {}); }
    const LoudnessNow& now() const { return now_; }

private:
    struct Block {
        double energy = 0;  // K-weighted mean square, channels summed
        std::size_t frames = 0;
    };
    struct Part {
        MinuteRecord record;
        std::vector<double> gatingBlocks;  // momentary energies ending in the part
        double squares[2] = {0, 0};
        double product = 0;
        double peak[2] = {0, 0};
        double truePeak = 0;
        double momentaryMax = 0;
        std::optional<double> shortTermMax, shortTermMin;
        bool open = false;
    };
    void measureBlock(const std::int16_t* interleaved, std::size_t frames, WallTime firstFrame);
    void finishPart();
    void judge(std::size_t frames, const double blockPeak[2], double truePeak);
    double windowEnergy(std::size_t frames) const;

    KWeighting weighting_;
    ebur128_state* state_ = nullptr;  // libebur128 weighing, where the filter is not its own
    TruePeak truePeak_;
    LoudnessWatch watch_;
    LoudnessNow now_;
    std::deque<Block> recent_;  // the last 3 s
    std::size_t recentFrames_ = 0;
    std::uint64_t framesMeasured_ = 0;
    // The sums of the last 3 s of correlation, block by block.
    struct Correlation {
        double product = 0, left = 0, right = 0;
    };
    std::deque<Correlation> recentCorrelation_;
    // Frames waiting for their block to fill, and the time of the first.
    std::vector<std::int16_t> pending_;
    WallTime pendingStart_{};
    Part part_;
    std::vector<MinuteRecord> records_;
};

// dBFS of an amplitude of full scale 1.0; nothing for silence.
std::optional<double> decibels(double amplitude);

}  // namespace olvo::loudness
