#pragma once
// The true peak of a stereo stream: its highest level between the samples
// too, found by four times oversampling (the interpolator libebur128 uses: a
// 49-tap windowed sinc). Only the stretches that could go above the peak
// already found (or above the level that matters to the caller) are
// oversampled: a stretch whose samples are all far enough below it cannot
// reach it between them, whatever the interpolator makes of them. So the
// result is that of oversampling everything, at a fraction of the cost.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace olvo::loudness {

class TruePeak {
public:
    TruePeak();
    // Adds interleaved 16-bit stereo frames; returns the highest true peak
    // of these frames (linear, 1.0 is full scale), or a value no higher than
    // `floor` when none of them could reach above it.
    double add(const std::int16_t* interleaved, std::size_t frames, double floor);

    static constexpr int kFactor = 4;
    static constexpr int kTaps = 49;
    // Each phase's taps: the output between two samples is made of the 12
    // samples around it (the first and last of the 49 are zero).
    static constexpr int kPhaseTaps = 12;

private:
    // phases_[p - 1][k]: the weight of the sample k frames back for output
    // phase p (1 to 3; phase 0 is the sample kPhaseTaps / 2 frames back).
    std::array<std::array<float, kPhaseTaps>, kFactor - 1> phases_{};
    // The largest sum of absolute weights of a phase: no output is larger
    // than that times the largest input it is made from.
    double gain_ = 1.0;
    // The frames the next outputs are made from, interleaved, as floats of
    // full scale 1.0: the last kPhaseTaps - 1 of the call before, then the
    // new ones (and room for the vector loop's last round).
    std::vector<float> samples_;
};

}  // namespace olvo::loudness
