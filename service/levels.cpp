/*
 * Keeps the last second of 16-bit stereo sound in a ring and turns such sound into peak and RMS
 * levels in dBFS. LastSecond fills and copies its ring under a mutex. levelsOf() works on the copy
 * with no lock held, so its arithmetic does not hold up add().
 */
#include "service/levels.h"

#include "platform/audio/capture_hub.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace olvo::service {

namespace {

constexpr std::size_t kSecondSamples = static_cast<std::size_t>(olvo::audio::kSampleRate) * 2;

// Full scale is 32768: an amplitude of 16384 gives 20 * log10(0.5), about -6.02. Zero has no
// logarithm and takes the floor.
double dbfs(double amplitude) {
    if (amplitude <= 0) return Levels::kFloor;
    return std::max(Levels::kFloor, 20.0 * std::log10(amplitude / 32768.0));
}

}  // namespace

std::optional<Levels> levelsOf(const std::vector<std::int16_t>& interleaved) {
    const std::size_t frames = interleaved.size() / 2;
    if (frames == 0) return std::nullopt;
    double peak[2] = {0, 0};
    double squares[2] = {0, 0};
    for (std::size_t i = 0; i < frames; ++i) {
        for (std::size_t channel = 0; channel < 2; ++channel) {
            // A double, since the absolute value of -32768 does not fit in 16 bits.
            const double sample = interleaved[2 * i + channel];
            peak[channel] = std::max(peak[channel], std::abs(sample));
            squares[channel] += sample * sample;
        }
    }
    Levels levels;
    for (std::size_t channel = 0; channel < 2; ++channel) {
        levels.peak[channel] = dbfs(peak[channel]);
        levels.rms[channel] = dbfs(std::sqrt(squares[channel] / static_cast<double>(frames)));
    }
    return levels;
}

void LastSecond::add(const std::int16_t* interleaved, std::size_t frames) {
    std::lock_guard lock(mutex_);
    if (ring_.empty()) ring_.resize(kSecondSamples);
    std::size_t samples = frames * 2;
    if (samples > kSecondSamples) {  // only the last second counts
        interleaved += samples - kSecondSamples;
        samples = kSecondSamples;
    }
    while (samples > 0) {
        const std::size_t run = std::min(samples, kSecondSamples - next_);
        std::copy(interleaved, interleaved + run, ring_.begin() + static_cast<std::ptrdiff_t>(next_));
        interleaved += run;
        samples -= run;
        next_ = (next_ + run) % kSecondSamples;
        if (next_ == 0) full_ = true;
    }
}

void LastSecond::clear() {
    std::lock_guard lock(mutex_);
    // The old samples stay in the ring, but frames() returns none of them with next_ at 0 and
    // full_ false.
    next_ = 0;
    full_ = false;
}

std::vector<std::int16_t> LastSecond::frames() const {
    std::lock_guard lock(mutex_);
    if (!full_) return std::vector<std::int16_t>(ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
    // Once the ring is full, next_ is at the oldest sample, the one to be overwritten next: with
    // next_ at 6, the samples from 6 to the end come first, then 0 to 5.
    std::vector<std::int16_t> ordered(ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
    ordered.insert(ordered.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
    return ordered;
}

}  // namespace olvo::service
