#include "tests/platform/timed_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <cstdint>
#include <vector>

namespace olvo::test {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kBlockFrames = 221;        // 5 ms blocks
constexpr std::size_t kClickFrames = kRate / 250;  // 4 ms

}  // namespace

TimedClickPlayer::TimedClickPlayer(const std::string& sink) : sink_(sink) {
    thread_ = std::thread([this] { play(); });
    for (int i = 0; i < 300 && !connected_ && error_.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TimedClickPlayer::~TimedClickPlayer() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

void TimedClickPlayer::clickAt(WallTime moment) {
    std::lock_guard lock(mutex_);
    wanted_ = moment;
    played_.reset();
}

std::optional<TimedClickPlayer::WallTime> TimedClickPlayer::clickPlayedAt() const {
    std::lock_guard lock(mutex_);
    return played_;
}

// Silence in 5 ms blocks with a short buffer; after every write the stream's
// latency says when the next frame written will be heard.
void TimedClickPlayer::play() {
    const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // A tenth of a second ahead: a busy moment of the test machine must not
    // empty the buffer (everything after it would be heard later than told),
    // and a longer buffer makes the test sink render further ahead of what it
    // reports as played.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(100'000, &format));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(100'000, &format));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int err = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Olvo test click", PA_STREAM_PLAYBACK,
                                      sink_.empty() ? nullptr : sink_.c_str(), "click", &format, nullptr, &attr, &err);
    if (!stream) {
        error_ = pa_strerror(err);
        return;
    }
    connected_ = true;
    std::vector<std::int16_t> block(kBlockFrames * 2);
    std::int64_t clickLeft = 0;  // frames of the click still to write
    std::optional<WallTime> nextHeard;  // when the next frame written is heard
    // Each write tells when frame 0 of the stream is heard (the latency after
    // it, less what was written); the median of the recent ones is steadier
    // than any one of them.
    std::int64_t written = 0;
    std::deque<std::int64_t> epochs;
    while (running_) {
        std::fill(block.begin(), block.end(), 0);
        // A click goes on from the block before, or begins in this one.
        std::size_t clickFrom = clickLeft > 0 ? 0 : kBlockFrames;
        {
            std::lock_guard lock(mutex_);
            if (wanted_ && !played_ && nextHeard) {
                const auto ahead = std::chrono::duration_cast<std::chrono::microseconds>(*wanted_ - *nextHeard).count();
                const std::int64_t at = ahead * kRate / 1'000'000;
                if (at < static_cast<std::int64_t>(kBlockFrames)) {
                    clickFrom = static_cast<std::size_t>(std::max<std::int64_t>(at, 0));
                    played_ = *nextHeard + std::chrono::microseconds(static_cast<std::int64_t>(clickFrom) * 1'000'000 / kRate);
                    clickLeft = static_cast<std::int64_t>(kClickFrames);
                }
            }
        }
        for (std::size_t i = clickFrom; i < kBlockFrames && clickLeft > 0; ++i, --clickLeft) {
            const std::int16_t v = (clickLeft / 4) % 2 ? 30000 : -30000;
            block[2 * i] = v;
            block[2 * i + 1] = v;
        }
        if (pa_simple_write(stream, block.data(), block.size() * 2, &err) < 0) break;
        written += static_cast<std::int64_t>(kBlockFrames);
        const pa_usec_t latency = pa_simple_get_latency(stream, &err);
        const auto heard = std::chrono::system_clock::now() + std::chrono::microseconds(static_cast<std::int64_t>(latency));
        epochs.push_back(std::chrono::duration_cast<std::chrono::microseconds>(heard.time_since_epoch()).count() -
                         written * 1'000'000 / kRate);
        if (epochs.size() > 41) epochs.pop_front();
        std::vector<std::int64_t> sorted(epochs.begin(), epochs.end());
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
        nextHeard = WallTime(std::chrono::microseconds(sorted[sorted.size() / 2] + written * 1'000'000 / kRate));
    }
    pa_simple_free(stream);
}

}  // namespace olvo::test
