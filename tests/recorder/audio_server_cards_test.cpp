// The sound server's sources as the window's cards, on the real test server
// with null sinks of their own: the saved card is found again by name, the
// level slider leaves alone what it did not set, and a card that goes away in
// the middle of a recording is brought back while the real encoder records
// it: the file keeps the clock's timeline, the log and the status tell the
// operator, and the meter comes back by itself.
#include "platform/audio/capture_hub.h"
#include "recorder/core/station.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/led_meter.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/main_window.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <QSlider>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;

namespace {

// Runs the whole window against a live sound server: null sinks serve as cards, SignalPlayer plays
// tones into them, and pactl sets and reads volumes from outside. startWith comes first in a test,
// as it writes the saved state and loads the window from it. The tests then look at the widgets,
// the log window, the server's volumes and, after a recording, the decoded file. pumpUntil keeps
// the window's events running while a test waits; with a condition that stays false it is a plain
// wait of fixed length.
constexpr double kPeak = 16000, kToneHz = 441;

// Cuts out the samples between two times in seconds at 44100 per second: 0.3 s is sample 13230.
// Both ends are clamped to the data, so a recording that is too short gives a shorter or empty
// slice. from must not be negative or greater than to.
std::vector<float> slice(const std::vector<float>& s, double from, double to) {
    auto at = [&](double seconds) {
        return static_cast<std::ptrdiff_t>(std::min<double>(seconds * 44100, static_cast<double>(s.size())));
    };
    return {s.begin() + at(from), s.begin() + at(to)};
}

// Volumes in the server's own units, where 65536 is 100 %. A channel stays at -1 when it was not
// found.
struct Volume {
    long left = -1, right = -1;
};

// Reads the raw number that follows each channel's label in pactl's answer; stol stops at the
// first character after the digits. The call blocks until pactl returns.
Volume sourceVolume(const std::string& source) {
    const std::string out = pactl({"get-source-volume", source}).out;
    const auto number = [&](const char* label) {
        const std::size_t at = out.find(label);
        return at == std::string::npos ? -1L : std::stol(out.substr(at + std::strlen(label)));
    };
    return {number("front-left: "), number("front-right: ")};
}

class ServerCardWindowTest : public WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(soundServerRuns());
        // Shortens the wait between attempts to reopen a lost card. The setting is static and
        // outlives the test, so TearDown sets 2000 ms again.
        audio::CaptureHub::setReopenInterval(500ms);
        // A request to end the program does nothing during the test, so it cannot take the test
        // process with it.
        olvo::platform::setProgramEnding([] {});
    }
    // The start-up of the window with this card saved as the last state.
    void startWith(const std::string& card) {
        // The files have to be written before Form_Load, which takes the saved card from them.
        writeStationFiles(folder.path(), {.card = card, .video = defaultVideo().string()});
        form.Form_Load();
        form.soundCards().connectControls();
        // The time label is empty until the first tick, so text in it shows that the window's
        // clock runs.
        ASSERT_TRUE(pumpUntil([this] { return !form.lblTime->text().isEmpty(); }, 3s)) << "the clock does not tick";
    }
    void TearDown() override {
        // A test that fails halfway can leave a recording running. TearDown comes before the
        // members are destroyed, so the encoder is stopped while the form and the sinks still
        // exist.
        if (StationDriver(form.station()).encoder() && StationDriver(form.station()).encoder()->runState() != encoder::RunState::Stopped) StationDriver(form.station()).encoder()->stop();
        olvo::platform::setProgramEnding({});
        audio::CaptureHub::setReopenInterval(2000ms);
    }
    bool logHas(const QString& part) const { return form.station().logWindowText().contains(part); }
    // The louder of the two channels.
    int meter() const { return std::max(form.levelMeter().LEDMeter1[0]->level(), form.levelMeter().LEDMeter1[1]->level()); }

    // The sinks are declared first, so they exist before the form and outlive it. The second card
    // lets the tests show that the right one was chosen by name and that the other is left alone.
    NullSink other{"olvo_other", "Olvo_other"};
    NullSink sink{"olvo_loss", "Olvo_loss"};
    ProgramFolder folder;
    ScriptedDialogs dialogs;
    Form1 form;
};

TEST_F(ServerCardWindowTest, TheSavedCardIsChosenAgainByNameAndItsMeterRuns) {
    startWith(sink.card());
    EXPECT_EQ(form.soundCards().cboAudioSource->currentText().toStdString(), sink.card());
    EXPECT_NE(form.soundCards().cboAudioSource->findText(QString::fromStdString(other.card())), -1);
    ASSERT_NE(form.levelMeter().hWaveIn, nullptr);
    EXPECT_EQ(form.levelMeter().hWaveIn->deviceName(), sink.card());
    EXPECT_EQ(form.soundCards().cboInput->count(), 1) << "a source without ports is one input line";
    SignalPlayer player(Signal::tone(1.5, kPeak, kPeak, kToneHz), sink.name());
    EXPECT_TRUE(pumpUntil([this] { return meter() > 30; }, 3s)) << "the meter does not show the saved card";
}

// The volume and balance set in the desktop's sound settings stay while the
// window's clock refreshes the slider; moving the slider scales both channels
// of that card alone.
TEST_F(ServerCardWindowTest, TheLevelSliderLeavesTheDesktopsVolumeAloneAndScalesWhenMoved) {
    startWith(sink.card());
    // 98304 is 1.5 * 65536, above the slider's top, and the channels stand at 3 to 2. Writing the
    // slider's clamped value back would lose both.
    ASSERT_EQ(pactl({"set-source-volume", sink.source(), "98304", "65536"}).exitStatus, 0);
    ASSERT_EQ(pactl({"set-source-volume", other.source(), "40000", "40000"}).exitStatus, 0);
    pumpUntil([] { return false; }, 3s);  // the clock's refreshes
    EXPECT_EQ(form.soundCards().Slider1->value(), 65536) << "the slider shows the top of its range";
    Volume kept = sourceVolume(sink.source());
    EXPECT_EQ(kept.left, 98304) << "150 % was cut";
    EXPECT_EQ(kept.right, 65536) << "the balance was flattened";

    form.soundCards().Slider1->setValue(32768);
    pumpUntil([] { return false; }, 1500ms);
    Volume moved = sourceVolume(sink.source());
    EXPECT_NEAR(moved.left, 32768, 1);
    // The louder channel takes the slider's value and the other keeps its share: 65536 * 32768 /
    // 98304 = 21845. The tolerance of 1 allows for rounding.
    EXPECT_NEAR(moved.right, 21845, 1);
    Volume untouched = sourceVolume(other.source());
    EXPECT_EQ(untouched.left, 40000);
    EXPECT_EQ(untouched.right, 40000);
}

// The window never waits for the sound server: while the server is held still
// (as a hung server is) the clock ticks on, the level slider stays where the
// operator puts it and the window's events keep flowing. It froze for seconds
// at every tick before.
TEST_F(ServerCardWindowTest, AServerThatStopsAnsweringNeverHoldsTheWindow) {
    startWith(sink.card());
    ASSERT_GT(form.soundCards().List2->count(), 0) << "the card's level control";
    qint64 longest = 0;
    QElapsedTimer sinceLast;
    QTimer beat;
    beat.setInterval(10);
    // The timer is due every 10 ms, so a blocked event loop shows up as a long gap before the next
    // timeout. longest keeps the greatest gap in milliseconds.
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, sinceLast.restart()); });
    const int half = form.soundCards().Slider1->maximum() / 2;
    {
        // The server is held for the length of this block. Volumes are read after it, since pactl
        // needs an answer from the same server.
        FrozenServer frozen;
        ASSERT_TRUE(frozen.holds()) << "no test sound server to hold";
        const QString before = form.lblTime->text();
        // restart() needs a timer that has been started, so this comes before the first beat.
        sinceLast.start();
        beat.start();
        pumpUntil([] { return false; }, 1200ms);
        form.soundCards().Slider1->setValue(half);
        // Long enough for further clock ticks, whose refresh could put the old level back on the
        // slider.
        pumpUntil([] { return false; }, 2500ms);
        beat.stop();
        EXPECT_NE(form.lblTime->text(), before) << "the clock stood still";
        EXPECT_EQ(form.soundCards().Slider1->value(), half) << "the slider was put back";
    }
    EXPECT_LT(longest, 500) << "the window's events waited " << longest << " ms for the server";
    EXPECT_TRUE(pumpUntil([&] { return std::abs(form.soundCards().Slider1->value() - sourceVolume(sink.source()).left) <= 1; }, 8s))
        << "once the server answers, the slider shows the card's level";
}

TEST_F(ServerCardWindowTest, ARecordingKeepsItsTimelineAcrossTheLossAndTheLogAndMeterTellIt) {
    startWith(sink.card());
    ASSERT_EQ(form.soundCards().cboAudioSource->currentText().toStdString(), sink.card());
    const QString card = QString::fromStdString(sink.card());
    const QString lossLine = QStringLiteral("Hangkártya hiba: ") + card + QStringLiteral(" nem elérhető (a hangforrás megszűnt)");
    const QString returnLine = QStringLiteral("Hangkártya újra elérhető: ") + card;
    // An optional, so that the first player can be ended by reset() before the sink is loaded
    // again. Its 3.5 s must cover the wait for the meter and the first 2 s of the recording.
    std::optional<SignalPlayer> before(std::in_place, Signal::tone(3.5, kPeak, kPeak, kToneHz), sink.name());
    ASSERT_TRUE(pumpUntil([this] { return meter() > 30; }, 3s)) << "the tone does not reach the meter";
    form.schedule().optMost->click();
    form.schedule().txtDuration->setText(QStringLiteral("00:00:08"));
    // setText alone does not count as finished editing in Qt, so the new duration is committed by
    // hand.
    form.station().commitDuration();
    QElapsedTimer clock;
    form.schedule().cmdStartEncode->click();
    clock.start();
    ASSERT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Felvétel"; }, 2s));

    // Waits for the 2 s mark of the recording and not for 2 s from here: if 300 ms have passed,
    // 1700 remain. The return at 4.5 s is timed the same way.
    pumpUntil([] { return false; }, 2000ms - std::chrono::milliseconds(clock.elapsed()));
    sink.unload();
    ASSERT_TRUE(pumpUntil([&] { return logHas(lossLine); }, 3s)) << form.station().logWindowText().toStdString();
    EXPECT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Encoder hiba!"; }, 2s));
    EXPECT_TRUE(pumpUntil([this] { return meter() == 0; }, 1s)) << "the meter kept its last value";
    before.reset();

    pumpUntil([] { return false; }, 4500ms - std::chrono::milliseconds(clock.elapsed()));
    sink.load();
    ASSERT_TRUE(pumpUntil([&] { return logHas(returnLine); }, 3s)) << form.station().logWindowText().toStdString();
    // Started after 4.5 s at the earliest, the tone lasts to at least 8.5 s and so covers the end
    // of the recording.
    SignalPlayer after(Signal::tone(4.0, kPeak, kPeak, kToneHz), sink.name());
    EXPECT_TRUE(pumpUntil([this] { return meter() > 30; }, 3s)) << "the meter did not come back";
    EXPECT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Felvétel"; }, 2s));

    ASSERT_TRUE(pumpUntil([this] { return form.schedule().cmdStartEncode->text() == "&Start"; }, 8s))
        << form.station().logWindowText().toStdString();
    EXPECT_LT(clock.elapsed(), 8000 + 1500) << "the recording did not end on time";
    // The card is away for 2.5 s, time for about five attempts at 500 ms, yet the loss and the
    // return are logged once.
    EXPECT_EQ(form.station().logWindowText().count(lossLine), 1);
    EXPECT_EQ(form.station().logWindowText().count(returnLine), 1);

    const DecodedRecording decoded = decodeRecording(StationDriver(form.station()).encoder()->file().localFileName());
    ASSERT_EQ(decoded.error, "");
    // The gap is kept as silence. If it were cut out, about 5.5 s would be left.
    EXPECT_NEAR(decoded.audioSeconds(), 8.0, 0.2);
    // The RMS of a sine is its peak divided by the square root of 2: 16000 / 32768 / 1.414 is
    // about 0.345.
    const double toneRms = kPeak / 32768.0 / std::sqrt(2.0);
    // The level of each quarter second, for the messages.
    std::ostringstream profile;
    for (double t = 0; t < 8; t += 0.25) profile << t << "s:" << rmsLevel(slice(decoded.left, t, t + 0.25)) << " ";
    EXPECT_NEAR(rmsLevel(slice(decoded.left, 0.3, 1.6)), toneRms, toneRms * 0.15) << "before the loss; " << profile.str();
    // A wrong sample rate would pass the level checks but shift the pitch: 48000 Hz data taken as
    // 44100 would turn 441 Hz into about 405.
    EXPECT_NEAR(toneFrequency(slice(decoded.left, 0.3, 0.95), 44100), kToneHz, 5);
    // The slice lies well inside the gap from 2.0 to 4.5 s, leaving room for delays at both edges.
    EXPECT_LT(rmsLevel(slice(decoded.left, 2.6, 4.2)), 0.001) << "the gap is silence; " << profile.str();
    EXPECT_NEAR(rmsLevel(slice(decoded.left, 6.6, 7.8)), toneRms, toneRms * 0.15) << "after the return; " << profile.str();
    EXPECT_NEAR(toneFrequency(slice(decoded.right, 7.0, 7.8), 44100), kToneHz, 5);
}

}  // namespace
