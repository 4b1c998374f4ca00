// A network stream as a capture device, behind a stretch of network that can
// hang: a real Icecast server fed a tone by the ffmpeg program, reached
// through a proxy that passes, cuts, or takes connections in and answers
// nothing. While the stream is asked for again and its connection hangs,
// nobody who uses the device waits for it: a recording started then begins
// at once with the outage's silence (listed as its gap, caused by the
// stream), the silence keeps the clock's pace, and the last listener leaves
// without waiting for the connection.

#include "platform/audio/capture_hub.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/filled_silence.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/icecast.h"
#include "tests/support/stalling_proxy.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kTone = 437.0;

IcecastServer* icecast = nullptr;
ToneSource* tone = nullptr;

// What a listener was given: its sound and silence, and the longest time it
// waited between two pieces.
class Listener : public audio::CaptureSink {
public:
    void onFrames(const std::int16_t*, std::size_t count, audio::CaptureTime) override { note(count, false); }
    void onFilledSilence(const std::int16_t*, std::size_t count, audio::CaptureTime) override { note(count, true); }
    std::uint64_t sound() const {
        std::lock_guard lock(mutex_);
        return sound_;
    }
    std::uint64_t silence() const {
        std::lock_guard lock(mutex_);
        return silence_;
    }
    // From now on the longest wait between pieces is counted afresh.
    void restartWaits() {
        std::lock_guard lock(mutex_);
        longestWait_ = {};
        last_ = Clock::now();
    }
    Clock::duration longestWait() const {
        std::lock_guard lock(mutex_);
        return std::max(longestWait_, Clock::now() - last_);
    }

private:
    void note(std::size_t count, bool filled) {
        std::lock_guard lock(mutex_);
        (filled ? silence_ : sound_) += count;
        const auto now = Clock::now();
        if (last_ != Clock::time_point{}) longestWait_ = std::max(longestWait_, now - last_);
        last_ = now;
    }
    mutable std::mutex mutex_;
    std::uint64_t sound_ = 0, silence_ = 0;
    Clock::time_point last_{};
    Clock::duration longestWait_{};
};

class NetworkCaptureTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "network_capture_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
        icecast = new IcecastServer;
        tone = new ToneSource(*icecast, "live.mp3", kTone);
        // The hub asks often; the stream's own waits (2 s after a first failure) still hold.
        audio::CaptureHub::setReopenInterval(200ms);
    }
    static void TearDownTestSuite() {
        delete tone;
        delete icecast;
        tone = nullptr;
        icecast = nullptr;
        audio::CaptureHub::setReopenInterval(2000ms);
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(icecast->ok()) << icecast->log();
        ASSERT_TRUE(tone->waitUntilOnAir(10'000)) << icecast->log();
        ASSERT_TRUE(proxy.ok());
    }
    // The stream heard, then cut and asked for again into a connection that hangs.
    void loseTheStreamIntoAHangingConnection(Listener& first) {
        ASSERT_FALSE(hub->subscribe(&first));
        ASSERT_TRUE(waitUntil([&] { return first.sound() > 44100; }, 15s)) << "the stream was never heard";
        const int taken = proxy.connectionsTaken();
        proxy.stall(true);
        ASSERT_TRUE(waitUntil([&] { return hub->deviceLost(); }, 10s));
        // Asked for again (after the stream's first wait): the hub's attempt is inside its connection.
        ASSERT_TRUE(waitUntil([&] { return proxy.connectionsTaken() > taken; }, 10s));
        std::this_thread::sleep_for(300ms);
    }

    StallingProxy proxy{icecast->port()};
    const std::string device = "stream:" + proxy.url("live.mp3");
    std::shared_ptr<audio::CaptureHub> hub = audio::CaptureHub::forDevice(device);
    TempDir dir;
};

TEST_F(NetworkCaptureTest, ARecordingStartedWhileTheStreamHangsBeginsAtOnceWithTheOutageAsItsGap) {
    Listener watch;
    loseTheStreamIntoAHangingConnection(watch);
    watch.restartWaits();

    const auto output = dir / "strm-20240115-080000-000006-R64.flac";
    auto encoder = encoder::createEncoder();
    encoder::SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(encoder::SourceKind::Audio).setInput("Device://" + device, "", "");
    group.setProfile(stationProfile());
    encoder->file().setFormat(encoder::OutputFormat::Flac);
    encoder->file().setLocalFileName(output.string());
    encoder->file().setRecordLength(6000);
    encoder->setAutoStop(true);
    const auto asked = Clock::now();
    encoder->start();
    const auto took = Clock::now() - asked;
    EXPECT_EQ(encoder->runState(), encoder::RunState::Running);
    // Not held by the connection the hub is waiting for (it answers after 5 s at the most).
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

    // The outage's silence keeps the clock's pace meanwhile.
    std::this_thread::sleep_for(2s);
    EXPECT_LT(watch.longestWait(), 600ms)
        << std::chrono::duration_cast<std::chrono::milliseconds>(watch.longestWait()).count() << " ms without a piece";
    EXPECT_GT(watch.silence(), 44100u);

    // The route comes back: the hanging connection goes on, the stream's sound follows.
    const auto back = Clock::now();
    proxy.pass();
    ASSERT_TRUE(waitUntil([&] { return encoder->runState() == encoder::RunState::Stopped; }, 15s));
    EXPECT_FALSE(hub->deviceLost());
    hub->unsubscribe(&watch);

    const DecodedRecording sound = decodeRecording(output);
    ASSERT_EQ(sound.error, "");
    ASSERT_EQ(sound.left.size(), 6u * 44100);
    // The recording begins in the outage, with silence, and ends with the stream's tone.
    const std::vector<float> first(sound.left.begin(), sound.left.begin() + 44100);
    const std::vector<float> last(sound.left.end() - 44100, sound.left.end());
    EXPECT_LT(rmsLevel(first), 1e-4);
    EXPECT_NEAR(toneFrequency(last, 44100), kTone, 2.0);
    // That silence is the file's gap, its cause the stream, from its first frame
    // to about when the stream came back (then the sound is held until placed: 3 s at most).
    const std::vector<encoder::FilledStretch> gaps = encoder::readFilledSilence(output);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].cause, "stream_lost");
    EXPECT_EQ(gaps[0].firstFrame, 0u);
    const double gapSeconds = gaps[0].frames / 44100.0;
    const double untilBack = std::chrono::duration<double>(back - asked).count();
    EXPECT_GT(gapSeconds, untilBack - 0.5) << gapSeconds << " s of gap, the stream back after " << untilBack << " s";
    EXPECT_LT(gapSeconds, untilBack + 4.5) << gapSeconds << " s of gap, the stream back after " << untilBack << " s";
}

TEST_F(NetworkCaptureTest, TheLastListenerLeavesWithoutWaitingForAHangingConnection) {
    Listener watch;
    loseTheStreamIntoAHangingConnection(watch);
    // A listener's pace changes at once too.
    const auto paced = Clock::now();
    hub->setPace(&watch, audio::CapturePace::Lively);
    EXPECT_LT(Clock::now() - paced, 500ms);
    const auto asked = Clock::now();
    hub->unsubscribe(&watch);
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(hub->running());
}

}  // namespace
}  // namespace olvo::test
