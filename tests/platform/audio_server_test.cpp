// The sound server's sources as cards, on the real test server: two null
// sinks of their own, their monitors recorded, their volumes moved, and the
// sources taken away and brought back while they are recorded.

#include "platform/audio/audio_system.h"
#include "platform/audio/capture_hub.h"
#include "platform/audio/pulse_connection.h"
#include "platform/audio/pulse_mixer.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/timed_player.h"
#include "tests/support/case_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <regex>
#include <thread>

namespace olvo::audio {
namespace {

using test::NullSink;
using test::Signal;
using test::SignalPlayer;
using test::waitUntil;
using namespace std::chrono_literals;

// Peaks, frames, and the device's losses and returns as a listener sees them.
class ListeningSink final : public CaptureSink {
public:
    void onFrames(const std::int16_t* s, std::size_t frames, CaptureTime time) override {
        std::lock_guard lock(mutex_);
        if (!firstTime_) firstTime_ = time;
        endTime_ = time + durationOfFrames(static_cast<std::int64_t>(frames));
        for (std::size_t i = 0; i < 2 * frames; ++i) peak_ = std::max(peak_, std::abs(static_cast<int>(s[i])));
        frames_ += frames;
        ++deliveries_;
        smallestDelivery_ = std::min(smallestDelivery_, frames);
        if (lost_ && !back_) {
            for (std::size_t i = 0; i < 2 * frames; ++i) nonZeroWhileLost_ += s[i] != 0;
            framesWhileLost_ += frames;
        }
    }
    void onDeviceLost(const std::string& reason) override {
        std::lock_guard lock(mutex_);
        ++losses_;
        reason_ = reason;
        lost_ = true;
        back_ = false;
    }
    void onDeviceBack() override {
        std::lock_guard lock(mutex_);
        ++returns_;
        back_ = true;
    }
    int peak() { std::lock_guard lock(mutex_); return peak_; }
    void resetPeak() { std::lock_guard lock(mutex_); peak_ = 0; }
    std::size_t frames() { std::lock_guard lock(mutex_); return frames_; }
    std::size_t smallestDelivery() { std::lock_guard lock(mutex_); return smallestDelivery_; }
    std::size_t deliveries() { std::lock_guard lock(mutex_); return deliveries_; }
    int losses() { std::lock_guard lock(mutex_); return losses_; }
    int returns() { std::lock_guard lock(mutex_); return returns_; }
    std::string reason() { std::lock_guard lock(mutex_); return reason_; }
    std::size_t framesWhileLost() { std::lock_guard lock(mutex_); return framesWhileLost_; }
    std::size_t nonZeroWhileLost() { std::lock_guard lock(mutex_); return nonZeroWhileLost_; }
    // Seconds between the capture of the first frame and the end of the last.
    double capturedSpan() {
        std::lock_guard lock(mutex_);
        return firstTime_ ? std::chrono::duration<double>(endTime_ - *firstTime_).count() : 0;
    }

private:
    std::mutex mutex_;
    int peak_ = 0;
    std::size_t frames_ = 0;
    std::size_t deliveries_ = 0;
    std::size_t smallestDelivery_ = std::numeric_limits<std::size_t>::max();
    int losses_ = 0, returns_ = 0;
    bool lost_ = false, back_ = false;
    std::string reason_;
    std::size_t framesWhileLost_ = 0, nonZeroWhileLost_ = 0;
    std::optional<CaptureTime> firstTime_;
    CaptureTime endTime_{};
};

struct Volume {
    long left = -1, right = -1;
};

Volume sourceVolume(const std::string& source) {
    test::ProcessResult r = test::pactl({"get-source-volume", source});
    std::smatch m;
    static const std::regex pattern("front-left: (\\d+) .*front-right: (\\d+) ");
    if (!std::regex_search(r.out, m, pattern)) return {};
    return {std::stol(m[1]), std::stol(m[2])};
}

void setSourceVolume(const std::string& source, long left, long right) {
    ASSERT_EQ(test::pactl({"set-source-volume", source, std::to_string(left), std::to_string(right)}).exitStatus, 0);
}

class ServerCardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::soundServerRuns());
        CaptureHub::setReopenInterval(300ms);
    }
    void TearDown() override { CaptureHub::setReopenInterval(2000ms); }

    static std::optional<CaptureDevice> card(const std::string& name) {
        for (const CaptureDevice& d : listCaptureDevices())
            if (d.name == name) return d;
        return std::nullopt;
    }
    // The mixer of a card, found by its name in the audio system's list as the
    // window finds it; nullptr when there is none.
    static std::unique_ptr<Mixer> openMixer(const std::string& name) {
        AlsaAudioSystem system;
        unsigned count = system.waveInGetNumDevs();
        for (unsigned id = 0; id < count; ++id) {
            WaveInCaps caps;
            std::unique_ptr<Mixer> mixer;
            if (system.waveInGetDevCaps(id, caps) == MMSYSERR_NOERROR && caps.szPname == name &&
                system.mixerOpen(mixer, id) == MMSYSERR_NOERROR)
                return mixer;
        }
        return nullptr;
    }

    // The level control of a card's first input line.
    static std::optional<MixerControl> levelControl(Mixer& mixer) {
        MixerLine input;
        input.dwSource = 0;
        if (mixer.getLineInfo(input, MIXER_GETLINEINFOF_SOURCE) != MMSYSERR_NOERROR || input.cControls != 1)
            return std::nullopt;
        MixerControl level;
        MixerLineControls request;
        request.dwLineID = input.dwLineID;
        request.cControls = 1;
        request.pamxctrl = &level;
        if (mixer.getLineControls(request, MIXER_GETLINECONTROLSF_ALL) != MMSYSERR_NOERROR ||
            level.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
            return std::nullopt;
        return level;
    }

    NullSink a{"olvo_a", "Olvo_A"};
    NullSink b{"olvo_b", "Olvo_B"};
};

TEST_F(ServerCardsTest, EverySourceIsACardUnderItsDescriptionAndNamesStayUnique) {
    NullSink twin{"olvo_a2", "Olvo_A"};
    std::vector<CaptureDevice> devices = listCaptureDevices();
    auto named = [&](const std::string& name) {
        return std::find_if(devices.begin(), devices.end(), [&](const CaptureDevice& d) { return d.name == name; });
    };
    ASSERT_NE(named(a.card()), devices.end());
    ASSERT_NE(named(b.card()), devices.end());
    ASSERT_NE(named(a.card() + " #2"), devices.end()) << "two sources of one description";
    EXPECT_EQ(named(a.card())->pulseSource, a.source());
    EXPECT_EQ(named(b.card())->pulseSource, b.source());
    EXPECT_EQ(named(a.card() + " #2")->pulseSource, twin.source());
    EXPECT_NE(named(test::kTestSourceCard), devices.end());
    EXPECT_EQ(named("PulseAudio Sound Server"), devices.end()) << "the server is no single card of its own";
    for (std::size_t i = 0; i < devices.size(); ++i)
        for (std::size_t j = i + 1; j < devices.size(); ++j) EXPECT_NE(devices[i].name, devices[j].name);
}

TEST_F(ServerCardsTest, EachCardRecordsOnlyTheSoundOfItsOwnSink) {
    auto hubA = CaptureHub::forDevice(a.card());
    auto hubB = CaptureHub::forDevice(b.card());
    ListeningSink fromA, fromB;
    ASSERT_FALSE(hubA->subscribe(&fromA));
    ASSERT_FALSE(hubB->subscribe(&fromB));
    SignalPlayer intoA(Signal::square(1.5, 8000, 8000), a.name());
    SignalPlayer intoB(Signal::square(1.5, 20000, 20000), b.name());
    EXPECT_TRUE(waitUntil([&] { return fromA.peak() >= 7950 && fromB.peak() >= 19950; }, 5s))
        << "A " << fromA.peak() << " B " << fromB.peak();
    EXPECT_EQ(intoA.finish(), 0);
    EXPECT_EQ(intoB.finish(), 0);
    hubA->unsubscribe(&fromA);
    hubB->unsubscribe(&fromB);
    EXPECT_LE(fromA.peak(), 8050) << "card A heard sink B";
    EXPECT_LE(fromB.peak(), 20050);
}

// A player asking for 20 ms makes the monitor send sound in pieces of a few
// milliseconds; the listeners still get it in blocks of about the ALSA path's
// 46 ms periods, so a running recorder wakes no more often on this path.
TEST_F(ServerCardsTest, SoundReachesTheListenersInBlocksOfAboutAPeriodWhateverPiecesTheServerSends) {
    auto hub = CaptureHub::forDevice(a.card());
    ListeningSink listener;
    ASSERT_FALSE(hub->subscribe(&listener));
    SignalPlayer player(Signal::tone(2.0, 8000, 8000), a.name());
    EXPECT_EQ(player.finish(), 0);
    hub->unsubscribe(&listener);
    ASSERT_GE(listener.frames(), 44100u) << "a second of sound at least";
    EXPECT_GE(listener.smallestDelivery(), 44100u * 40 / 1000) << "a delivery of less than 40 ms";
}

// The frames a listener gets in a stretch of time, and in how many pieces.
struct Stretch {
    std::size_t frames = 0, deliveries = 0;
    double averageMs() const { return deliveries ? 1000.0 * static_cast<double>(frames) / deliveries / 44100 : 0; }
};

Stretch listenFor(ListeningSink& listener, std::chrono::milliseconds time) {
    const std::size_t frames = listener.frames(), deliveries = listener.deliveries();
    std::this_thread::sleep_for(time);
    return {listener.frames() - frames, listener.deliveries() - deliveries};
}

// A card follows what its listeners ask: sound for a recording comes in
// quarter-second pieces, and while a meter on the screen asks for it, in
// pieces of about 46 ms; the stream's frames go on unbroken either way.
TEST_F(ServerCardsTest, TheStreamRunsLivelyOnlyWhileAListenerAsks) {
    auto hub = CaptureHub::forDevice(a.card());
    ListeningSink recording, meter;
    ASSERT_FALSE(hub->subscribe(&recording));
    ASSERT_FALSE(hub->subscribe(&meter));
    SignalPlayer player(Signal::tone(10.0, 8000, 8000), a.name());
    EXPECT_EQ(hub->pace(), CapturePace::Relaxed) << "nobody asked for lively sound";
    // A null sink that was idle renders its first 2-second block before it
    // follows its clients' latencies; a card's sound flows at once.
    ASSERT_TRUE(waitUntil([&] { return recording.peak() > 7000; }, 5s)) << "the tone does not arrive";
    const Stretch relaxed = listenFor(recording, 1500ms);

    hub->setPace(&meter, CapturePace::Lively);
    EXPECT_EQ(hub->pace(), CapturePace::Lively);
    std::this_thread::sleep_for(500ms);
    const Stretch lively = listenFor(recording, 1500ms);

    hub->unsubscribe(&meter);
    EXPECT_EQ(hub->pace(), CapturePace::Relaxed) << "the lively listener has gone";
    std::this_thread::sleep_for(700ms);
    const Stretch relaxedAgain = listenFor(recording, 1500ms);
    hub->unsubscribe(&recording);

    EXPECT_GE(relaxed.averageMs(), 180) << relaxed.deliveries << " pieces";
    EXPECT_GE(relaxedAgain.averageMs(), 180) << relaxedAgain.deliveries << " pieces";
    EXPECT_GE(lively.averageMs(), 40);
    EXPECT_LE(lively.averageMs(), 80) << lively.deliveries << " pieces";
    // The sound goes on through the changes: 4.5 s heard in 4.5 s (a piece at most at either end).
    EXPECT_NEAR(static_cast<double>(relaxed.frames + lively.frames + relaxedAgain.frames) / 44100, 4.5, 0.6);
}

struct LevelCase {
    const char* name;
    long left, right;  // set in the desktop's sound settings (pactl)
    int slider;        // written through the mixer; -1: the slider is only refreshed
    long expectLeft, expectRight;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class ServerLevelTest : public ServerCardsTest, public ::testing::WithParamInterface<LevelCase> {};

// The level slider reads the volume and writes back what it shows, as the
// window's refresh does, then (in some cases) moves. The server's mixer itself,
// which answers at once: the window reaches it through the answering mixer's
// thread (the window's own test checks that path).
TEST_P(ServerLevelTest, TheSliderKeepsWhatItDidNotSetAndScalesWhatItMoves) {
    const LevelCase& c = GetParam();
    std::unique_ptr<Mixer> mixer;
    ASSERT_EQ(openPulseMixer(mixer, a.source()), MMSYSERR_NOERROR);
    setSourceVolume(b.source(), 40000, 40000);
    setSourceVolume(a.source(), c.left, c.right);

    std::optional<MixerControl> level = levelControl(*mixer);
    ASSERT_TRUE(level);
    std::int32_t value = 0;
    MixerControlDetails d;
    d.dwControlID = level->dwControlID;
    d.paDetails = &value;
    for (int refresh = 0; refresh < 3; ++refresh) {
        ASSERT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
        EXPECT_EQ(value, std::min<long>(std::max(c.left, c.right), level->lMaximum));
        ASSERT_EQ(mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    }
    if (c.slider >= 0) {
        value = c.slider;
        ASSERT_EQ(mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    }
    Volume now = sourceVolume(a.source());
    EXPECT_NEAR(now.left, c.expectLeft, 1);
    EXPECT_NEAR(now.right, c.expectRight, 1);
    Volume other = sourceVolume(b.source());
    EXPECT_EQ(other.left, 40000) << "another card's level moved";
    EXPECT_EQ(other.right, 40000);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ServerLevelTest,
    ::testing::Values(LevelCase{"AboveTheRangeIsLeftAlone", 98304, 98304, -1, 98304, 98304},
                      LevelCase{"UnevenBalanceIsLeftAlone", 30000, 20000, -1, 30000, 20000},
                      LevelCase{"MovingScalesBothChannels", 30000, 20000, 15000, 15000, 10000},
                      LevelCase{"MovingDownFromAboveTheRangeKeepsTheBalance", 98304, 65536, 32768, 32768, 21845},
                      LevelCase{"MovingFromSilenceSetsBothChannels", 0, 0, 20000, 20000, 20000}),
    test::PrintedCaseName());

TEST_F(ServerCardsTest, ASourceWithoutPortsIsOneInputLineChosenForGood) {
    std::unique_ptr<Mixer> mixer = openMixer(b.card());
    ASSERT_TRUE(mixer);
    MixerCaps caps;
    ASSERT_EQ(mixer->getDevCaps(caps), MMSYSERR_NOERROR);
    EXPECT_EQ(caps.cDestinations, 1u);
    MixerLine dest;
    ASSERT_EQ(mixer->getLineInfo(dest, MIXER_GETLINEINFOF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(dest.cConnections, 1u);
    ASSERT_EQ(dest.cControls, 1u);
    MixerControl selector;
    MixerLineControls request;
    request.dwLineID = dest.dwLineID;
    request.cControls = 1;
    request.pamxctrl = &selector;
    ASSERT_EQ(mixer->getLineControls(request, MIXER_GETLINECONTROLSF_ALL), MMSYSERR_NOERROR);
    EXPECT_EQ(selector.dwControlType, MIXERCONTROL_CONTROLTYPE_MUX);
    EXPECT_EQ(selector.cMultipleItems, 1u);
    std::int32_t item = 0;
    MixerControlDetails d;
    d.dwControlID = selector.dwControlID;
    d.cMultipleItems = 1;
    d.paDetails = &item;
    ASSERT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    EXPECT_EQ(item, 1) << "the one line is the chosen one";
    EXPECT_EQ(mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    MixerLine input;
    ASSERT_EQ(mixer->getLineInfo(input, MIXER_GETLINEINFOF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_STREQ(input.szName, b.card().c_str());
    input.dwSource = 1;
    EXPECT_EQ(mixer->getLineInfo(input, MIXER_GETLINEINFOF_SOURCE), MIXERR_INVALLINE);
}

// The recording goes on while the source is gone: silence at the pace of the
// clock, one loss and one return, and the sound again once it is back.
TEST_F(ServerCardsTest, ARemovedSourceIsHeardAsSilenceAndRecordedAgainOnceItIsBack) {
    auto hub = CaptureHub::forDevice(a.card());
    ListeningSink sink;
    ASSERT_FALSE(hub->subscribe(&sink));
    // A fresh null sink starts late; the timeline counts from its first sound.
    ASSERT_TRUE(waitUntil([&] { return sink.frames() > 0; }, 5s));
    const auto start = std::chrono::steady_clock::now();
    const std::size_t framesAtStart = sink.frames();

    a.unload();
    ASSERT_TRUE(waitUntil([&] { return sink.losses() == 1; }, 5s)) << "the loss was not noticed";
    EXPECT_EQ(sink.reason(), "a hangforrás megszűnt");
    EXPECT_TRUE(hub->deviceLost());
    EXPECT_FALSE(hub->running());
    ListeningSink latecomer;
    EXPECT_EQ(hub->subscribe(&latecomer), std::make_error_code(std::errc::no_such_device))
        << "a new listener of a gone source is refused";
    // The silence is given a second behind the clock (see the hub).
    std::this_thread::sleep_for(2s);
    EXPECT_GT(sink.framesWhileLost(), 30000u) << "silence keeps the timeline";
    EXPECT_EQ(sink.nonZeroWhileLost(), 0u);

    a.load();
    ASSERT_TRUE(waitUntil([&] { return sink.returns() == 1; }, 3s)) << "the source was not reopened";
    EXPECT_TRUE(hub->running());
    EXPECT_FALSE(hub->deviceLost());
    sink.resetPeak();
    SignalPlayer player(Signal::square(1.0, 12000, 12000), a.name());
    EXPECT_TRUE(waitUntil([&] { return sink.peak() >= 11950; }, 5s)) << "no sound after the return";
    player.finish();
    // The frames, silence included, cover the time from the first capture to
    // the last: the gap was filled to the clock, no more and no less. (A fresh
    // null sink holds its first sound back for a while, so the capture times
    // and the arrival differ by up to half a second.)
    const auto frameSeconds = [&] { return static_cast<double>(sink.frames()) / kSampleRate; };
    EXPECT_NEAR(frameSeconds(), sink.capturedSpan(), 0.05) << "the gap was not filled to the clock";
    const double arrived = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() +
                           static_cast<double>(framesAtStart) / kSampleRate;
    EXPECT_NEAR(frameSeconds(), arrived, 0.5) << "the timeline strays from the clock";
    hub->unsubscribe(&sink);
    EXPECT_EQ(sink.losses(), 1);
    EXPECT_EQ(sink.returns(), 1);
}

// The window asks the mixer for the level every second and moves it with the
// slider: a server that stops answering holds neither call (the level last
// read is answered, a write goes out on the mixer's own thread), opening a
// card of it costs no more than the answer limit (the library alone would wait
// half a minute), and once the server answers again the mixer shows the
// card's real level and follows changes made elsewhere.
TEST_F(ServerCardsTest, AServerThatStopsAnsweringHoldsNoMixerCallAndOpensACardOnlyForTheAnswerLimit) {
    setSourceVolume(a.source(), 50000, 50000);
    std::unique_ptr<Mixer> mixer = openMixer(a.card());
    ASSERT_TRUE(mixer);
    std::optional<MixerControl> level = levelControl(*mixer);
    ASSERT_TRUE(level);
    std::int32_t value = -1;
    MixerControlDetails d;
    d.dwControlID = level->dwControlID;
    d.paDetails = &value;
    ASSERT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
    EXPECT_EQ(value, 50000) << "the level is there as soon as the mixer is open";

    PulseConnection::setAnswerLimit(800ms);
    {
        test::FrozenServer frozen;
        ASSERT_TRUE(frozen.holds()) << "no test sound server to hold";
        auto start = std::chrono::steady_clock::now();
        for (int tick = 0; tick < 5; ++tick) {
            value = -1;
            EXPECT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
            EXPECT_EQ(value, 50000) << "the level last read";
            std::this_thread::sleep_for(20ms);
        }
        value = 30000;
        EXPECT_EQ(mixer->setControlDetails(d, MIXER_SETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
        value = -1;
        EXPECT_EQ(mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE), MMSYSERR_NOERROR);
        EXPECT_EQ(value, 30000) << "the slider keeps where it was put";
        const double mixerCalls = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(mixerCalls, 0.6) << "a mixer call waited for the server (answer limit 0.8 s)";

        start = std::chrono::steady_clock::now();
        auto hub = CaptureHub::forDevice(b.card());
        ListeningSink listener;
        const std::error_code opened = hub->subscribe(&listener);
        EXPECT_TRUE(opened) << "a card of a server that does not answer cannot be opened";
        if (!opened) hub->unsubscribe(&listener);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(waited, 5.0) << "opening a card was held by a server that does not answer";
    }
    PulseConnection::setAnswerLimit(2000ms);
    const auto shown = [&] {
        value = -1;
        return mixer->getControlDetails(d, MIXER_GETCONTROLDETAILSF_VALUE) == MMSYSERR_NOERROR ? value : -1;
    };
    long real = -1;
    EXPECT_TRUE(waitUntil([&] { return shown() == (real = sourceVolume(a.source()).left); }, 8s))
        << "shows " << value << ", the card has " << real;
    setSourceVolume(a.source(), 20000, 20000);
    EXPECT_TRUE(waitUntil([&] { return shown() == 20000; }, 8s)) << "a change made elsewhere is not followed: " << value;
}

// Runs one function of the test set-up's scripts/lib/services.sh.
int testServices(const std::string& function) {
    return test::runProcess({"/bin/bash", "-c",
                             "source '" OLVO_SOURCE_DIR "/scripts/lib/services.sh' && " + function})
        .exitStatus;
}

// The whole sound server ends and comes back (a restart of the desktop's
// sound, a crash): the card is reopened on the new server by itself.
TEST(ServerRestartTest, TheCardOfAServerThatEndedIsReopenedOnceTheServerIsBack) {
    ASSERT_TRUE(test::soundServerRuns());
    CaptureHub::setReopenInterval(300ms);
    auto hub = CaptureHub::forDevice(test::kTestSourceCard);
    ListeningSink sink;
    ASSERT_FALSE(hub->subscribe(&sink));
    ASSERT_TRUE(waitUntil([&] { return sink.frames() > 4410; }, 5s));

    ASSERT_EQ(testServices("stop_test_sound_server"), 0);
    EXPECT_TRUE(waitUntil([&] { return sink.losses() == 1; }, 5s)) << "the end of the server was not noticed";
    EXPECT_EQ(sink.reason(), "megszakadt a kapcsolat a hangszerverrel");
    std::this_thread::sleep_for(2s);
    EXPECT_GT(sink.framesWhileLost(), 30000u);
    EXPECT_EQ(sink.nonZeroWhileLost(), 0u);

    ASSERT_EQ(testServices("restart_test_sound_server"), 0);
    EXPECT_TRUE(waitUntil([&] { return sink.returns() == 1; }, 5s)) << "the card was not reopened";
    sink.resetPeak();
    SignalPlayer player(Signal::square(1.0, 12000, 12000));
    EXPECT_TRUE(waitUntil([&] { return sink.peak() >= 11950; }, 5s)) << "no sound from the new server";
    player.finish();
    hub->unsubscribe(&sink);
    CaptureHub::setReopenInterval(2000ms);
}

// Every click it hears: where it lies in the frames handed out (silence of a
// gap included) and the capture time it was handed out with.
class ClickCountingSink final : public CaptureSink {
public:
    struct Click {
        std::uint64_t frame;
        CaptureTime time;
    };
    void onFrames(const std::int16_t* s, std::size_t frames, CaptureTime time) override {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::uint64_t at = frames_ + i;
            const bool loud = std::abs(static_cast<int>(s[2 * i])) > test::TimedClickPlayer::kThreshold * 32768;
            if (loud && (clicks_.empty() || at - clicks_.back().frame > kSampleRate / 4))
                clicks_.push_back({at, time + durationOfFrames(static_cast<std::int64_t>(i))});
        }
        frames_ += frames;
    }
    void onDeviceBack() override { back_ = true; }
    bool back() const { return back_; }
    std::vector<Click> clicks() { std::lock_guard lock(mutex_); return clicks_; }
    std::size_t frames() { std::lock_guard lock(mutex_); return frames_; }

private:
    std::mutex mutex_;
    std::uint64_t frames_ = 0;
    std::vector<Click> clicks_;
    std::atomic<bool> back_{false};
};

// A click heard half a second past a whole second, at least 0.7 s from now.
std::chrono::system_clock::time_point nextClickMoment() {
    const auto soon = std::chrono::system_clock::now() + 700ms;
    return std::chrono::ceil<std::chrono::seconds>(soon - 500ms) + 500ms;
}

// Plays one click and waits until the sink has heard it; its playing time.
std::optional<WallTime> playClick(ClickCountingSink& sink) {
    test::TimedClickPlayer player;
    if (!player.error().empty()) return std::nullopt;
    const std::size_t heard = sink.clicks().size();
    player.clickAt(nextClickMoment());
    if (!waitUntil([&] { return sink.clicks().size() > heard; }, 4s)) return std::nullopt;
    return player.clickPlayedAt();
}

// The sound server is killed mid-recording and comes back: the silence that
// fills the outage is exactly as long as the outage, so a click after it lies
// as many frames after a click before it as the clock says, and the capture
// times after it come from the new stream's own timing, not from a count of
// frames since the loss. Clicks played at known wall-clock moments are the
// reference, outside the program.
TEST(ServerRestartTest, TheSilenceOfAnOutageIsTheOutageAndTheSoundAfterItIsPlacedByTheNewStream) {
    ASSERT_TRUE(test::soundServerRuns());
    CaptureHub::setReopenInterval(300ms);
    auto hub = CaptureHub::forDevice(test::kTestSourceCard);
    ClickCountingSink sink;
    ASSERT_FALSE(hub->subscribe(&sink));
    hub->setPace(&sink, CapturePace::Lively);  // as a recording asks
    ASSERT_TRUE(waitUntil([&] { return sink.frames() > 3 * kSampleRate; }, 8s)) << "the stream's timing settles";
    const std::optional<WallTime> before = playClick(sink);
    ASSERT_TRUE(before) << "the click before the outage was not heard";

    // The card is tried again only once the new server's sink runs as a card
    // would: until its silent player has played for two seconds the test
    // sink renders two-second blocks, and its monitor's first timing is no
    // card's. A second listener asks for the card then.
    CaptureHub::setReopenInterval(60s);
    ASSERT_EQ(testServices("kill -9 \"$(cat \"$OLVO_TEST_SERVICES_DIR/pulse.pid\")\""), 0);
    std::this_thread::sleep_for(2500ms);
    ASSERT_EQ(testServices("restart_test_sound_server"), 0);
    ClickCountingSink asking;
    EXPECT_FALSE(hub->subscribe(&asking)) << "the card cannot be opened on the new server";
    ASSERT_TRUE(waitUntil([&] { return sink.back(); }, 6s)) << "the card was not reopened";
    std::vector<WallTime> after;
    for (int i = 0; i < 3; ++i) {
        const std::optional<WallTime> played = playClick(sink);
        ASSERT_TRUE(played) << "click " << i << " after the outage was not heard";
        after.push_back(*played);
    }
    hub->unsubscribe(&asking);
    hub->unsubscribe(&sink);
    CaptureHub::setReopenInterval(2000ms);

    const std::vector<ClickCountingSink::Click> clicks = sink.clicks();
    ASSERT_EQ(clicks.size(), 4u);
    const double placedBefore = std::chrono::duration<double, std::milli>(wallTimeOf(clicks[0].time) - *before).count();
    for (std::size_t i = 0; i < after.size(); ++i) {
        const ClickCountingSink::Click& c = clicks[i + 1];
        const double counted = static_cast<double>(c.frame - clicks[0].frame) * 1000.0 / kSampleRate;
        const double aired = std::chrono::duration<double, std::milli>(after[i] - *before).count();
        const double placed = std::chrono::duration<double, std::milli>(wallTimeOf(c.time) - after[i]).count();
        std::printf("click %zu after the outage: %+.1f ms by the frames, placed %+.1f ms (before it %+.1f ms)\n", i,
                    counted - aired, placed, placedBefore);
        // Measured: within 6 ms of the clicks, now and then 13 ms (the player's
        // own latency estimate and a young stream's timing both wander by
        // that much); a silence taken from the new stream's first timing
        // report was 250 to 700 ms short.
        EXPECT_LT(std::abs(placed), 15.0) << "click " << i << ": the new stream's times";
        EXPECT_LT(std::abs(counted - aired), 15.0) << "click " << i << ": the silence is not the outage";
    }
}

}  // namespace
}  // namespace olvo::audio
