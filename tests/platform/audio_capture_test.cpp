// Capture from the real test sound device: what is played into its sink comes
// back through ALSA (or the sound server's own stream), the capture hub and the
// wave input.

#include "platform/audio/capture_hub.h"
#include "platform/audio/wave_in.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/timed_player.h"
#include "tests/support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace olvo::audio {
namespace {

using test::Signal;
using test::SignalPlayer;
using test::waitUntil;
using namespace std::chrono_literals;

// Remembers the largest absolute sample of each channel and every frame.
class PeakSink final : public CaptureSink {
public:
    void onFrames(const std::int16_t* s, std::size_t frames, CaptureTime) override {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < frames; ++i) {
            left_ = std::max(left_, std::abs(static_cast<int>(s[2 * i])));
            right_ = std::max(right_, std::abs(static_cast<int>(s[2 * i + 1])));
        }
        frames_ += frames;
        if (keep_) kept_.insert(kept_.end(), s, s + frames * 2);
        if (napMs_) std::this_thread::sleep_for(std::chrono::milliseconds(napMs_));
    }
    int left() { std::lock_guard lock(mutex_); return left_; }
    int right() { std::lock_guard lock(mutex_); return right_; }
    std::size_t frames() { std::lock_guard lock(mutex_); return frames_; }
    std::vector<std::int16_t> kept() { std::lock_guard lock(mutex_); return kept_; }
    void keepFrames() { keep_ = true; }
    void napEveryCall(int ms) { napMs_ = ms; }
    void resetPeaks() { std::lock_guard lock(mutex_); left_ = right_ = 0; }

private:
    std::mutex mutex_;
    int left_ = 0, right_ = 0;
    std::size_t frames_ = 0;
    bool keep_ = false;
    std::atomic<int> napMs_{0};
    std::vector<std::int16_t> kept_;
};

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::soundServerRuns()); }
};

// The capture time of the first frame it got, of the first click in it and
// of the first frame of every block, by the block's place in what it got.
class ClickSink final : public CaptureSink {
public:
    struct Block {
        std::uint64_t frame;  // frames the sink had before it
        CaptureTime time;
    };
    void onFrames(const std::int16_t* s, std::size_t frames, CaptureTime time) override {
        std::lock_guard lock(mutex_);
        if (!first_) first_ = time;
        blocks_.push_back({frames_, time});
        for (std::size_t i = 0; i < frames && !click_; ++i)
            if (std::abs(s[2 * i]) > test::TimedClickPlayer::kThreshold * 32768)
                click_ = time + durationOfFrames(static_cast<std::int64_t>(i));
        frames_ += frames;
    }
    std::optional<CaptureTime> first() { std::lock_guard lock(mutex_); return first_; }
    std::optional<CaptureTime> click() { std::lock_guard lock(mutex_); return click_; }
    std::uint64_t frames() { std::lock_guard lock(mutex_); return frames_; }
    std::vector<Block> blocks() { std::lock_guard lock(mutex_); return blocks_; }
    // Ready for the next click.
    void forgetClick() { std::lock_guard lock(mutex_); click_.reset(); }

private:
    std::mutex mutex_;
    std::optional<CaptureTime> first_, click_;
    std::uint64_t frames_ = 0;
    std::vector<Block> blocks_;
};

// The stream's timing has settled once it has placed this much sound: its
// reports, not the wall clock, tell (a busy machine delays both alike).
constexpr std::uint64_t kSettlingFrames = kSampleRate * 3 / 2;

double millisecondsBetween(WallTime a, WallTime b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

TEST_F(AudioCaptureTest, TheSoundServerIsListedOnceUnderAReadableName) {
    std::vector<CaptureDevice> devices = listCaptureDevices();
    auto it = std::find_if(devices.begin(), devices.end(),
                           [](const CaptureDevice& d) { return d.name == test::kTestDeviceName; });
    ASSERT_NE(it, devices.end());
#ifdef OLVO_TEST_DEVICE_NAME
    EXPECT_EQ(it->pulseSource, "olvo_test.monitor");
    EXPECT_EQ(it->alsaName, "");
#else
    EXPECT_EQ(it->alsaName, "pulse");
    EXPECT_EQ(it->mixerName, "pulse");
    EXPECT_EQ(it->pulseSource, "");
#endif
    for (std::size_t i = 0; i < devices.size(); ++i)
        for (std::size_t j = i + 1; j < devices.size(); ++j) EXPECT_NE(devices[i].name, devices[j].name);
}

TEST_F(AudioCaptureTest, SilenceComesBackAsZeroSamples) {
    auto hub = CaptureHub::forDevice(test::kTestDeviceName);
    PeakSink sink;
    ASSERT_FALSE(hub->subscribe(&sink));
    ASSERT_TRUE(waitUntil([&] { return sink.frames() >= 22050; }, 5s)) << "no sound arrived";
    hub->unsubscribe(&sink);
    EXPECT_EQ(sink.left(), 0);
    EXPECT_EQ(sink.right(), 0);
}

struct ToneCase {
    const char* name;
    std::int16_t left, right;
    int minLeft, maxLeft, minRight, maxRight;
};
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class AudioToneTest : public AudioCaptureTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(AudioToneTest, PlayedPeaksComeBackOnTheirOwnChannel) {
    const ToneCase& c = GetParam();
    auto hub = CaptureHub::forDevice(test::kTestDeviceName);
    PeakSink sink;
    ASSERT_FALSE(hub->subscribe(&sink));
    SignalPlayer player(Signal::square(1.5, c.left, c.right));
    bool arrived = waitUntil([&] { return sink.left() >= c.minLeft && sink.right() >= c.minRight; }, 5s);
    EXPECT_EQ(player.finish(), 0);
    hub->unsubscribe(&sink);
    EXPECT_TRUE(arrived) << "left " << sink.left() << " right " << sink.right();
    EXPECT_LE(sink.left(), c.maxLeft);
    EXPECT_LE(sink.right(), c.maxRight);
}

INSTANTIATE_TEST_SUITE_P(Tones, AudioToneTest,
                         ::testing::Values(ToneCase{"FullScale", 32767, 32767, 32700, 32768, 32700, 32768},
                                           ToneCase{"LeftOnly", 32767, 0, 32700, 32768, 0, 0},
                                           ToneCase{"RightOnly", 0, 20000, 0, 0, 19950, 20050},
                                           ToneCase{"Peak326", 326, 326, 320, 332, 320, 332}),
                         test::PrintedCaseName());

TEST_F(AudioCaptureTest, EverySubscriberGetsTheSameFramesFromOneStream) {
    auto hub = CaptureHub::forDevice(test::kTestDeviceName);
    EXPECT_EQ(hub, CaptureHub::forDevice(test::kTestDeviceName));
    PeakSink first, second;
    first.keepFrames();
    second.keepFrames();
    ASSERT_FALSE(hub->subscribe(&first));
    ASSERT_FALSE(hub->subscribe(&second));
    SignalPlayer player(Signal::tone(0.5, 20000, -12000));
    ASSERT_TRUE(waitUntil([&] { return second.left() > 19000; }, 5s));
    hub->unsubscribe(&first);
    std::size_t framesAtLeave = first.frames();
    hub->unsubscribe(&second);
    player.finish();
    std::vector<std::int16_t> a = first.kept(), b = second.kept();
    EXPECT_EQ(first.frames(), framesAtLeave) << "a sink was called after unsubscribe";
    ASSERT_FALSE(a.empty());
    ASSERT_GE(b.size(), a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
    EXPECT_GE(hub->framesCaptured(), a.size() / 2);
}

TEST_F(AudioCaptureTest, AnUnknownDeviceIsReportedAsNoSuchDevice) {
    auto hub = CaptureHub::forDevice("No Such Card 4711");
    PeakSink sink;
    EXPECT_EQ(hub->subscribe(&sink), std::make_error_code(std::errc::no_such_device));
}

TEST_F(AudioCaptureTest, CapturingGoesOnAfterASubscriberStalledLongerThanTheBuffer) {
    auto hub = CaptureHub::forDevice(test::kTestDeviceName);
    PeakSink sink;
    sink.napEveryCall(700);  // longer than the stream's buffer
    ASSERT_FALSE(hub->subscribe(&sink));
    ASSERT_TRUE(waitUntil([&] { return sink.frames() > 0; }, 5s));
    std::this_thread::sleep_for(1500ms);
    sink.napEveryCall(0);
    std::size_t before = sink.frames();
    SignalPlayer player(Signal::square(1.0, 10000, 10000));
    EXPECT_TRUE(waitUntil([&] { return sink.left() >= 9900 && sink.frames() > before + 22050; }, 5s));
    EXPECT_TRUE(hub->running());
    hub->unsubscribe(&sink);
    // The sound server drops what a slow client does not take, without telling
    // ALSA, so an overrun may or may not be counted here; what matters is that
    // the stream went on.
    RecordProperty("overruns", static_cast<int>(hub->overruns()));
}

// ---- the wave input -----------------------------------------------------------

constexpr std::uint32_t kBufferBytes = 4096;

struct Buffers {
    std::array<std::array<char, kBufferBytes>, 4> data{};
    std::array<WaveHdr, 4> headers;
    Buffers() {
        for (std::size_t i = 0; i < headers.size(); ++i) {
            headers[i].lpData = data[i].data();
            headers[i].dwBufferLength = kBufferBytes;
        }
    }
    bool done(std::size_t i) const { return headers[i].dwFlags.load(std::memory_order_acquire) & WHDR_DONE; }
    std::int16_t sample(std::size_t buffer, std::size_t index) const {
        std::int16_t v;
        std::memcpy(&v, data[buffer].data() + 2 * index, 2);
        return v;
    }
};

class WaveInTest : public AudioCaptureTest {};

TEST_F(WaveInTest, QueuedBuffersAreFilledInOrderAndMarkedDone) {
    std::unique_ptr<WaveIn> wave;
    ASSERT_EQ(WaveIn::open(wave, test::kTestDeviceName, WaveFormat{}), MMSYSERR_NOERROR);
    Buffers b;
    for (WaveHdr& h : b.headers) {
        ASSERT_EQ(wave->prepareHeader(&h), MMSYSERR_NOERROR);
        ASSERT_EQ(wave->addBuffer(&h), MMSYSERR_NOERROR);
        EXPECT_EQ(h.dwFlags.load(), WHDR_PREPARED | WHDR_INQUEUE);
    }
    EXPECT_EQ(wave->unprepareHeader(&b.headers[0]), WAVERR_STILLPLAYING);
    // Nothing is recorded before the start.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(b.done(0));
    SignalPlayer player(Signal::square(1.0, 1000, -1000));
    ASSERT_EQ(wave->start(), MMSYSERR_NOERROR);
    ASSERT_TRUE(waitUntil([&] { return b.done(0); }, 5s));
    // Completion keeps the queue's order: a later buffer is never done before an earlier one.
    for (std::size_t i = 1; i < 4; ++i) {
        if (b.done(i)) {
            EXPECT_TRUE(b.done(i - 1)) << "buffer " << i << " completed before " << i - 1;
        }
    }
    EXPECT_EQ(b.headers[0].dwBytesRecorded, kBufferBytes);
    EXPECT_EQ(b.headers[0].dwFlags.load() & WHDR_INQUEUE, 0u);
    EXPECT_EQ(wave->unprepareHeader(&b.headers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->close(), WAVERR_STILLPLAYING) << "buffers are still queued";
    ASSERT_EQ(wave->reset(), MMSYSERR_NOERROR);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(b.done(i)) << "reset hands back buffer " << i;
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(wave->unprepareHeader(&b.headers[i]), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->close(), MMSYSERR_NOERROR);
    player.finish();
}

TEST_F(WaveInTest, ABufferHoldsTheFramesThatWerePlayed) {
    std::unique_ptr<WaveIn> wave;
    ASSERT_EQ(WaveIn::open(wave, test::kTestDeviceName, WaveFormat{}), MMSYSERR_NOERROR);
    ASSERT_EQ(wave->start(), MMSYSERR_NOERROR);
    SignalPlayer player(Signal::square(2.0, 5000, 0));
    // Keep one buffer queued at a time until one is full of the tone.
    Buffers b;
    bool heard = false;
    for (int round = 0; round < 200 && !heard; ++round) {
        WaveHdr& h = b.headers[0];
        wave->prepareHeader(&h);
        ASSERT_EQ(wave->addBuffer(&h), MMSYSERR_NOERROR);
        ASSERT_TRUE(waitUntil([&] { return b.done(0); }, 2s));
        wave->unprepareHeader(&h);
        int left = 0, right = 0;
        for (std::size_t i = 0; i < kBufferBytes / 4; ++i) {
            left = std::max(left, std::abs(static_cast<int>(b.sample(0, 2 * i))));
            right = std::max(right, std::abs(static_cast<int>(b.sample(0, 2 * i + 1))));
        }
        if (left >= 4990) {
            heard = true;
            EXPECT_LE(left, 5010);
            EXPECT_EQ(right, 0);
        }
    }
    EXPECT_TRUE(heard);
    wave->reset();
    player.finish();
}

TEST_F(WaveInTest, OnlyOurFormatOpensAndUnknownDevicesAreBadIds) {
    std::unique_ptr<WaveIn> wave;
    WaveFormat mono;
    mono.nChannels = 1;
    mono.nBlockAlign = 2;
    EXPECT_EQ(WaveIn::open(wave, test::kTestDeviceName, mono), WAVERR_BADFORMAT);
    EXPECT_EQ(wave, nullptr);
    EXPECT_EQ(WaveIn::open(wave, "No Such Card 4711", WaveFormat{}), MMSYSERR_BADDEVICEID);
    Buffers b;
    WaveHdr unprepared;
    unprepared.lpData = b.data[0].data();
    unprepared.dwBufferLength = kBufferBytes;
    ASSERT_EQ(WaveIn::open(wave, test::kTestDeviceName, WaveFormat{}), MMSYSERR_NOERROR);
    EXPECT_EQ(wave->addBuffer(&unprepared), WAVERR_UNPREPARED);
}

// A click played at a known moment is captured at that moment: the device's
// delay (or the server's latency) is taken off the time the sound arrived.
// Three clicks, and the middle of their errors: a moment the machine was
// busy for moves one of them, a fault (the device's delay not taken off, a
// block's end taken for its start: 20 ms and more) moves them all.
TEST_F(AudioCaptureTest, CaptureTimesTellWhenTheSoundWasPlayed) {
    test::TimedClickPlayer player;
    ASSERT_EQ(player.error(), "");
    auto hub = CaptureHub::forDevice(test::kTestDeviceName);
    ClickSink sink;
    ASSERT_FALSE(hub->subscribe(&sink));
    ASSERT_TRUE(waitUntil([&] { return sink.frames() >= kSettlingFrames; }, 10s)) << "no sound arrived";
    std::vector<double> offs;
    for (int click = 0; click < 3; ++click) {
        sink.forgetClick();
        player.clickAt(std::chrono::system_clock::now() + 600ms);
        ASSERT_TRUE(waitUntil([&] { return sink.click().has_value(); }, 5s)) << "click " << click << " was not captured";
        ASSERT_TRUE(player.clickPlayedAt().has_value());
        offs.push_back(millisecondsBetween(*player.clickPlayedAt(), wallTimeOf(*sink.click())));
        std::printf("capture time of click %d: %+.1f ms from its playing\n", click, offs.back());
        // The click's last frames behind before the next is listened for.
        const std::uint64_t heard = sink.frames();
        ASSERT_TRUE(waitUntil([&] { return sink.frames() >= heard + kSampleRate / 10; }, 5s));
    }
    hub->unsubscribe(&sink);
    std::sort(offs.begin(), offs.end());
    EXPECT_LT(std::abs(offs[1]), 10.0) << ::testing::PrintToString(offs);
}

// A listener that asks for a moment just past begins with the frame captured
// then, from the sound the hub keeps; one that asks for a moment to come
// begins then.
TEST_F(AudioCaptureTest, AListenerBeginsWithTheFrameCapturedAtItsMoment) {
    test::TimedClickPlayer player;
    ASSERT_EQ(player.error(), "");
    auto hub = CaptureHub::forDevice(test::kTestDeviceName);
    ClickSink meter;
    ASSERT_FALSE(hub->subscribe(&meter));
    ASSERT_TRUE(waitUntil([&] { return meter.frames() >= kSettlingFrames; }, 10s)) << "no sound arrived";
    player.clickAt(std::chrono::system_clock::now() + 600ms);
    ASSERT_TRUE(waitUntil([&] { return meter.click().has_value(); }, 5s));
    // Half a second of sound after the click's.
    const std::uint64_t atClick = meter.frames();
    ASSERT_TRUE(waitUntil([&] { return meter.frames() >= atClick + kSampleRate / 2; }, 5s));

    const CaptureTime past = *meter.click() - 400ms;
    ClickSink late;
    const std::size_t blocksBefore = meter.blocks().size();
    ASSERT_FALSE(hub->subscribe(&late, past));
    ASSERT_TRUE(late.first().has_value()) << "the kept sound is handed over at once";
    EXPECT_LT(std::abs(std::chrono::duration<double, std::milli>(*late.first() - past).count()), 0.1);
    ASSERT_TRUE(late.click().has_value());
    // The kept sound is placed by the stream's timing as it stands now. How
    // far that has moved since the click was handed out live, the meter's
    // next live block tells: its time against the click's block's, less the
    // sound between them at the card's rate as the timing has it.
    ASSERT_TRUE(waitUntil([&] { return meter.blocks().size() > blocksBefore; }, 2s));
    const std::vector<ClickSink::Block> blocks = meter.blocks();
    const auto clickBlock = std::find_if(blocks.rbegin(), blocks.rend(), [&](const ClickSink::Block& b) {
        return b.time <= *meter.click();
    });
    ASSERT_NE(clickBlock, blocks.rend());
    const ClickSink::Block& next = blocks[blocksBefore];
    const auto between = durationOfFrames(static_cast<std::int64_t>(next.frame - clickBlock->frame));
    const auto moved = (next.time - clickBlock->time) -
                       std::chrono::duration_cast<CaptureClock::duration>(between * (1 + hub->rateError()));
    const double off = std::chrono::duration<double, std::milli>(*late.click() - *meter.click() - moved).count();
    std::printf("the timing moved %+.3f ms; the kept click is %+.3f ms from there\n",
                std::chrono::duration<double, std::milli>(moved).count(), off);
    EXPECT_LT(std::abs(off), 0.5) << "the same sound at the same capture time";

    const CaptureTime ahead = CaptureClock::now() + 300ms;
    ClickSink early;
    ASSERT_FALSE(hub->subscribe(&early, ahead));
    ASSERT_TRUE(waitUntil([&] { return early.first().has_value(); }, 2s));
    EXPECT_LT(std::abs(std::chrono::duration<double, std::milli>(*early.first() - ahead).count()), 0.1);
    for (ClickSink* sink : {&meter, &late, &early}) hub->unsubscribe(sink);
}

}  // namespace
}  // namespace olvo::audio
