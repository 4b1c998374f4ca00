#include "platform/audio/capture_timeline.h"

#include "platform/audio/capture_hub.h"

#include <algorithm>
#include <cmath>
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
    reports_.push_back({first, epoch.time_since_epoch()});
    if (reports_.size() > kReports) reports_.pop_front();
    if (keepAnchor()) fitRate();
    fitEpoch();
    return *timeOf(first);
}

double CaptureTimeline::medianOf(const std::deque<Report>& from, std::size_t first, std::size_t last,
                                 double (CaptureTimeline::*value)(const Report&) const) {
    work_.clear();
    for (std::size_t i = first; i < last; ++i) work_.push_back((this->*value)(from[i]));
    const auto middle = work_.begin() + static_cast<std::ptrdiff_t>(work_.size() / 2);
    std::nth_element(work_.begin(), middle, work_.end());
    return *middle;
}

// Once a second of frames: the reports' median epoch at their median frame.
// A card's drift moves both alike, so the anchors' epochs move by the rate.
bool CaptureTimeline::keepAnchor() {
    const Report& newest = reports_.back();
    if (!anchors_.empty() && newest.frame < nextAnchor_) return false;
    nextAnchor_ = newest.frame + kFramesPerAnchor;
    // An odd number of them, so that the two medians are of one report when
    // the epochs fall or rise with the frames.
    const std::size_t n = reports_.size();
    const std::size_t from = n % 2 == 0 ? 1 : 0;
    const double epoch = medianOf(reports_, from, n, &CaptureTimeline::epochFromNewest);
    const double frame = medianOf(reports_, from, n, &CaptureTimeline::framesFromNewest);
    anchors_.push_back({newest.frame + static_cast<std::uint64_t>(std::llround(frame)),
                        newest.epoch + std::chrono::nanoseconds(std::llround(epoch))});
    if (anchors_.size() > kAnchors) anchors_.pop_front();
    return true;
}

// The rate from the anchors' older and newer halves (once a second, as an
// anchor is kept).
void CaptureTimeline::fitRate() {
    double off = 0;
    const std::size_t n = anchors_.size();
    rateKnown_ = n >= 2 && anchors_.back().frame - anchors_.front().frame >= kFramesForRate;
    if (rateKnown_) {
        const std::size_t half = n / 2 % 2 == 0 ? n / 2 - 1 : n / 2;  // odd, as above
        const double framesApart = medianOf(anchors_, n - half, n, &CaptureTimeline::framesFromNewest) -
                                   medianOf(anchors_, 0, half, &CaptureTimeline::framesFromNewest);
        if (framesApart > 0) {
            off = (medianOf(anchors_, n - half, n, &CaptureTimeline::epochFromNewest) -
                   medianOf(anchors_, 0, half, &CaptureTimeline::epochFromNewest)) /
                  framesApart;
            const double largest = kLargestRateError * kNominalNanosPerFrame;
            off = std::clamp(off, -largest, largest);
        }
    }
    nanosPerFrameOff_ = off;
}

// The epoch as the median of every report carried to the newest frame at the card's rate.
void CaptureTimeline::fitEpoch() {
    // A plain loop: this runs for every block the card delivers.
    const Report& newest = reports_.back();
    work_.clear();
    for (const Report& r : reports_)
        work_.push_back(static_cast<double>((r.epoch - newest.epoch).count()) -
                        nanosPerFrameOff_ * static_cast<double>(static_cast<std::int64_t>(r.frame - newest.frame)));
    const auto middle = work_.begin() + static_cast<std::ptrdiff_t>(work_.size() / 2);
    std::nth_element(work_.begin(), middle, work_.end());
    const double atNewest = *middle;
    refFrame_ = reports_.back().frame;
    refEpoch_ = reports_.back().epoch + std::chrono::nanoseconds(std::llround(atNewest));
}

std::optional<CaptureTime> CaptureTimeline::timeOf(std::uint64_t frame) const {
    if (reports_.empty()) return std::nullopt;
    const auto apart = static_cast<double>(static_cast<std::int64_t>(frame - refFrame_));
    return CaptureTime(refEpoch_) + std::chrono::nanoseconds(std::llround(nanosPerFrameOff_ * apart)) +
           durationOfFrames(static_cast<std::int64_t>(frame));
}

std::chrono::nanoseconds CaptureTimeline::durationBetween(std::uint64_t from, std::uint64_t to) const {
    const auto frames = static_cast<std::int64_t>(to - from);
    return durationOfFrames(frames) + std::chrono::nanoseconds(std::llround(nanosPerFrameOff_ * static_cast<double>(frames)));
}

}  // namespace olvo::audio
