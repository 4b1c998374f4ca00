#include "platform/loudness/true_peak.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace olvo::loudness {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::size_t kHistory = TruePeak::kPhaseTaps - 1;
// Frames looked at together when deciding what to oversample.
constexpr std::size_t kStretch = 32;

}  // namespace

// The interpolator of libebur128: sinc with its zeros at the input's samples,
// under a Hann window, cut into the four phases of the output.
TruePeak::TruePeak() : left_(kHistory, 0.0f), right_(kHistory, 0.0f) {
    for (int j = 0; j < kTaps; ++j) {
        const double m = j - (kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > 1e-6) c = std::sin(m * kPi / kFactor) / (m * kPi / kFactor);
        c *= 0.5 * (1 - std::cos(2 * kPi * j / (kTaps - 1)));
        phases_[j % kFactor][j / kFactor] = static_cast<float>(c);
    }
    gain_ = 0;
    for (const auto& phase : phases_) {
        double sum = 0;
        for (const float weight : phase) sum += std::fabs(weight);
        gain_ = std::max(gain_, sum);
    }
}

// Outputs for the input frames [from, to) of the buffers (their history
// before `from` included in the sums). Phase 0 is the input sample itself
// (the sinc's other zeros fall on the samples), so only phases 1 to 3 are
// computed, each as a row of sums over consecutive outputs (which the
// compiler turns into vector instructions).
double TruePeak::oversampledPeak(std::size_t from, std::size_t to) const {
    float peak = 0;
    float sums[kStretch];
    const std::size_t count = to - from;
    for (const std::vector<float>* channel : {&left_, &right_}) {
        const float* x = channel->data() + from;
        for (int p = 1; p < kFactor; ++p) {
            const auto& phase = phases_[p];
            for (std::size_t i = 0; i < count; ++i) sums[i] = 0;
            for (int k = 0; k < kPhaseTaps; ++k) {
                const float weight = phase[k];
                const float* in = x - k;
                for (std::size_t i = 0; i < count; ++i) sums[i] += weight * in[i];
            }
            for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(sums[i]));
        }
        for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(x[i - (kPhaseTaps - 1) / 2]));
    }
    return peak;
}

double TruePeak::add(const std::int16_t* interleaved, std::size_t frames, double floor) {
    left_.resize(kHistory + frames);
    right_.resize(kHistory + frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left_[kHistory + i] = interleaved[2 * i] / 32768.0f;
        right_[kHistory + i] = interleaved[2 * i + 1] / 32768.0f;
    }
    double peak = 0;
    // A stretch's outputs come from its inputs and the kHistory before them:
    // when the largest of those times the gain stays at or below what is
    // already known, the stretch cannot raise it.
    for (std::size_t at = kHistory; at < kHistory + frames; at += kStretch) {
        const std::size_t end = std::min(at + kStretch, kHistory + frames);
        float largest = 0;
        for (std::size_t n = at - kHistory; n < end; ++n)
            largest = std::max({largest, std::fabs(left_[n]), std::fabs(right_[n])});
        if (largest * gain_ <= std::max(peak, floor)) {
            peak = std::max(peak, static_cast<double>(largest) * (largest * gain_ <= floor ? 0.0 : 1.0));
            continue;
        }
        peak = std::max(peak, oversampledPeak(at, end));
    }
    // The history the next call's first outputs are made from.
    std::copy(left_.end() - kHistory, left_.end(), left_.begin());
    std::copy(right_.end() - kHistory, right_.end(), right_.begin());
    left_.resize(kHistory);
    right_.resize(kHistory);
    return peak;
}

}  // namespace olvo::loudness
