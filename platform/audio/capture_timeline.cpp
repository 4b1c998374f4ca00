/*
 * Converts between frame counts, durations and the two clocks, and smooths the reported times of a
 * stream's blocks. place() turns each report into an epoch, keeps the latest 255 and answers from
 * their median, so a block's time is not simply its own report. timeOf() reads the same median
 * without adding to it.
 */
#include "platform/audio/capture_timeline.h"

#include "platform/audio/capture_hub.h"

#include <algorithm>
#include <vector>

namespace olvo::audio {

CaptureTime captureTimeOf(WallTime wall) {
    const CaptureTime capturedNow = CaptureClock::now();
    const WallTime wallNow = std::chrono::system_clock::now();
    return capturedNow + std::chrono::duration_cast<CaptureClock::duration>(wall - wallNow);
}

WallTime wallTimeOf(CaptureTime time) {
    const CaptureTime capturedNow = CaptureClock::now();
    const WallTime wallNow = std::chrono::system_clock::now();
    return wallNow + std::chrono::duration_cast<std::chrono::system_clock::duration>(time - capturedNow);
}

// Whole seconds and the rest apart: a stream's frame count passes what a
// 64-bit product of nanoseconds could hold after a few days.
std::chrono::nanoseconds durationOfFrames(std::int64_t frames) {
    constexpr std::int64_t kNanos = 1'000'000'000LL;
    return std::chrono::nanoseconds(frames / kSampleRate * kNanos + frames % kSampleRate * kNanos / kSampleRate);
}

std::int64_t framesIn(std::chrono::nanoseconds duration) {
    constexpr std::int64_t kNanos = 1'000'000'000LL;
    const std::int64_t ns = duration.count();
    const std::int64_t rest = ns % kNanos;
    // The half takes the sign of the rest because division truncates toward zero: -1 ms is -44.1
    // frames and gives -44, where a positive half would give -43.
    const std::int64_t half = rest >= 0 ? kNanos / 2 : -kNanos / 2;
    return ns / kNanos * kSampleRate + (rest * kSampleRate + half) / kNanos;
}

CaptureTime CaptureTimeline::place(std::uint64_t first, std::uint64_t frames, std::optional<CaptureTime> reported) {
    const CaptureTime blockStart =
        reported ? *reported : CaptureClock::now() - durationOfFrames(static_cast<std::int64_t>(frames));
    const CaptureTime epoch = blockStart - durationOfFrames(static_cast<std::int64_t>(first));
    epochs_.push_back(epoch.time_since_epoch());
    if (epochs_.size() > kReports) epochs_.pop_front();
    // nth_element reorders its range, so it works on a copy; epochs_ must stay in arrival order
    // for pop_front to drop the oldest.
    sorted_.assign(epochs_.begin(), epochs_.end());
    const auto middle = sorted_.begin() + static_cast<std::ptrdiff_t>(sorted_.size() / 2);
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    median_ = *middle;
    return CaptureTime(median_) + durationOfFrames(static_cast<std::int64_t>(first));
}

std::optional<CaptureTime> CaptureTimeline::timeOf(std::uint64_t frame) const {
    // restart() leaves median_ as it was, so the empty deque is what marks it stale.
    if (epochs_.empty()) return std::nullopt;
    return CaptureTime(median_) + durationOfFrames(static_cast<std::int64_t>(frame));
}

}  // namespace olvo::audio
