#pragma once
// The K-weighting of BS.1770 as libebur128 designs it for a sample rate (its
// high shelf and its high-pass, multiplied into one filter of the fourth
// order), run on both channels of interleaved 16-bit stereo at once, one
// vector register holding the left and the right sample. The same pass sums
// what a block of sound needs of its plain samples: each channel's squares,
// their product, the peaks and the samples at full scale.
//
// libebur128 filters one sample of one channel at a time, its state in
// memory; the same filter with both channels in one register and its state
// in registers costs a fraction of that. Whether it gives libebur128's own
// energies is checked, once a process, on a test sound against libebur128
// itself (`agreesWithLibebur128`); the meter lets libebur128 weigh the sound
// where it does not.

#include <cstddef>
#include <cstdint>

namespace olvo::loudness {

// What one pass gives of a block of frames.
struct BlockSums {
    double weighted = 0;         // the K-weighted squares, both channels summed (full scale 1.0)
    double squares[2] = {0, 0};  // each channel's squares, in 16-bit units
    double product = 0;          // the sum of left times right, in 16-bit units
    int peak[2] = {0, 0};        // the largest magnitude of each channel
    std::uint64_t clipped = 0;   // samples at full scale, both channels
};

class KWeighting {
public:
    explicit KWeighting(unsigned sampleRate);
    // The sums of these frames; the filter's state goes on to the next call.
    BlockSums add(const std::int16_t* interleaved, std::size_t frames);

    // Whether this filter's energies are libebur128's (within rounding) on a
    // test sound of a second at this rate.
    static bool agreesWithLibebur128(unsigned sampleRate);

private:
    // Numerator and denominator (a_[0] is 1).
    double b_[5] = {};
    double a_[5] = {};
    // The filter's state (direct form II): the last four values of its
    // recursion, left and right.
    double state_[4][2] = {};
};

}  // namespace olvo::loudness
