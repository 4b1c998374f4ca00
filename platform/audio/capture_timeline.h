#pragma once
// When captured sound was taken in: every frame a capture hub hands out has a
// capture time on the steady clock, so that a step of the wall clock (NTP, a
// daylight-saving change) never moves what was captured when. The wall-clock
// time of a frame is its capture time seen through the clocks' offset of the
// moment.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace olvo::audio {

using CaptureClock = std::chrono::steady_clock;
using CaptureTime = CaptureClock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// The capture time of a wall-clock moment, and back, through the offset
// between the two clocks now.
CaptureTime captureTimeOf(WallTime wall);
WallTime wallTimeOf(CaptureTime time);

// How long `frames` frames last at the capture rate, and how many frames fit
// into a time (rounded to the nearest frame).
std::chrono::nanoseconds durationOfFrames(std::int64_t frames);
std::int64_t framesIn(std::chrono::nanoseconds duration);

// The capture times of one stream's frames, from the times the stream reports
// for its blocks. A report is off by the machine's scheduling and the sound
// server's estimates; the timeline takes the median of the recent reports'
// epochs (the capture time of frame 0 of the stream), which ignores a late or
// early report and follows a card whose clock runs a little faster or slower
// than the machine's.
class CaptureTimeline {
public:
    // The capture time of the first frame of a block of `frames` frames that
    // starts at frame `first` of the stream. Without a report the block is
    // taken to have ended just now.
    CaptureTime place(std::uint64_t first, std::uint64_t frames, std::optional<CaptureTime> reported);
    // The capture time of frame `frame` as the reports so far place it;
    // nothing before the first report.
    std::optional<CaptureTime> timeOf(std::uint64_t frame) const;
    // A new stream (a device opened again): the earlier reports say nothing of it.
    void restart() {
        epochs_.clear();
        ++stream_;
    }
    // Which stream the reports are of: frames placed under another number
    // belong to an earlier stream, whose times stay as they were given.
    std::uint64_t stream() const { return stream_; }

private:
    // Several seconds of reports: a machine busy for a moment shifts the
    // reports of that moment, not the median of them all.
    static constexpr std::size_t kReports = 255;
    std::deque<CaptureClock::duration> epochs_;  // since the steady clock's epoch
    CaptureClock::duration median_{};
    std::vector<CaptureClock::duration> sorted_;  // the median's workspace, kept between pieces
    std::uint64_t stream_ = 0;
};

}  // namespace olvo::audio
