#include "service/levels.h"

#include "platform/audio/capture_hub.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace olvo::service {

namespace {

using olvo::audio::CaptureTime;

// Sums one second of frames; the live frames that follow the kept ones are
// left out once the second is full.
class SecondOfSound : public olvo::audio::CaptureSink {
public:
    void onFrames(const std::int16_t* frames, std::size_t count, CaptureTime) override {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < count && taken_ < olvo::audio::kSampleRate; ++i, ++taken_) {
            for (int channel = 0; channel < 2; ++channel) {
                const double sample = frames[2 * i + static_cast<std::size_t>(channel)];
                peak_[channel] = std::max(peak_[channel], std::abs(sample));
                squares_[channel] += sample * sample;
            }
        }
    }
    std::optional<Levels> levels() const {
        std::lock_guard lock(mutex_);
        if (taken_ == 0) return std::nullopt;
        Levels levels;
        for (int channel = 0; channel < 2; ++channel) {
            levels.peak[channel] = dbfs(peak_[channel]);
            levels.rms[channel] = dbfs(std::sqrt(squares_[channel] / static_cast<double>(taken_)));
        }
        return levels;
    }

private:
    static double dbfs(double amplitude) {
        if (amplitude <= 0) return Levels::kFloor;
        return std::max(Levels::kFloor, 20.0 * std::log10(amplitude / 32768.0));
    }
    mutable std::mutex mutex_;
    int taken_ = 0;
    double peak_[2] = {0, 0};
    double squares_[2] = {0, 0};
};

}  // namespace

std::optional<Levels> levelsOfLastSecond(const QString& card) {
    if (card.isEmpty()) return std::nullopt;
    auto hub = olvo::audio::CaptureHub::forDevice(card.toStdString());
    // Never opens a card: only one that its station holds open is measured.
    if (!hub->running() || hub->deviceLost()) return std::nullopt;
    SecondOfSound second;
    const CaptureTime from = olvo::audio::captureTimeOf(std::chrono::system_clock::now() - std::chrono::seconds(1));
    if (hub->subscribe(&second, from)) return std::nullopt;
    hub->unsubscribe(&second);  // the kept second was handed over within subscribe
    return second.levels();
}

}  // namespace olvo::service
