// Level meters and scopes of the recorder window, fed by the real test sound
// device on the meter's ticks, and the scope's arithmetic on a fixed buffer.

#include "recorder/window/led_meter.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/main_window.h"
#include "recorder/window/scope_box.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/platform/audio_test_device.h"
#include "tests/recorder/audio_scripted_system.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/event_counter.h"
#include "tests/support/scripted_dialogs.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;

namespace {

constexpr QRgb kBlack = ScopeBox::background;
constexpr QRgb kOrange = ScopeBox::traceColour;

void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

// A flat trace: the middle row orange across the box, every other pixel black.
bool isFlat(const ScopeBox* box) {
    const QImage& img = box->canvas();
    const int mid = img.height() / 2;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != (y == mid ? kOrange : kBlack)) return false;
    return true;
}

// Whether the trace leaves the middle row anywhere.
bool traceMoves(const ScopeBox* box) {
    const QImage& img = box->canvas();
    const int mid = img.height() / 2;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (y != mid && img.pixel(x, y) == kOrange) return true;
    return false;
}


class LevelMeterTest : public WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(soundServerRuns());
        form.soundCards().connectControls();
        form.levelMeter().createTimer();
    }
    // The real cards of the machine, with the test device chosen.
    void chooseTestDevice() {
        ASSERT_TRUE(form.soundCards().fillSoundCards());
        const int index = form.soundCards().cboAudioSource->findText(kTestDeviceName);
        ASSERT_GE(index, 0);
        form.soundCards().cboAudioSource->setCurrentIndex(index);
        ASSERT_NE(form.levelMeter().hWaveIn, nullptr);
        ASSERT_TRUE(form.levelMeter().xt->Enabled());
    }
    int left() const { return form.levelMeter().LEDMeter1[0]->level(); }
    int right() const { return form.levelMeter().LEDMeter1[1]->level(); }

    ScriptedDialogs dialogs;
    Form1 form;
};

TEST_F(LevelMeterTest, SilenceShowsZeroAndFlatTraces) {
    chooseTestDevice();
    const int start = form.levelMeter().nextBuffer;
    // Half a second of silence passes through the ring.
    ASSERT_TRUE(pumpUntil([&] { return (form.levelMeter().nextBuffer - start + 30) % 30 >= 20; }, 5s));
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(right(), 0);
    EXPECT_TRUE(isFlat(form.levelMeter().Scope[0]));
    EXPECT_TRUE(isFlat(form.levelMeter().Scope[1]));
}

TEST_F(LevelMeterTest, AFullScaleSignalShows100OnBothMeters) {
    chooseTestDevice();
    SignalPlayer player(Signal::square(1.5, 32767, -32767));
    EXPECT_TRUE(pumpUntil([&] { return left() == 100 && right() == 100; }, 5s)) << left() << " " << right();
    EXPECT_FALSE(isFlat(form.levelMeter().Scope[0]));
    EXPECT_FALSE(isFlat(form.levelMeter().Scope[1]));
}

TEST_F(LevelMeterTest, ALeftOnlySignalMovesOnlyTheLeftMeterAndScope) {
    chooseTestDevice();
    SignalPlayer player(Signal::tone(1.5, 30000, 0));
    bool rightStayedStill = true;
    bool leftMoved = pumpUntil(
        [&] {
            rightStayedStill = rightStayedStill && right() == 0 && !traceMoves(form.levelMeter().Scope[1]);
            return left() >= 90 && traceMoves(form.levelMeter().Scope[0]);
        },
        5s);
    EXPECT_TRUE(leftMoved) << left();
    EXPECT_TRUE(rightStayedStill);
}

TEST_F(LevelMeterTest, APeakOf326ShowsZero) {
    chooseTestDevice();
    SignalPlayer player(Signal::square(1.5, 326, 326));
    bool metersStayedAtZero = true;
    bool arrived = pumpUntil(
        [&] {
            metersStayedAtZero = metersStayedAtZero && left() == 0 && right() == 0;
            return form.levelMeter().peakLeft >= 320 && form.levelMeter().peakRight >= 320;
        },
        5s);
    EXPECT_TRUE(arrived) << "the signal did not reach the meter";
    EXPECT_TRUE(metersStayedAtZero);
    pumpFor(100ms);
    EXPECT_EQ(left(), 0);
}

TEST_F(LevelMeterTest, ChoosingAnotherCardRestartsTheMeterOnIt) {
    ScriptedAudioSystem system;
    system.cards = {ScriptedCard("First"), ScriptedCard("Second")};
    for (ScriptedCard& c : system.cards) c.captureFrom = kTestDeviceName;
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    ASSERT_EQ(system.waveOpens, 1);
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    EXPECT_EQ(system.waveOpens, 2);
    ASSERT_NE(form.levelMeter().hWaveIn, nullptr);
    SignalPlayer player(Signal::square(1.5, 32767, 32767));
    EXPECT_TRUE(pumpUntil([&] { return left() == 100 && right() == 100; }, 5s));
}

TEST_F(LevelMeterTest, ABusySecondCardStopsTheMeters) {
    ScriptedAudioSystem system;
    system.cards = {ScriptedCard("First"), ScriptedCard("Busy")};
    system.cards[0].captureFrom = kTestDeviceName;
    system.cards[1].captureFrom = kTestDeviceName;
    system.cards[1].mixerBusy = true;
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    pumpFor(200ms);
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "A hangkártya használatban van!");
    EXPECT_EQ(form.levelMeter().hWaveIn, nullptr);
    EXPECT_FALSE(form.levelMeter().xt->Enabled());
    const QImage leftPicture = form.levelMeter().Scope[0]->canvas().copy();
    SignalPlayer player(Signal::square(1.0, 32767, 32767));
    pumpFor(1200ms);
    EXPECT_EQ(left(), 0) << "the meters stand still";
    EXPECT_EQ(form.levelMeter().Scope[0]->canvas(), leftPicture);
}

// The meter takes the card's buffers (43 a second) on a tick of its own: ten
// times a second on the screen, about four buffers a tick; hidden in the tray
// or minimised every 300 ms, without painting the scope, while its meter
// still takes the sound. Back on the screen the scope moves again.
TEST_F(LevelMeterTest, TheMeterTicksTenTimesASecondOnTheScreenAndHiddenSeldomWithoutPaintingTheScope) {
    chooseTestDevice();
    EventCounter scopePaintEvents(form.levelMeter().Scope[0], QEvent::Paint);
    int& scopePaints = scopePaintEvents.count;
    // Counted by the meter's own ticks, not over a fixed time: the time a
    // number of ticks takes says how often it ticks (a busy machine only
    // makes ticks later), the buffers a tick takes say it takes the card's.
    struct Counts {
        std::uint64_t ticks, buffers;
        double seconds;
    };
    const auto countTicks = [&](std::uint64_t ticks) {
        const LevelMeterPanel& audio = form.levelMeter();
        const std::uint64_t next = audio.meterTicks + 1;
        pumpUntil([&] { return audio.meterTicks >= next; }, 5s);  // from a tick on
        const Counts before{audio.meterTicks, audio.buffersTaken, 0};
        QElapsedTimer clock;
        clock.start();
        pumpUntil([&] { return audio.meterTicks >= before.ticks + ticks; }, 20s);
        return Counts{audio.meterTicks - before.ticks, audio.buffersTaken - before.buffers, clock.elapsed() / 1000.0};
    };
    form.show();
    EXPECT_EQ(form.levelMeter().tickMs(), 100);
    SignalPlayer player(Signal::tone(8.0, 16000, 16000));
    ASSERT_TRUE(pumpUntil([&] { return left() > 30; }, 3s)) << "the tone does not reach the meter";
    scopePaints = 0;
    const Counts shown = countTicks(15);
    ASSERT_EQ(shown.ticks, 15u) << "the meter does not tick";
    EXPECT_GE(shown.seconds, 1.3) << "the meter ticks more often than ten times a second";
    EXPECT_GE(shown.buffers, 3 * shown.ticks) << "the meter does not take the card's buffers (about four a tick)";
    EXPECT_GT(scopePaints, 8) << "the scope moves with the tone";

    EXPECT_EQ(CaptureHub::forDevice(kTestDeviceName)->pace(), CapturePace::Lively) << "the meter on the screen";
    form.hide();
    EXPECT_EQ(form.levelMeter().tickMs(), 300);
    EXPECT_EQ(CaptureHub::forDevice(kTestDeviceName)->pace(), CapturePace::Relaxed) << "nobody sees the meter";
    countTicks(1);
    scopePaints = 0;
    const Counts hidden = countTicks(6);
    EXPECT_EQ(scopePaints, 0) << "a hidden window's scope was painted";
    ASSERT_EQ(hidden.ticks, 6u) << "the hidden meter does not tick";
    EXPECT_GE(hidden.seconds, 1.5) << "a hidden meter ticks as often as a shown one";
    EXPECT_GE(hidden.buffers, 8 * hidden.ticks) << "the hidden meter does not take the buffers (about thirteen a tick)";
    EXPECT_GT(left(), 30) << "the hidden meter still takes the sound";

    form.show();
    EXPECT_EQ(form.levelMeter().tickMs(), 100);
    EXPECT_EQ(CaptureHub::forDevice(kTestDeviceName)->pace(), CapturePace::Lively);
    EXPECT_TRUE(pumpUntil([&] { return scopePaints > 4; }, 2s)) << "the scope does not move again";
    form.showMinimized();
    EXPECT_EQ(form.levelMeter().tickMs(), 300);
    form.showNormal();
    EXPECT_EQ(form.levelMeter().tickMs(), 100);
    form.hide();
}

// The window wakes once for its timers: the clock's second comes in the
// same wake-up of the window's thread as one of the meter's ticks (both on the
// tenths of a second), so the window is painted once for the meters, the
// scopes and the clock.
TEST_F(LevelMeterTest, TheClocksSecondComesInTheWakeUpOfAMeterTick) {
    chooseTestDevice();
    form.show();
    // The window's thread is about to sleep: one wake-up ends.
    std::uint64_t wakeUp = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &form,
                     [&] { ++wakeUp; });
    std::set<std::uint64_t> tickWakeUps;
    std::vector<std::uint64_t> secondWakeUps;
    form.levelMeter().xt->Timer = [&] {
        tickWakeUps.insert(wakeUp);
        form.levelMeter().tick();
    };
    QObject::connect(StationDriver(form.station()).clockTimer(), &QTimer::timeout, &form, [&] { secondWakeUps.push_back(wakeUp); });
    // A real event loop, which sleeps between its wake-ups.
    const auto runFor = [](std::chrono::milliseconds time) {
        QEventLoop loop;
        QTimer::singleShot(time, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(2500ms);  // the timers settle on their boundaries
    tickWakeUps.clear();
    secondWakeUps.clear();
    runFor(6500ms);
    ASSERT_GE(secondWakeUps.size(), 6u);
    ASSERT_GE(tickWakeUps.size(), 50u);
    // A second the window spent busy elsewhere (or the machine did) may come
    // apart; two in three must share their wake-up (apart by design, none
    // would: a meter tick falls on a second only by chance, one in ten).
    const auto together = std::count_if(secondWakeUps.begin(), secondWakeUps.end(),
                                        [&](std::uint64_t w) { return tickWakeUps.count(w) > 0; });
    EXPECT_GE(static_cast<std::size_t>(together) * 3, secondWakeUps.size() * 2)
        << "the clock's seconds woke the window apart from the meter's ticks";
}

TEST_F(LevelMeterTest, TheExitReleasesMixerWaveInputAndTimer) {
    chooseTestDevice();
    std::weak_ptr<Xtimer> timer = form.levelMeter().xt;
    form.soundCards().release();  // the exit's audio steps
    form.levelMeter().release();
    EXPECT_EQ(form.soundCards().hMixer, nullptr);
    EXPECT_EQ(form.levelMeter().hWaveIn, nullptr);
    EXPECT_TRUE(timer.expired()) << "nothing holds the periodic timer any more";
    EXPECT_FALSE(CaptureHub::forDevice(kTestDeviceName)->running()) << "the capture stream is closed";
}

// ---- the arithmetic, on fixed buffers ---------------------------------------------

class ScopeDrawingTest : public WithApplication, public ::testing::Test {
protected:
    Form1 form;
    std::array<std::int16_t, 2048> frames{};
    void fill(std::int16_t leftValue, std::int16_t rightValue) {
        for (std::size_t i = 0; i < 1024; ++i) {
            frames[2 * i] = leftValue;
            frames[2 * i + 1] = rightValue;
        }
    }
};

TEST_F(ScopeDrawingTest, SamplesAreScaledBy1500AroundTheMiddleRowPositiveDownwards) {
    fill(15000, -15000);  // 15000 div 1500 = 10 pixels
    form.levelMeter().drawScope(frames.data());
    const QImage& l = form.levelMeter().Scope[0]->canvas();
    const QImage& r = form.levelMeter().Scope[1]->canvas();
    // 34 pixels inside the border: the middle row is 17
    EXPECT_EQ(l.pixel(60, 27), kOrange);
    EXPECT_EQ(l.pixel(60, 17), kBlack);
    EXPECT_EQ(r.pixel(60, 7), kOrange);
    EXPECT_EQ(r.pixel(60, 17), kBlack);
    // The first segment runs from the middle of the left edge to the first point.
    EXPECT_EQ(l.pixel(0, 22), kOrange);
    EXPECT_EQ(form.levelMeter().peakLeft, 15000);
    EXPECT_EQ(form.levelMeter().peakRight, 15000);
}

TEST_F(ScopeDrawingTest, OnlyEveryFifteenthFrameIsAPointAndEightFramesMakeAPixel) {
    fill(0, 0);
    // A spike at frame 30 (a point: x = 3) and one at frame 31 (not a point).
    frames[2 * 30] = 14999;   // 9 pixels below the middle
    frames[2 * 31 + 1] = -32768;
    form.levelMeter().drawScope(frames.data());
    const QImage& l = form.levelMeter().Scope[0]->canvas();
    EXPECT_EQ(l.pixel(3, 26), kOrange);
    EXPECT_EQ(l.pixel(3, 27), kBlack);
    EXPECT_TRUE(isFlat(form.levelMeter().Scope[1])) << "frame 31 is not a point of the trace";
    EXPECT_EQ(form.levelMeter().peakRight, 32768) << "but every frame counts for the peak";
}

TEST_F(ScopeDrawingTest, ANewBufferClearsTheBoxFirst) {
    fill(30000, 30000);
    form.levelMeter().drawScope(frames.data());
    fill(0, 0);
    form.levelMeter().drawScope(frames.data());
    EXPECT_TRUE(isFlat(form.levelMeter().Scope[0]));
    EXPECT_TRUE(isFlat(form.levelMeter().Scope[1]));
}

TEST(MeterLevel, PeaksAreScaledBy32678AndRoundedDown) {
    const std::pair<std::int32_t, int> cases[] = {{0, 0},       {326, 0},     {327, 1},    {16338, 49},
                                                  {16339, 50},  {32677, 99},  {32678, 100}, {32767, 100},
                                                  {32768, 100}};
    for (auto [peak, level] : cases) EXPECT_EQ(meterLevel(peak), level) << "peak " << peak;
}

// Buffers done at once, as one tick of the meter takes them: the first
// loud (at a point of its trace), the others quiet.
TEST_F(ScopeDrawingTest, ATickShowsTheHighestPeakOfItsBuffersAndTheTraceOfTheLast) {
    LevelMeterPanel& audio = form.levelMeter();
    const std::pair<std::int16_t, std::int16_t> peaks[] = {{30000, -400}, {900, 20000}, {600, 600}, {300, -300}};
    for (std::size_t b = 0; b < std::size(peaks); ++b) {
        WaveBuffer& buffer = audio.waveBuffers[b];
        auto* samples = reinterpret_cast<std::int16_t*>(buffer.samples.data());
        for (int i = 0; i < kFramesPerBuffer; ++i) {
            samples[2 * i] = i == (b == 0 ? 30 : 500) ? peaks[b].first : 0;
            samples[2 * i + 1] = i == 700 ? peaks[b].second : 0;
        }
        buffer.header.dwUser = 1;
        buffer.header.dwFlags = olvo::audio::WHDR_DONE;
    }
    audio.nextBuffer = 0;
    form.levelMeter().tick();
    EXPECT_EQ(audio.nextBuffer, 4) << "all four buffers taken";
    EXPECT_EQ(form.levelMeter().LEDMeter1[0]->level(), meterLevel(30000)) << "the first buffer's peak was lost";
    EXPECT_EQ(form.levelMeter().LEDMeter1[1]->level(), meterLevel(20000)) << "the second buffer's peak was lost";
    // Frame 30 is a point of the first buffer's trace; 500 and 700 are no
    // points: the last buffer's trace is flat.
    EXPECT_TRUE(isFlat(form.levelMeter().Scope[0])) << "the scope does not show the last buffer";
    form.levelMeter().tick();
    EXPECT_EQ(form.levelMeter().LEDMeter1[0]->level(), meterLevel(30000)) << "a tick without buffers repeats the meters";
}

TEST_F(ScopeDrawingTest, ATickWithoutACompletedBufferRepeatsTheMetersAndLeavesTheScopes) {
    form.levelMeter().peakLeft = 16339;
    form.levelMeter().peakRight = 32768;
    const QImage before = form.levelMeter().Scope[0]->canvas().copy();
    form.levelMeter().tick();
    EXPECT_EQ(form.levelMeter().LEDMeter1[0]->level(), 50);
    EXPECT_EQ(form.levelMeter().LEDMeter1[1]->level(), 100);
    form.levelMeter().tick();
    EXPECT_EQ(form.levelMeter().LEDMeter1[0]->level(), 50);
    EXPECT_EQ(form.levelMeter().Scope[0]->canvas(), before);
}

}  // namespace
