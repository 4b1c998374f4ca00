#include "platform/loudness/k_weighting.h"

#include <ebur128.h>

#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace olvo::loudness {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A second-order section: numerator b, denominator a.
struct Section {
    double b[3];
    double a[3];
};

// BS.1770's first stage, the head's high shelf, from its analogue
// prototype by the bilinear transform at the given rate (libebur128's design).
Section highShelf(double rate) {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(kPi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return {{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0},
            {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0}};
}

// BS.1770's second stage, the high-pass (RLB weighting).
Section highPass(double rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    return {{1.0, -2.0, 1.0}, {1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0}};
}

// The product of two polynomials of the second degree, its terms summed from
// the first factor's lowest power up.
void multiply(const double p[3], const double r[3], double out[5]) {
    for (int n = 0; n < 5; ++n) {
        double sum = 0;
        bool first = true;
        for (int i = 0; i <= 2; ++i) {
            const int j = n - i;
            if (j < 0 || j > 2) continue;
            sum = first ? p[i] * r[j] : sum + p[i] * r[j];
            first = false;
        }
        out[n] = sum;
    }
}

using Pair = double __attribute__((vector_size(16)));
using PairCount = long long __attribute__((vector_size(16)));

// Denormal numbers (the filter's state dying away in silence) would cost a
// hundred times a normal one; they are taken for zero while filtering, as
// libebur128 does.
class FlushDenormals {
public:
#if defined(__SSE2__)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040); }
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#endif
};

// The pass itself. The recursion's new value waits only for one product and
// one difference of the last value (the older terms are summed first), which
// is what bounds the speed: the rest fits in between. Built twice on x86-64,
// for the processors with AVX2 and FMA and for all others, the processor's
// own picked when the program starts.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
[[gnu::target_clones("arch=x86-64-v3", "default")]]
#endif
BlockSums weigh(const double b[5], const double a[5], double state[4][2], const std::int16_t* x, std::size_t frames) {
    Pair v1 = {state[0][0], state[0][1]}, v2 = {state[1][0], state[1][1]};
    Pair v3 = {state[2][0], state[2][1]}, v4 = {state[3][0], state[3][1]};
    const double a1 = a[1], a2 = a[2], a3 = a[3], a4 = a[4];
    const double b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3], b4 = b[4];
    Pair weighted = {0, 0}, squares = {0, 0}, product = {0, 0}, peak = {0, 0};
    PairCount clipped = {0, 0};
    for (std::size_t i = 0; i < frames; ++i) {
        const Pair in = {static_cast<double>(x[2 * i]), static_cast<double>(x[2 * i + 1])};
        const Pair v0 = (in - (a2 * v2 + a3 * v3 + a4 * v4)) - a1 * v1;
        const Pair y = b0 * v0 + b1 * v1 + b2 * v2 + b3 * v3 + b4 * v4;
        weighted += y * y;
        v4 = v3;
        v3 = v2;
        v2 = v1;
        v1 = v0;
        squares += in * in;
        product += in * Pair{in[1], in[0]};
        const Pair magnitude = in < 0 ? -in : in;
        peak = peak < magnitude ? magnitude : peak;
        clipped -= magnitude >= 32767.0;
    }
    const Pair* kept[4] = {&v1, &v2, &v3, &v4};
    for (int k = 0; k < 4; ++k) {
        state[k][0] = (*kept[k])[0];
        state[k][1] = (*kept[k])[1];
    }
    BlockSums sums;
    // The samples in 16-bit units are the samples of full scale 1.0 times
    // 2^15, exactly: so are the filter's values, and their squares 2^30 times.
    sums.weighted = (weighted[0] + weighted[1]) * 0x1p-30;
    sums.squares[0] = squares[0];
    sums.squares[1] = squares[1];
    sums.product = product[0];
    sums.peak[0] = static_cast<int>(peak[0]);
    sums.peak[1] = static_cast<int>(peak[1]);
    sums.clipped = static_cast<std::uint64_t>(clipped[0] + clipped[1]);
    return sums;
}

}  // namespace

KWeighting::KWeighting(unsigned sampleRate) {
    const Section shelf = highShelf(sampleRate), pass = highPass(sampleRate);
    multiply(shelf.b, pass.b, b_);
    multiply(shelf.a, pass.a, a_);
}

BlockSums KWeighting::add(const std::int16_t* interleaved, std::size_t frames) {
    const FlushDenormals flush;
    return weigh(b_, a_, state_, interleaved, frames);
}

bool KWeighting::agreesWithLibebur128(unsigned sampleRate) {
    // A second of two different sounds: noise whose level changes, and a
    // sweep through the filter's corners, both near full scale at times.
    const std::size_t block = sampleRate / 10;
    std::vector<std::int16_t> sound(block * 10 * 2);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < block * 10; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * (1.0 + std::sin(i * 0.0007));
        const double t = static_cast<double>(i) / sampleRate;
        const double sweep = 0.9 * std::sin(2 * kPi * (20.0 * t + 4000.0 * t * t));
        sound[2 * i] = static_cast<std::int16_t>(std::lround(noise * 32000.0));
        sound[2 * i + 1] = static_cast<std::int16_t>(std::lround(sweep * 32767.0));
    }
    ebur128_state* reference = ebur128_init(2, sampleRate, EBUR128_MODE_M);
    if (!reference) return false;
    KWeighting ours(sampleRate);
    bool agrees = true;
    for (std::size_t at = 0; at < block * 10 && agrees; at += block) {
        const std::int16_t* x = sound.data() + at * 2;
        double lufs = 0;
        const bool measured = ebur128_add_frames_short(reference, x, block) == EBUR128_SUCCESS &&
                              ebur128_loudness_window(reference, 100, &lufs) == EBUR128_SUCCESS;
        const double theirs = std::pow(10.0, (lufs + 0.691) / 10.0);
        const double mine = ours.add(x, block).weighted / static_cast<double>(block);
        agrees = measured && std::isfinite(lufs) && std::fabs(mine - theirs) <= 1e-9 * theirs;
    }
    ebur128_destroy(&reference);
    return agrees;
}

}  // namespace olvo::loudness
