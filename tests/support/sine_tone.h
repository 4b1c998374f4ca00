#pragma once
// A steady sine as a card the test feeds gives it, and how a stretch of
// sound read back stands against it: the sine's level and its place, by a
// least-squares fit of its frequency. A lost or repeated sample moves the
// place by a whole sample; a codec's noise leaves a small fraction of one.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace olvo::test {

struct SineTone {
    double hertz = 47.0;
    double amplitude = 0.5;  // of full scale
    int rate = 44100;

    // At a frame of the card (frame 0 at phase 0).
    double at(double frame) const { return amplitude * std::sin(2 * std::numbers::pi * hertz * frame / rate); }
    // Interleaved stereo 16-bit frames from frame `from` on, both channels alike.
    std::vector<std::int16_t> frames(std::int64_t from, std::int64_t count) const {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(count) * 2);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto v = static_cast<std::int16_t>(std::lround(at(static_cast<double>(from + i)) * 32767));
            samples[static_cast<std::size_t>(2 * i)] = v;
            samples[static_cast<std::size_t>(2 * i + 1)] = v;
        }
        return samples;
    }
};

struct SineFit {
    double levelDb = 0;      // against the tone's amplitude
    double lateSamples = 0;  // positive: late
};

// The stretch [from, from + length) of `sound` whose first sample is the
// card's frame `firstFrame`; `speed` is the card's frames for one frame of
// the sound (its clock against the wall clock).
inline SineFit fitSine(const SineTone& tone, const std::vector<double>& sound, std::size_t from, std::size_t length,
                       double firstFrame, double speed = 1.0) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = from; i < from + length; ++i) {
        const double w = 2 * std::numbers::pi * tone.hertz * (firstFrame + static_cast<double>(i) * speed) / tone.rate;
        const double s = std::sin(w), c = std::cos(w), y = sound[i];
        ss += s * s;
        sc += s * c;
        cc += c * c;
        ys += y * s;
        yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;  // y ~ a sin + b cos = A sin(w + phi)
    const double b = (yc * ss - ys * sc) / det;
    SineFit fit;
    fit.levelDb = 20 * std::log10(std::max(1e-9, std::hypot(a, b)) / tone.amplitude);
    fit.lateSamples = -std::atan2(b, a) / (2 * std::numbers::pi * tone.hertz) * tone.rate / speed;
    return fit;
}

}  // namespace olvo::test
