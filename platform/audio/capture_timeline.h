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
// server's estimates, and a card's clock runs a little faster or slower than
// the machine's (real cards by up to about 100 ppm, the test sound server's
// sink in a virtual machine, measured, by 1,700): each report tells the
// epoch of the stream (the capture time of its frame 0 at the nominal rate),
// and the epochs move by the card's rate error as the frames go on. The
// timeline takes the epoch from the median of the recent reports, each
// carried to the newest frame at the card's rate, which ignores a late or
// early report; and the rate from how far that median moved over the last
// minute, which keeps the newest frames from lagging by the drift over half
// the reports' span. A young stream's reports wander by several milliseconds
// for half a minute (the server's own timing settles), so the rate is told
// only once twenty seconds of it are known; before, the median alone.
class CaptureTimeline {
public:
    // The capture time of the first frame of a block of `frames` frames that
    // starts at frame `first` of the stream. Without a report the block is
    // taken to have ended just now.
    CaptureTime place(std::uint64_t first, std::uint64_t frames, std::optional<CaptureTime> reported);
    // The capture time of frame `frame` as the reports so far place it;
    // nothing before the first report.
    std::optional<CaptureTime> timeOf(std::uint64_t frame) const;
    // How much longer (positive) or shorter a frame of the card lasts than
    // the nominal rate says, as a fraction: -0.0017 for a card that runs
    // 1,700 ppm fast. 0 until the stream has run long enough to tell.
    double rateError() const { return nanosPerFrameOff_ / kNominalNanosPerFrame; }
    // Whether the stream has run long enough for its rate to be told.
    bool rateKnown() const { return rateKnown_; }
    // The capture time between two frames of the stream at the card's rate.
    std::chrono::nanoseconds durationBetween(std::uint64_t from, std::uint64_t to) const;
    // A new stream (a device opened again): the earlier reports say nothing of it.
    void restart() {
        reports_.clear();
        anchors_.clear();
        nanosPerFrameOff_ = 0;
        rateKnown_ = false;
        ++stream_;
    }
    // Which stream the reports are of: frames placed under another number
    // belong to an earlier stream, whose times stay as they were given.
    std::uint64_t stream() const { return stream_; }

    // The largest rate error believed; a faster drift is taken for the
    // wandering of young reports, not a card.
    static constexpr double kLargestRateError = 0.005;

private:
    static constexpr double kNominalNanosPerFrame = 1e9 / 44100.0;
    // Several seconds of reports: a machine busy for a moment shifts the
    // reports of that moment, not the median of them all.
    static constexpr std::size_t kReports = 255;
    // Every second of frames the reports' median (epoch and frame) is kept
    // for a minute; the rate is the move between the older and the newer half
    // of those, once they span twenty seconds.
    static constexpr std::uint64_t kFramesPerAnchor = 44100;
    static constexpr std::size_t kAnchors = 60;
    static constexpr std::uint64_t kFramesForRate = 20 * 44100;
    struct Report {
        std::uint64_t frame;
        CaptureClock::duration epoch;  // since the steady clock's epoch
    };
    bool keepAnchor();
    void fitRate();
    void fitEpoch();
    double medianOf(const std::deque<Report>& from, std::size_t first, std::size_t last,
                    double (CaptureTimeline::*value)(const Report&) const);
    double epochFromNewest(const Report& r) const { return static_cast<double>((r.epoch - reports_.back().epoch).count()); }
    double framesFromNewest(const Report& r) const {
        return static_cast<double>(static_cast<std::int64_t>(r.frame - reports_.back().frame));
    }
    std::deque<Report> reports_;
    std::deque<Report> anchors_;
    std::uint64_t nextAnchor_ = 0;  // the newest frame at which the next anchor is kept
    // Frame f was captured at refEpoch_ carried from refFrame_ at the card's
    // rate, plus f frames at the nominal rate.
    std::uint64_t refFrame_ = 0;
    CaptureClock::duration refEpoch_{};
    double nanosPerFrameOff_ = 0;
    bool rateKnown_ = false;
    std::vector<double> work_;  // the medians' workspace, kept between pieces (no allocation per piece)
    std::uint64_t stream_ = 0;
};

}  // namespace olvo::audio
