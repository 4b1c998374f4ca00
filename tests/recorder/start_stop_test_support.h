#pragma once
// Shared set-up of the start/stop, monitor and clock logic tests: a window
// with its station, one sound card, an open log and a scripted encoder, on
// the fake clock with scripted dialogs.

#include "recorder/core/station.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/main_window.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/recorder/audio_scripted_system.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/scripted_encoder.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <vector>

namespace olvo::test {

using namespace olvo::recorder;

enum class Mode { Now, Once, Daily };

inline QStringList logLines(const Form1& form) {
    QStringList lines = form.station().logWindowText().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

// How many lines contain `part`.
inline int count(const QStringList& lines, const QString& part) {
    int n = 0;
    for (const QString& line : lines) n += line.contains(part) ? 1 : 0;
    return n;
}

// The eight controls that a pending or running recording locks.
inline std::vector<QWidget*> scheduleControls(const Form1& form) {
    return {form.soundCards().cboAudioSource, form.soundCards().cboInput, form.schedule().txtStartTime, form.schedule().txtEnd,
            form.schedule().txtDuration,    form.schedule().optMost,  form.schedule().opt1X,        form.schedule().optNapi};
}

inline const QDate kMonday(2024, 1, 15);

class RecordingControlTest : public WithApplication, public ::testing::Test {
protected:
    RecordingControlTest() {
        encoder::setEncoderFactory([this] {
            if (encodingLibrariesMissing) throw encoder::EncoderError(encoder::kComponentMissing, "scripted");
            auto made = std::make_unique<encoder::ScriptedEncoder>();
            if (!startFailures.empty()) {
                made->startResults = {startFailures.front()};
                startFailures.pop_front();
            }
            encoders.push_back(made.get());
            return made;
        });
        olvo::platform::setProgramEnding([this] { ++programEnds; });
        StationDriver(form.station()).settings().channelName = QStringLiteral("Teszt Rádió");
        StationDriver(form.station()).settings().channelShortName = QStringLiteral("teszt");
        StationDriver(form.station()).setCaption(StationDriver(form.station()).settings().channelName);
        StationDriver(form.station()).settings().mediaDir = QString::fromStdString((folder / "Media").string());
        std::filesystem::create_directory(folder / "Media");
        StationDriver(form.station()).settings().encVideo = QString::fromStdString(folder.str("video.wmv"));
        StationDriver(form.station()).stateFileName() = QString::fromStdString(folder.str("teszt.ini"));
        audio.cards = {testCard()};
        form.soundCards().connectControls();
        form.soundCards().fillSoundCards();
        StationDriver(form.station()).dateStamp() = QStringLiteral("20240115");
        StationDriver(form.station()).openLog();
        StationDriver(form.station()).touchEncoder();  // as start-up does
    }
    ~RecordingControlTest() override {
        StationDriver(form.station()).closeLog();
        encoder::setEncoderFactory({});
        olvo::platform::setProgramEnding({});
    }

    encoder::ScriptedEncoder& encoder() { return static_cast<encoder::ScriptedEncoder&>(*StationDriver(form.station()).encoder()); }
    // Encoders made by recording starts (the first one is start-up's).
    std::size_t startsMade() const { return encoders.size() - 1; }

    // Sets the time of day; the clock label follows as the clock tick keeps it.
    void at(const QTime& time, const QDate& date = kMonday) {
        clock.set(QDateTime(date, time));
        StationDriver(form.station()).showClock();
    }
    void at(const char* time, const QDate& date = kMonday) { at(QTime::fromString(QString::fromUtf8(time), "HH:mm:ss"), date); }

    void schedule(Mode mode, const char* start, const char* length) {
        QPushButton* button = mode == Mode::Now ? form.schedule().optMost : mode == Mode::Once ? form.schedule().opt1X : form.schedule().optNapi;
        button->setChecked(true);
        form.schedule().txtStartTime->setText(QString::fromUtf8(start));
        form.schedule().txtDuration->setText(QString::fromUtf8(length));
        form.station().commitDuration();
    }

    // The operator's click; a Stop returns once the encoder has closed its file
    // (which it does on a thread of its own while the window goes on).
    void click() {
        form.schedule().startStopPressed();
        waitForStop();
    }
    void waitForStop() {
        ASSERT_TRUE(pumpUntil([this] { return !form.station().stopping(); }, std::chrono::seconds(10)));
    }
    void tick() { StationDriver(form.station()).monitorTick(); }
    QString caption() const { return form.schedule().cmdStartEncode->text(); }

    std::string logFileText() const { return readFileBytes(StationDriver(form.station()).logFileName().toStdString()); }
    std::filesystem::path media(const std::string& name) const { return folder / "Media" / name; }

    // One sound card with a recording destination and two inputs (the second
    // chosen), so that the level lists have their controls selected; its wave
    // input cannot be opened.
    static ScriptedCard testCard() {
        ScriptedCard card{"Teszt kártya"};
        MixerScript& m = *card.mixer;
        ScriptedDestination playback{{"Master Volume", {m.volume("Volume", 40000)}}, {}};
        ScriptedDestination recording{{"Recording Control", {m.selector("Select", 2, 0)}}, {}};
        recording.sources.push_back({"Line In", {m.volume("Volume", 1000)}});
        recording.sources.push_back({"Microphone", {m.volume("Volume", 2000)}});
        m.destinations = {playback, recording};
        return card;
    }

    ProgramFolder folder;
    ScriptedAudioSystem audio;
    FakeClock clock{QDateTime(kMonday, QTime(9, 0, 0))};
    ScriptedDialogs dialogs;
    Form1 form;
    std::deque<encoder::HResult> startFailures;  // the coming recording starts fail with these
    std::vector<encoder::ScriptedEncoder*> encoders;
    bool encodingLibrariesMissing = false;  // no encoder can be made
    int programEnds = 0;
};

}  // namespace olvo::test
