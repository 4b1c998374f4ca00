#include "platform/loudness/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace olvo::loudness {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kHistory = TruePeak::kPhaseTaps - 1;
// Values (both channels, interleaved) looked at together when deciding what
// to oversample: sixteen frames.
constexpr std::size_t kStretch = 32;

// Sixteen values at a time: four registers of the plainest vector
// instructions, two of AVX, one of AVX-512.
using Lanes = float __attribute__((vector_size(64)));
constexpr std::size_t kLanes = 16;
constexpr std::size_t kPad = kLanes;

// The small steps are always inlined, so each build of the loops below gets
// its own instructions for them.
[[gnu::always_inline]] inline Lanes load(const float* at) {
    Lanes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
[[gnu::always_inline]] inline Lanes magnitude(Lanes v) { return v < 0 ? -v : v; }
[[gnu::always_inline]] inline Lanes larger(Lanes a, Lanes b) { return a > b ? a : b; }
[[gnu::always_inline]] inline float largestOf(Lanes v) {
    float largest = 0;
    for (std::size_t i = 0; i < kLanes; ++i) largest = std::max(largest, v[i]);
    return largest;
}

using Phases = std::array<std::array<float, TruePeak::kPhaseTaps>, TruePeak::kFactor - 1>;

// The largest output for the interleaved values [from, to) of `x` (the
// kHistory frames before `from` are there, and kPad values after `to`): the
// three phases between the samples, each a sum of twelve samples of its
// channel, two values apart, and the sample itself, kPhaseTaps / 2 frames
// back. The three phases share the samples they read, so each is loaded once
// for all three.
[[gnu::always_inline]] inline float oversampledPeak(const Phases& phases, const float* x, std::size_t from, std::size_t to) {
    const Lanes lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Lanes peak = {};
    for (std::size_t at = from; at < to; at += kLanes) {
        Lanes one = {}, two = {}, three = {};
        for (int k = 0; k < TruePeak::kPhaseTaps; ++k) {
            const Lanes in = load(x + at - 2 * k);
            one += phases[0][k] * in;
            two += phases[1][k] * in;
            three += phases[2][k] * in;
        }
        const Lanes sample = load(x + at - TruePeak::kPhaseTaps);
        const Lanes largest = larger(larger(magnitude(one), magnitude(two)), larger(magnitude(three), magnitude(sample)));
        // Past `to` the outputs wait for sound still to come.
        peak = larger(peak, lane < static_cast<float>(to - at) ? largest : Lanes{});
    }
    return largestOf(peak);
}

// The largest magnitude of the values [from, to) of `x` (kPad more after
// `to` are zeros).
[[gnu::always_inline]] inline float largestMagnitude(const float* x, std::size_t from, std::size_t to) {
    Lanes largest = {};
    for (std::size_t at = from; at < to; at += kLanes) largest = larger(largest, magnitude(load(x + at)));
    return largestOf(largest);
}

// The new frames' true peak (see TruePeak::add), with `x` holding the
// history and then the interleaved values up to `end`, and kPad zeros after.
// Built three times on x86-64, for the processors with AVX-512, with AVX2 and
// FMA, and for all others, the processor's own picked when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#endif
double scan(const Phases& phases, double gain, const float* x, std::size_t end, double floor) {
    double peak = 0;
    // A stretch's outputs come from its samples and the kHistory frames before
    // them (within the stretch before): when the largest of those times the
    // gain stays at or below what is already known, the stretch cannot raise it.
    float before = largestMagnitude(x, 0, kHistory * 2);
    for (std::size_t at = kHistory * 2; at < end; at += kStretch) {
        const std::size_t to = std::min(at + kStretch, end);
        const float own = largestMagnitude(x, at, to);
        const double largest = std::max(before, own);
        before = own;
        if (largest * gain <= std::max(peak, floor)) continue;
        peak = std::max(peak, static_cast<double>(oversampledPeak(phases, x, at, to)));
    }
    return peak;
}

}  // namespace

// The interpolator of libebur128: sinc with its zeros at the input's samples,
// under a Hann window, cut into the four phases of the output. Phase 0 is the
// input sample itself (the sinc's other zeros fall on the samples).
TruePeak::TruePeak() {
    for (int j = 0; j < kTaps; ++j) {
        const int phase = j % kFactor, k = j / kFactor;
        if (phase == 0 || k >= kPhaseTaps) continue;
        const double m = j - (kTaps - 1) / 2.0;
        double c = std::sin(m * kPi / kFactor) / (m * kPi / kFactor);
        c *= 0.5 * (1 - std::cos(2 * kPi * j / (kTaps - 1)));
        phases_[phase - 1][k] = static_cast<float>(c);
    }
    gain_ = 1.0;
    for (const auto& phase : phases_) {
        double sum = 0;
        for (const float weight : phase) sum += std::fabs(weight);
        gain_ = std::max(gain_, sum);
    }
    samples_.assign(kHistory * 2, 0.0f);
}

double TruePeak::add(const std::int16_t* interleaved, std::size_t frames, double floor) {
    const std::size_t end = (kHistory + frames) * 2;
    samples_.resize(end + kPad);
    for (std::size_t i = 0; i < frames * 2; ++i) samples_[kHistory * 2 + i] = interleaved[i] / 32768.0f;
    std::fill(samples_.begin() + static_cast<std::ptrdiff_t>(end), samples_.end(), 0.0f);
    const double peak = scan(phases_, gain_, samples_.data(), end, floor);
    // The history the next call's first outputs are made from.
    std::copy(samples_.begin() + static_cast<std::ptrdiff_t>(end - kHistory * 2),
              samples_.begin() + static_cast<std::ptrdiff_t>(end), samples_.begin());
    samples_.resize(kHistory * 2);
    return peak;
}

}  // namespace olvo::loudness
