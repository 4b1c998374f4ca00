// A station with no window at all: Qt Core's application, the fake clock, the
// scripted encoder, and one recording of the test sound server with the real
// encoder. The station's own timers drive it; the log lines are the ones the
// window shows.
#include "recorder/core/station.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_driver.h"
#include "recorder/core/texts.h"
#include "platform/encoder/encoding_profile.h"
#include "platform/encoder/recorded_sound.h"
#include "platform/services/program_folder.h"
#include "platform/text/code_page.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/platform/timed_player.h"
#include "tests/support/case_names.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_clock.h"
#include "tests/support/process.h"
#include "tests/support/recording_files.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/scripted_encoder.h"
#include "tests/support/small_disk.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include <unistd.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;
using encoder::RunState;
using encoder::WallTime;

namespace {

// Start, or Stop once armed: what the window sends for its Start/Stop button
// (it has asked the operator before a Stop).
std::optional<Refusal> press(Station& station) { return station.scheduleArmed() ? station.stop() : station.start(); }

void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

QStringList logLines(const Station& station) {
    QStringList lines = station.logWindowText().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

// The messages that reach a log category, while it lives.
class CategoryMessages {
public:
    explicit CategoryMessages(const char* category) : category_(category) {
        current() = this;
        previous_ = qInstallMessageHandler(&CategoryMessages::handle);
    }
    ~CategoryMessages() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QStringList messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    static CategoryMessages*& current() {
        static CategoryMessages* instance = nullptr;
        return instance;
    }
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        CategoryMessages* self = current();
        if (!self || !context.category || self->category_ != context.category) return;
        std::lock_guard lock(self->mutex_);
        self->messages_ << message;
    }
    std::string category_;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex mutex_;
    QStringList messages_;
};

const QDate kMonday(2024, 1, 15);

// A station folder with its settings (an existing background video and
// player, so start-up asks nothing) and the station started up in it.
class StationTest : public ::testing::Test {
protected:
    StationTest() {
        coreApplication();
        platform::setProgramFolder(folder.path());
        writeFileBytes(folder / "bg.wmv", "");
        writeFileBytes(folder / "olvo.ini", text::toAnsi("Teszt Rádió\r\nteszt\r\n" + (folder / "bg.wmv").string() +
                                                         "\r\n/bin/sh\r\n1\r\n" + (folder / "Media").string() + "\r\n"));
        encoder::setEncoderFactory([this] {
            auto made = std::make_unique<encoder::ScriptedEncoder>();
            encoders.push_back(made.get());
            return made;
        });
        olvo::platform::setProgramEnding([this] { ++programEnds; });
    }
    ~StationTest() override {
        StationDriver(station).closeLog();
        encoder::setEncoderFactory({});
        olvo::platform::setProgramEnding({});
        platform::setProgramFolder({});
    }

    void SetUp() override {
        ASSERT_TRUE(station.startUp());
        station.setSoundCard(QStringLiteral("Teszt kártya"));
    }

    encoder::ScriptedEncoder& encoder() { return static_cast<encoder::ScriptedEncoder&>(*StationDriver(station).encoder()); }

    void at(const char* time) {
        clock.set(QDateTime(kMonday, QTime::fromString(QString::fromUtf8(time), QStringLiteral("HH:mm:ss"))));
        StationDriver(station).showClock();
    }

    void schedule(StartMode mode, const char* start, const char* length) {
        station.setStartMode(mode);
        station.setScheduleText(ScheduleField::Start, QString::fromUtf8(start));
        station.setScheduleText(ScheduleField::Duration, QString::fromUtf8(length));
        station.commitStartTime();
        station.commitDuration();
    }

    QString media(const char* name) const { return QString::fromStdString((folder / "Media" / name).string()); }

    // Lines logged since the start header and the last-state line.
    QStringList linesAfterStartUp() const { return logLines(station).mid(3); }

    TempDir folder;
    FakeClock clock{QDateTime(kMonday, QTime(9, 0, 0))};
    ScriptedDialogs dialogs;
    std::vector<encoder::ScriptedEncoder*> encoders;
    int programEnds = 0;
    Station station{folder.path()};
};

TEST_F(StationTest, StartsUpFromItsFolderWithTheWindowsFirstLines) {
    EXPECT_EQ(station.caption(), "Teszt Rádió");
    EXPECT_EQ(StationDriver(station).stateFileName().toStdString(), (folder / "teszt.ini").string());
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"), "\r\n\r\n00:00:00\r\n00:00:00\r\n00:00:00\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Media"));
    const QStringList lines = logLines(station);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "2024.01.15.-09:00:00: ");
    EXPECT_EQ(lines[2], "09:00:00: Utolsó állapot beolvasása: teszt.ini");
    const std::string logFile = readFileBytes(folder / "Log/teszt-20240115.log");
    EXPECT_TRUE(logFile.ends_with(text::toAnsi("2024.01.15.-09:00:00: Utolsó állapot beolvasása: teszt.ini\r\n")))
        << logFile;
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(StationDriver(station).clockTimer()->isActive()) << "the clock ticks for the whole run";
    EXPECT_FALSE(StationDriver(station).monitorOn());
}

TEST_F(StationTest, NowModeRecordsForItsLengthAndEndsOnItsOwnMonitor) {
    at("14:05:09");
    schedule(StartMode::Now, "00:00:00", "00:00:05");
    QList<bool> armed;
    QObject::connect(&station, &Station::armedChanged, [&armed](bool on) { armed << on; });

    (void)press(station);
    ASSERT_EQ(encoders.size(), 2u) << "start-up's encoder and the recording's";
    EXPECT_EQ(encoder().startedNames,
              std::vector<std::string>{media("teszt-20240115-140509-000005-R64.wmv").toStdString()});
    EXPECT_EQ(encoder().file().recordLength(), 5000);
    EXPECT_EQ(station.startTime(), "14:05:09") << "now mode starts at the clock as shown";
    EXPECT_TRUE(station.scheduleArmed());
    EXPECT_TRUE(station.scheduleLocked());
    EXPECT_TRUE(StationDriver(station).monitorOn());
    EXPECT_EQ(linesAfterStartUp(),
              (QStringList{"14:05:09: Encoder indítása - MOST",
                           "14:05:09: Csatorna: teszt; Hangrögzítő eszköz: Teszt kártya; Kezdés: 14:05:09; "
                           "Vége: 14:05:14; Hossz: 00:00:05."}));

    // The station's own 300 ms monitor notices the end.
    pumpFor(400ms);
    EXPECT_TRUE(station.scheduleArmed());
    at("14:05:14");
    encoder().state = RunState::Stopped;
    ASSERT_TRUE(pumpUntil([this] { return !station.scheduleArmed(); }, 2s));
    EXPECT_EQ(logLines(station).back(),
              "14:05:14: Kódolás befejezve. Fájl neve: " + media("teszt-20240115-140509-000005-R64.wmv"));
    EXPECT_FALSE(StationDriver(station).monitorOn());
    EXPECT_FALSE(station.scheduleLocked());
    EXPECT_EQ(armed, (QList<bool>{true, true, false}));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StationTest, OnceModeWaitsStartsAtItsSecondAndDisarmsAfterTheRecording) {
    at("09:59:58");
    schedule(StartMode::Once, "10:00:00", "00:00:03");
    (void)press(station);
    ASSERT_TRUE(pumpUntil([this] { return station.logWindowText().contains(texts::kWaitingForStart); }, 1s));
    pumpFor(700ms);
    EXPECT_EQ(encoders.size(), 1u) << "nothing started before its second";

    at("10:00:00");
    ASSERT_TRUE(pumpUntil([this] { return encoders.size() == 2u; }, 1s));
    EXPECT_EQ(encoder().startedNames,
              std::vector<std::string>{media("teszt-20240115-100000-000003-R64.wmv").toStdString()});
    writeFileBytes(encoder().file().localFileName(), "recorded");
    at("10:00:03");
    encoder().state = RunState::Stopped;
    ASSERT_TRUE(pumpUntil([this] { return !station.scheduleArmed(); }, 2s));

    EXPECT_EQ(linesAfterStartUp(),
              (QStringList{"09:59:58: Csatorna: teszt; Hangrögzítő eszköz: Teszt kártya; Kezdés: 10:00:00; "
                           "Vége: 10:00:03; Hossz: 00:00:03.",
                           "09:59:58: Várakozás indításra.... ", "2024.01.15.-10:00:00: Encoder indítása - 1X",
                           "10:00:03: Kódolás befejezve. Fájl neve: " + media("teszt-20240115-100000-000003-R64.wmv")}));
    EXPECT_FALSE(StationDriver(station).recordingInTrouble()) << "the file is there";
    EXPECT_EQ(encoders.size(), 2u) << "once is once";
}

// Stepped tick by tick: the start comes in the very second of its time (not
// a second early, once in that second), its line with the date in front in
// the window and the file alike.
TEST_F(StationTest, OnceModeStartsInTheSecondOfTheStartTimeWithTheDateInFront) {
    at("09:00:00");
    schedule(StartMode::Once, "10:00:00", "01:00:00");
    ASSERT_FALSE(station.start());
    StationDriver driver(station);
    for (const char* time : {"09:00:00", "09:59:59"}) {
        at(time);
        driver.monitorTick();
        driver.monitorTick();
    }
    EXPECT_EQ(encoders.size(), 1u) << "only start-up's encoder";

    clock.set(QDateTime(kMonday, QTime(10, 0, 0, 200)));
    driver.monitorTick();
    ASSERT_EQ(encoders.size(), 2u);
    EXPECT_EQ(encoder().startedNames,
              std::vector<std::string>{media("teszt-20240115-100000-010000-R64.wmv").toStdString()});
    EXPECT_FALSE(driver.startArmed());
    clock.set(QDateTime(kMonday, QTime(10, 0, 0, 500)));
    driver.monitorTick();
    EXPECT_EQ(encoders.size(), 2u) << "one start in that second";

    const QString startLine = QStringLiteral("2024.01.15.-10:00:00: Encoder indítása - 1X");
    EXPECT_EQ(logLines(station).back(), startLine);
    EXPECT_NE(readFileBytes(driver.logFileName().toStdString()).find(text::toAnsi(startLine.toStdString() + "\r\n")),
              std::string::npos);
}

// A daily recording that ran to its end is no failure: nothing said, no red status.
TEST_F(StationTest, ARecordingThatEndsAsPlannedLogsNoFailure) {
    at("07:00:00");
    schedule(StartMode::Daily, "08:00:00", "01:00:00");
    ASSERT_FALSE(station.start());
    StationDriver driver(station);
    at("08:00:01");
    driver.monitorTick();
    ASSERT_EQ(encoders.size(), 2u);
    at("09:00:01");
    encoder().state = RunState::Stopped;
    driver.monitorTick();
    for (const QString& line : logLines(station)) EXPECT_FALSE(line.contains(QStringLiteral("Kódolási hiba!"))) << line.toStdString();
    EXPECT_FALSE(driver.recordingInTrouble());
}

// The profile every recording is made with is one the encoder carries out.
TEST(EncodingProfileResource, IsAProfileTheEncoderCarriesOut) {
    const std::string xml = encodingProfileResource().toStdString();
    EXPECT_NE(xml.find("name=\"Adaptív átviteli sebességű hang (CBR) / Adaptív átviteli sebességű videó (CBR)\""),
              std::string::npos);
    const encoder::EncodingProfile p = encoder::parseEncodingProfile(xml);
    EXPECT_EQ(p.audio.formatTag, 353);
    EXPECT_EQ(p.audio.channels, 2);
    EXPECT_EQ(p.audio.sampleRate, 44100);
    EXPECT_EQ(p.audio.bitrate, 64040);
    ASSERT_TRUE(p.video);
    EXPECT_EQ(p.video->bitrate, 12000);
    EXPECT_EQ(p.video->frameTime, 10'000'000);
    EXPECT_EQ(p.video->keyFrameSpacing, 10'000'000);
    EXPECT_EQ(p.video->fourcc, "WMV3");
    EXPECT_EQ(p.video->width, 0);
}

// Both timers through a daily start: the clock's call three seconds before
// asks nothing, the monitor starts once, and the station stays armed for the
// next day.
TEST_F(StationTest, DailyModeStartsOnceADayAndStaysArmed) {
    at("07:59:50");
    schedule(StartMode::Daily, "08:00:00", "00:00:05");
    (void)press(station);
    QDateTime now(kMonday, QTime(7, 59, 50));
    for (int ms = 0; ms < 20'000; ms += 100, now = now.addMSecs(100)) {
        clock.set(now);
        if (ms == 12'000) encoder().state = RunState::Stopped;  // the 5 s recording ended by itself
        if (ms % 300 == 0) StationDriver(station).monitorTick();
        if (ms % 1000 == 0) StationDriver(station).clockTick();
    }
    EXPECT_EQ(encoders.size(), 2u);
    EXPECT_EQ(linesAfterStartUp(),
              (QStringList{"07:59:50: Csatorna: teszt;", " Hangrögzítő eszköz: Teszt kártya;",
                           " Kezdés: 08:00:00; Vége: 08:00:05; Hossz: 00:00:05.", "07:59:50: Várakozás indításra.... ",
                           "2024.01.15.-08:00:01: Encoder indítása - NAPI",
                           "08:00:02: Kódolás befejezve. Fájl neve: " + media("teszt-20240115-080000-000005-R64.wmv"),
                           "08:00:02: Várakozás indításra.... "}));
    EXPECT_TRUE(station.scheduleArmed());
    EXPECT_TRUE(StationDriver(station).monitorOn());
    EXPECT_TRUE(dialogs.shown.empty());
}

// A broken encoder makes every tick fail; the cause reaches the encoder's log
// category once, not three times a second, and again when it changes or comes
// back after a good tick.
TEST_F(StationTest, AFailingTickIsLoggedOncePerCause) {
    at("14:05:09");
    schedule(StartMode::Now, "00:00:00", "00:10:00");
    (void)press(station);
    CategoryMessages messages("olvo.encoder");
    const auto ticks = [this](int n) {
        for (int i = 0; i < n; ++i) {
            StationDriver(station).monitorTick();
            StationDriver(station).clockTick();
        }
    };
    encoder().runStateFailure = encoder::kFail;
    ticks(10);
    ASSERT_EQ(messages.messages().size(), 2) << messages.messages().join('\n').toStdString();
    EXPECT_TRUE(messages.messages()[0].startsWith("Monitor tick skipped: 0x80004005"));
    EXPECT_TRUE(messages.messages()[1].startsWith("Clock tick skipped: 0x80004005"));

    encoder().runStateFailure = encoder::kUnexpected;
    ticks(10);
    EXPECT_EQ(messages.messages().size(), 4) << "a new cause is logged";

    encoder().runStateFailure.reset();
    ticks(1);
    encoder().runStateFailure = encoder::kUnexpected;
    ticks(10);
    EXPECT_EQ(messages.messages().size(), 6) << "the same cause after a good tick is logged again";
    EXPECT_EQ(programEnds, 0);
}

// The encoder takes its time to close the file (the trailer, the disk sync):
// meanwhile the event loop turns, a second click is not taken, and the Stop's
// lines come once the file is closed.
TEST_F(StationTest, AStopDoesNotHoldTheEventLoopWhileTheEncoderFinishes) {
    at("14:05:09");
    schedule(StartMode::Now, "00:00:00", "01:00:00");
    (void)press(station);
    encoder().stopTime = 800ms;
    // Told by the encoder and the loop themselves, not by the clock, so a
    // busy machine does not fail it: the turns of the loop while the Stop
    // waits for the file.
    int loopTurns = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [this, &loopTurns] {
        if (station.stopping()) ++loopTurns;
    });
    turns.start(10);

    (void)press(station);
    EXPECT_NE(encoder().state.load(), RunState::Stopped) << "the click returns before the file is closed";
    EXPECT_TRUE(station.stopping());
    EXPECT_FALSE(station.logWindowText().contains(texts::kEncoderStopped));
    (void)press(station);  // pressed again while the file closes
    ASSERT_TRUE(pumpUntil([this] { return !station.stopping(); }, 5s));

    EXPECT_GE(loopTurns, 5) << "the loop kept turning during the 800 ms stop";
    EXPECT_TRUE(dialogs.shown.empty()) << "the station asks nothing: its front end asks before a Stop";
    EXPECT_EQ(encoder().stops, 1);
    EXPECT_EQ(logLines(station).back(), "14:05:09: Encoder leállítva!");
    EXPECT_FALSE(station.scheduleArmed());
    EXPECT_FALSE(StationDriver(station).monitorOn());
    EXPECT_EQ(station.caption(), Station::designCaption);
}

// An exit (or a termination signal) while a Stop closes the file waits for
// it: the Stop's lines come first, then the exit's.
TEST_F(StationTest, AnExitDuringAStopWaitsForTheFileAndKeepsTheLinesInOrder) {
    at("14:05:09");
    schedule(StartMode::Now, "00:00:00", "01:00:00");
    (void)press(station);
    encoder().stopTime = 300ms;
    (void)press(station);
    ASSERT_TRUE(station.stopping());
    bool released = false;
    station.exit({ExitReason::Kind::Signal, QStringLiteral("SIGTERM")}, [&released] { released = true; });

    EXPECT_TRUE(released);
    EXPECT_FALSE(station.stopping());
    EXPECT_EQ(encoder().stops, 1);
    const QStringList lines = logLines(station);
    ASSERT_GE(lines.size(), 4);
    // The Stop's lines (the cut file finished, its subtitles asked for at
    // once), then the exit's.
    const QStringList inOrder{"14:05:09: Leállítási jelzés érkezett (SIGTERM), a program befejezi a futását.",
                              "14:05:09: Kódolás befejezve. Fájl neve: " + station.outputName(),
                              "14:05:09: Encoder leállítva!", "14:05:09: Esemény napló kiírása. Program befejezése.",
                              "14:05:09: Beállítások mentése: " + QString::fromStdString((folder / "teszt.ini").string())};
    qsizetype at = 0;
    for (const QString& line : inOrder) {
        at = lines.indexOf(line, at);
        ASSERT_GE(at, 0) << line.toStdString() << "\n" << lines.join('\n').toStdString();
    }
    EXPECT_EQ(lines.back(), inOrder.back());
    EXPECT_FALSE(StationDriver(station).clockTimer()->isActive()) << "the run has ended";
    pumpFor(50ms);  // the Stop's own continuation finds nothing left to do
    EXPECT_EQ(logLines(station).size(), lines.size());
}

// The last state is written whole or not at all, and a failed save is logged.
TEST_F(StationTest, TheLastStateIsReplacedWholeAndAFailedSaveIsLogged) {
    station.setScheduleText(ScheduleField::Start, QStringLiteral("08:00:00"));
    StationDriver(station).saveLastState();
    const std::string saved = "Teszt kártya\r\n\r\n08:00:00\r\n00:00:00\r\n00:00:00\r\n";
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"), text::toAnsi(saved));
    for (const std::string& name : listFolder(folder.path()))
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "no temporary file is left: " << name;

    // The temporary file cannot be made: the old state stays as it was.
    std::filesystem::create_directory(folder / ("teszt.ini.tmp-" + std::to_string(::getpid())));
    station.setScheduleText(ScheduleField::Start, QStringLiteral("09:00:00"));
    StationDriver(station).saveLastState();
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"), text::toAnsi(saved));
    EXPECT_TRUE(logLines(station).back().startsWith(
        "09:00:00: Az utolsó állapot nem menthető: " + QString::fromStdString((folder / "teszt.ini").string()) + " ("))
        << logLines(station).back().toStdString();
}

struct UnattendedCase {
    const char* name;
    platform::MessageButtons buttons;
    platform::DialogAnswer answer;
};
void PrintTo(const UnattendedCase& c, std::ostream* os) { *os << c.name; }

class UnattendedDialogsTest : public ::testing::TestWithParam<UnattendedCase> {};

// Nobody is there to answer: a message and a question that offers OK get OK,
// a yes-or-no question (the exit) gets Yes; each is written to the log category.
TEST_P(UnattendedDialogsTest, AnswersAsAnUnattendedStationMustAndLogsTheQuestion) {
    coreApplication();
    const UnattendedCase& c = GetParam();
    CategoryMessages messages("olvo.dialogs");
    platform::UnattendedDialogs dialogs;
    EXPECT_EQ(dialogs.message(nullptr, {QStringLiteral("Teszt Rádió"), QStringLiteral("Kérdés?"),
                                        platform::MessageIcon::Question, c.buttons}),
              c.answer);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.messages()[0].contains("Teszt Rádió: Kérdés?")) << messages.messages()[0].toStdString();
    EXPECT_FALSE(dialogs.openFile(nullptr, {}).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, UnattendedDialogsTest,
    ::testing::Values(UnattendedCase{"Ok", platform::MessageButtons::Ok, platform::DialogAnswer::Ok},
                      UnattendedCase{"OkCancel", platform::MessageButtons::OkCancel, platform::DialogAnswer::Ok},
                      UnattendedCase{"YesNo", platform::MessageButtons::YesNo, platform::DialogAnswer::Yes},
                      UnattendedCase{"YesNoCancel", platform::MessageButtons::YesNoCancel, platform::DialogAnswer::Yes}),
    PrintedCaseName());

// With no dialogs installed a station runs unattended: the Stop's question is
// answered OK and the recording stops.
TEST(UnattendedStation, StopsARecordingWithoutAnyoneToAnswer) {
    coreApplication();
    TempDir folder;
    platform::setProgramFolder(folder.path());
    writeFileBytes(folder / "bg.wmv", "");
    writeFileBytes(folder / "olvo.ini", "Teszt\r\nteszt\r\n" + (folder / "bg.wmv").string() + "\r\n/bin/sh\r\n0\r\n" +
                                            (folder / "Media").string() + "\r\n");
    encoder::ScriptedEncoder* made = nullptr;
    encoder::setEncoderFactory([&made] {
        auto encoder = std::make_unique<encoder::ScriptedEncoder>();
        made = encoder.get();
        return encoder;
    });
    {
        Station station(folder.path());
        ASSERT_TRUE(station.startUp());
        station.setSoundCard(QStringLiteral("Teszt kártya"));
        station.setStartMode(StartMode::Now);
        station.setScheduleText(ScheduleField::Duration, QStringLiteral("01:00:00"));
        (void)press(station);
        ASSERT_EQ(made->state, RunState::Running);
        (void)press(station);
        ASSERT_TRUE(pumpUntil([&station] { return !station.stopping(); }, 5s));
        EXPECT_EQ(made->stops, 1);
        EXPECT_FALSE(station.scheduleArmed());
        StationDriver(station).closeLog();
    }
    encoder::setEncoderFactory({});
    platform::setProgramFolder({});
}

// The real encoder records the test sound server's source for a station that
// has no window; the helper programs come from the build's program folder.
TEST(StationDeviceTest, RecordsTheSoundServerWithTheRealEncoderAndWritesTheTimecode) {
    ASSERT_TRUE(soundServerRuns());
    coreApplication();
    TempDir folder;
    platform::setProgramFolder(OLVO_BIN_DIR);
    writeFileBytes(folder / "olvo.ini", "Teszt\r\nteszt\r\n" + defaultVideo().string() + "\r\n/bin/sh\r\n1\r\n" +
                                            (folder / "Media").string() + "\r\n");
    ScriptedDialogs dialogs;
    {
        Station station(folder.path());
        ASSERT_TRUE(station.startUp());
        station.setSoundCard(QString::fromUtf8(kTestSourceCard));
        station.setStartMode(StartMode::Now);
        station.setScheduleText(ScheduleField::Duration, QStringLiteral("00:00:02"));
        station.commitDuration();
        ASSERT_TRUE(pumpUntil([&station] { return !station.shownTime().isEmpty(); }, 2s)) << "the clock ticks";
        SignalPlayer player(Signal::tone(6.0, 16000, 8000, 441));
        pumpFor(300ms);  // the tone is flowing

        (void)press(station);
        ASSERT_TRUE(station.isRecording()) << logLines(station).join('\n').toStdString();
        ASSERT_TRUE(pumpUntil([&station] { return !station.scheduleArmed(); }, 10s));
        ASSERT_TRUE(pumpUntil(
            [&station] { return station.logWindowText().contains(texts::kTimecodeFinished); }, 10s))
            << logLines(station).join('\n').toStdString();

        const std::filesystem::path file = station.outputName().toStdString();
        EXPECT_EQ(file.filename().string(), "teszt-" + StationDriver(station).dateStamp().toStdString() + "-" +
                                                station.startTime().remove(':').toStdString() + "-000002-R64.wmv");
        const DecodedRecording decoded = decodeRecording(file);
        ASSERT_EQ(decoded.error, "");
        EXPECT_TRUE(lastsFor(decoded, 2.0)) << decoded.audioSeconds();
        EXPECT_NEAR(toneFrequency(decoded.left, decoded.sampleRate), 441, 5);
        std::filesystem::path subtitle = file;
        subtitle.replace_extension(".sub");
        EXPECT_TRUE(std::filesystem::exists(subtitle));
        EXPECT_FALSE(StationDriver(station).recordingInTrouble());
        EXPECT_TRUE(dialogs.shown.empty());
        StationDriver(station).closeLog();
    }
    platform::setProgramFolder({});
}

// ---- continuous logging, on the fake clock ------------------------------------------

struct ExtraCase {
    const char* name;
    const char* file;  // olvo-extra.ini, nothing for none
    bool continuous;
    int period;
    const char* problem;  // the start of the logged line, "" for none
};
void PrintTo(const ExtraCase& c, std::ostream* os) { *os << c.name; }

class ExtraSettingsTest : public StationTest, public ::testing::WithParamInterface<ExtraCase> {
protected:
    ExtraSettingsTest() {
        if (GetParam().file) writeFileBytes(folder / "olvo-extra.ini", GetParam().file);
    }
};

// Values it cannot use leave continuous logging off (or its files an hour
// long) and say why in the log; the file is kept as it is.
TEST_P(ExtraSettingsTest, AreReadAtStartUp) {
    const ExtraCase& c = GetParam();
    EXPECT_EQ(StationDriver(station).continuous(), c.continuous);
    EXPECT_EQ(StationDriver(station).continuousPeriod(), c.period);
    const QStringList problems = linesAfterStartUp();
    if (*c.problem) {
        ASSERT_EQ(problems.size(), 1);
        EXPECT_TRUE(problems[0].startsWith(QStringLiteral("09:00:00: ") + QString::fromUtf8(c.problem))) << problems[0].toStdString();
    } else {
        EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    }
    if (c.file) {
        EXPECT_EQ(readFileBytes(folder / "olvo-extra.ini"), c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ExtraSettingsTest,
    ::testing::Values(
        ExtraCase{"NoFile", nullptr, false, 3600, ""},
        ExtraCase{"OnQuarterHours", "continuous = on\ncontinuous_period = 900\n", true, 900, ""},
        ExtraCase{"CommentsAndSpaces", "# naplo\n  continuous=on   # reggeltol\n\ncontinuous_period =86400\n", true, 86400, ""},
        ExtraCase{"Off", "continuous = off\n", false, 3600, ""},
        ExtraCase{"NeitherOnNorOff", "continuous = igen\n", false, 3600,
                  "Az olvo-extra.ini continuous értéke nem használható: \"igen\". A program ezzel fut: off."},
        ExtraCase{"PeriodNotDividingADay", "continuous = on\ncontinuous_period = 7000\n", true, 3600,
                  "Az olvo-extra.ini continuous_period értéke nem használható: \"7000\"."},
        ExtraCase{"PeriodTooShort", "continuous = on\ncontinuous_period = 5\n", true, 3600,
                  "Az olvo-extra.ini continuous_period értéke nem használható: \"5\"."}),
    PrintedCaseName());

TEST_F(StationTest, SavingTheExtraSettingsKeepsCommentsOrderAndUnknownKeys) {
    writeFileBytes(folder / "olvo-extra.ini", "# Rádió Pécs\nhttp = 127.0.0.1:8931\ncontinuous = off   # egyelőre\nlater = 1\n");
    StationDriver(station).readExtraSettings();
    EXPECT_EQ(StationDriver(station).saveExtraSettings(true, 1800), "");
    EXPECT_EQ(readFileBytes(folder / "olvo-extra.ini"),
              "# Rádió Pécs\nhttp = 127.0.0.1:8931\ncontinuous = on\nlater = 1\ncontinuous_period = 1800\n");
    EXPECT_TRUE(StationDriver(station).continuous());
    EXPECT_EQ(StationDriver(station).continuousPeriod(), 1800);
    EXPECT_EQ(logLines(station).back(), "09:00:00: Beállítások mentése: olvo-extra.ini");
}

// A log folder that cannot be written (here a file stands in its place): the
// recording goes on, the status shows red and the lines wait; once the
// folder can be written they are all in the file, in order.
class UnwritableLogTest : public StationTest {
protected:
    UnwritableLogTest() { writeFileBytes(folder / "Log", "nem mappa"); }
};

TEST_F(UnwritableLogTest, TheLinesWaitForTheLogFileAndTheStatusIsRedMeanwhile) {
    QList<EncoderStatus> shown;
    QObject::connect(&station, &Station::statusShown, [&shown](EncoderStatus status) { shown << status; });
    EXPECT_TRUE(station.logFileFailing());
    EXPECT_TRUE(station.alarmRaised(AlarmKind::LogUnwritable));
    EXPECT_TRUE(station.logWindowText().contains(QStringLiteral("A napló fájl nem nyitható meg: ")));
    at("14:05:09");
    schedule(StartMode::Now, "00:00:00", "00:01:00");
    (void)press(station);
    EXPECT_EQ(encoder().startedNames.size(), 1u) << "the recording goes on without its log";
    StationDriver(station).clockTick();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.back(), EncoderStatus::Error);
    at("14:05:20");
    StationDriver(station).clockTick();
    EXPECT_TRUE(station.logFileFailing()) << "still no folder";

    std::filesystem::remove(folder / "Log");
    at("14:05:31");
    StationDriver(station).clockTick();
    EXPECT_FALSE(station.logFileFailing());
    EXPECT_FALSE(station.alarmRaised(AlarmKind::LogUnwritable));
    StationDriver(station).clockTick();
    EXPECT_NE(shown.back(), EncoderStatus::Error);
    const std::string file = text::fromAnsi(readFileBytes(folder / "Log/teszt-20240115.log"));
    std::size_t at = 0;
    for (const QString& line : logLines(station)) {
        const std::size_t found = file.find(line.toStdString(), at);
        ASSERT_NE(found, std::string::npos) << line.toStdString() << "\n" << file;
        at = found + 1;
    }
    EXPECT_NE(file.find("Encoder indítása - MOST"), std::string::npos);
    EXPECT_NE(file.find("A napló fájl újra írható: "), std::string::npos);
}

class ContinuousStationTest : public StationTest {
protected:
    ContinuousStationTest() {
        writeFileBytes(folder / "olvo-extra.ini", "continuous = on\ncontinuous_period = 3600\n");
        // A Cuewright that writes down what it was given.
        writeFileBytes(folder / "cuewright", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\"\nmv \"$0.part\" \"$0.args\"\n");
        std::filesystem::permissions(folder / "cuewright", std::filesystem::perms::owner_all);
    }
    WallTime wall(const char* time) const {
        return WallTime(std::chrono::milliseconds(
            QDateTime(kMonday, QTime::fromString(QString::fromUtf8(time), QStringLiteral("HH:mm:ss"))).toMSecsSinceEpoch()));
    }
    // Seconds since 1970-01-01 UTC of a time of the test's Monday.
    std::string epoch(const char* time) const {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wall(time).time_since_epoch()).count());
    }
    std::string cuewrightArguments() {
        const auto args = folder / "cuewright.args";
        if (!pumpUntil([&] { return std::filesystem::exists(args); }, 5s)) return {};
        std::string text = readFileBytes(args);
        std::filesystem::remove(args);
        return text;
    }
};

// Start begins the recording at once, whatever the mode buttons and the
// length say; the first file runs to the next boundary, the encoder switches
// to the next ones, and each switch is on the log with its subtitles.
TEST_F(ContinuousStationTest, StartRecordsAtOnceAndEverySwitchIsLoggedWithItsSubtitles) {
    ASSERT_TRUE(StationDriver(station).continuous());
    at("14:20:05");
    schedule(StartMode::Daily, "08:00:00", "00:00:00");
    (void)press(station);
    ASSERT_EQ(encoders.size(), 2u);
    const std::string first = media("teszt-20240115-142005-003955-R64.wmv").toStdString();
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{first});
    EXPECT_EQ(encoder().file().recordLength(), 2'395'000) << "to 15:00:00";
    EXPECT_EQ(encoder().file().startTime(), wall("14:20:05"));
    EXPECT_EQ(encoder().file().filePeriod(), 3600s);
    EXPECT_EQ(encoder().file().fileNamer()(wall("15:00:00"), 3600s), media("teszt-20240115-150000-010000-R64.wmv").toStdString());
    EXPECT_TRUE(station.scheduleArmed());
    EXPECT_TRUE(station.loggingContinuously());
    EXPECT_TRUE(station.scheduleLocked());
    EXPECT_TRUE(dialogs.shown.empty()) << "no length is asked for";
    EXPECT_EQ(linesAfterStartUp(),
              (QStringList{"14:20:05: Encoder indítása - FOLYAMATOS",
                           "14:20:05: Csatorna: teszt; Hangrögzítő eszköz: Teszt kártya; Folyamatos rögzítés; Fájlhossz: 01:00:00."}));
    at("14:20:08");
    StationDriver(station).timecodeTick();
    EXPECT_EQ(cuewrightArguments(), first + "\n51605\n2395\n2024.01.15.\nteszt\n--start-utc=" + epoch("14:20:05") + "\n");

    const std::string next = media("teszt-20240115-150000-010000-R64.wmv").toStdString();
    encoder().switches = {{first, next, wall("15:00:00"), 3600s}};
    at("15:00:00");
    StationDriver(station).monitorTick();
    EXPECT_EQ(linesAfterStartUp().mid(2),
              (QStringList{"15:00:00: Kódolás befejezve. Fájl neve: " + QString::fromStdString(first),
                           "15:00:00: Új fájl: " + QString::fromStdString(next)}));
    EXPECT_EQ(station.outputName().toStdString(), next);
    EXPECT_EQ(station.figures().progressMaximum, 36000);
    EXPECT_TRUE(StationDriver(station).timecodeTimer()->isActive()) << "the new file gets its subtitles";
    StationDriver(station).timecodeTick();
    EXPECT_EQ(cuewrightArguments(), next + "\n54000\n3600\n2024.01.15.\nteszt\n--start-utc=" + epoch("15:00:00") + "\n");

    at("15:10:00");
    StationDriver(station).clockTick();
    EXPECT_EQ(encoders.size(), 2u) << "the clock's daily call starts nothing";
    (void)station.stop();
    ASSERT_TRUE(pumpUntil([this] { return !station.stopping(); }, 5s));
    EXPECT_EQ(logLines(station).back(), "15:10:00: Encoder leállítva!");
    EXPECT_FALSE(station.scheduleArmed());
    EXPECT_FALSE(station.loggingContinuously());
    EXPECT_EQ(encoder().stops, 1);
}

// Budapest, 25 October 2026: the clock shows 02:00:00 to 02:59:59 twice,
// first in summer time (CEST), then in winter time (CET). A start in either
// pass is taken where the clock is, and Cuewright is told that moment: the
// local text alone would name the second pass.
TEST_F(ContinuousStationTest, StartInTheRepeatedAutumnHourIsTakenInThePassTheClockIsIn) {
    const char* savedZone = std::getenv("TZ");
    const std::optional<std::string> saved = savedZone ? std::optional<std::string>(savedZone) : std::nullopt;
    ::setenv("TZ", "Europe/Budapest", 1);
    ::tzset();
    struct Case {
        const char* name;
        qint64 start;         // seconds since 1970-01-01 UTC
        const char* file;     // named by its local start and length
        const char* seconds;  // the local start's second of the day
        int length;           // to the next 02:00:00 (first pass) or 03:00:00 (second pass)
    };
    const Case cases[] = {{"first pass", 1792889971, "teszt-20261025-025931-000029-R64.wmv", "10771", 29},
                          {"second pass", 1792893581, "teszt-20261025-025941-000019-R64.wmv", "10781", 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(c.start * 1000 + 250);
        clock.set(moment);
        (void)press(station);
        const std::string first = media(c.file).toStdString();
        const std::string tail = "\n2026.10.25.\nteszt\n--start-utc=" + std::to_string(c.start) + "\n";
        EXPECT_EQ(encoder().startedNames, std::vector<std::string>{first});
        EXPECT_EQ(encoder().file().startTime(), WallTime(std::chrono::seconds(c.start)));
        EXPECT_EQ(encoder().file().recordLength(), c.length * 1000);
        clock.set(moment.addSecs(3));
        StationDriver(station).timecodeTick();
        EXPECT_EQ(cuewrightArguments(), first + "\n" + c.seconds + "\n" + std::to_string(c.length) + tail);
        (void)station.stop();
        ASSERT_TRUE(pumpUntil([this] { return !station.stopping(); }, 5s));
        ASSERT_FALSE(station.loggingContinuously());
        // The cut file's subtitles are written again to its real length, from the same moment.
        EXPECT_EQ(cuewrightArguments(), first + "\n" + c.seconds + "\n0" + tail);
    }
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

// A recording that a failure ends (a full disk, a lost drive) is reported
// once and started again after 10 s, then 20 s after a second failure; a file
// completed in between brings the wait back to 10 s.
// A file that stops growing, a file shorter than planned and a write failure
// each raise their alarm once (by the command too) and clear it once.
TEST_F(ContinuousStationTest, StuckShortAndFailedRecordingsRaiseTheirAlarmsOnce) {
    const auto said = folder / "riasztasok.txt";
    writeFileBytes(folder / "riaszt.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '" + said.string() + "'\n");
    std::filesystem::permissions(folder / "riaszt.sh", std::filesystem::perms::owner_all);
    StationDriver(station).alarms().command = QString::fromStdString((folder / "riaszt.sh").string());
    at("14:20:05");
    (void)press(station);
    const std::string first = media("teszt-20240115-142005-003955-R64.wmv").toStdString();

    encoder().size = 5000;
    const auto tick = [this](const char* time) {
        at(time);
        StationDriver(station).monitorTick();
    };
    tick("14:20:06");
    tick("14:20:25");
    EXPECT_FALSE(station.alarmRaised(AlarmKind::NotGrowing)) << "19 s";
    tick("14:20:26");
    tick("14:20:40");
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("A felvétel 20 másodperce nem nő: ") + QString::fromStdString(first)), 1);
    encoder().size = 6000;
    tick("14:20:41");
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("A felvétel újra nő: ") + QString::fromStdString(first)), 1);

    // 30 s instead of the planned 2395: short; the next file whole: cleared.
    const std::string second = media("teszt-20240115-150000-010000-R64.wmv").toStdString();
    encoder().switches = {{first, second, wall("15:00:00"), 3600s, 30u * 44100}};
    encoder().size = 7000;
    tick("15:00:00");
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("A fájl rövidebb a tervezettnél: ") + QString::fromStdString(first) +
                                            QStringLiteral(" (30 mp a tervezett 2395 mp helyett)")), 1);
    encoder().switches = {{second, media("teszt-20240115-160000-010000-R64.wmv").toStdString(), wall("16:00:00"), 3600s,
                           3600u * 44100}};
    encoder().size = 8000;
    tick("16:00:00");
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("A fájl ismét teljes hosszú: ") + QString::fromStdString(second)), 1);

    // A write failure: its own line once, the alarm sent; a recording written
    // again for 5 s clears it.
    at("16:10:00");
    encoder().runFailure = encoder::EncoderError(encoder::kDiskFull, "scripted");
    encoder().state = RunState::Stopped;
    StationDriver(station).monitorTick();
    EXPECT_TRUE(station.alarmRaised(AlarmKind::WriteFailure));
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("Kódolási hiba!")), 1);
    tick("16:10:10");  // started again
    encoder().duration = 4'900;
    encoder().size = 9000;
    tick("16:10:15");
    EXPECT_TRUE(station.alarmRaised(AlarmKind::WriteFailure)) << "not yet 5 s written";
    EXPECT_TRUE(StationDriver(station).recordingInTrouble());
    encoder().duration = 5'000;
    encoder().size = 9500;
    tick("16:10:15");
    EXPECT_FALSE(station.alarmRaised(AlarmKind::WriteFailure)) << "5 s written again";
    EXPECT_FALSE(StationDriver(station).recordingInTrouble()) << "the red status goes with it";
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("A felvétel újra fut: ")), 1);

    ASSERT_TRUE(pumpUntil([&] {
        const std::string text = readFileBytes(said);
        return std::count(text.begin(), text.end(), '\n') == 6;
    }, 5s)) << readFileBytes(said);
    // The commands run side by side: their lines may come in any order.
    QStringList lines = QString::fromStdString(readFileBytes(said)).split(QChar('\n'), Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"not_growing|cleared", "not_growing|raised", "short_file|cleared", "short_file|raised",
                                  "write_failure|cleared", "write_failure|raised"}));
}

TEST_F(ContinuousStationTest, AFailedRecordingIsStartedAgainAtAGrowingPace) {
    at("14:20:05");
    (void)press(station);
    const auto failAt = [this](const char* time) {
        at(time);
        encoder().runFailure = encoder::EncoderError(encoder::kDiskFull, "scripted");
        encoder().state = RunState::Stopped;
        StationDriver(station).monitorTick();
    };
    const auto startsBy = [this](const char* time) {
        at(time);
        StationDriver(station).monitorTick();
        return encoders.size();
    };
    failAt("14:30:00");
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("Kódolási hiba!")), 1);
    EXPECT_EQ(station.logWindowText().count(texts::kRecordingFinished), 1);
    EXPECT_TRUE(StationDriver(station).recordingInTrouble());
    EXPECT_EQ(startsBy("14:30:09"), 2u);
    EXPECT_EQ(station.logWindowText().count(texts::kRecordingFinished), 1) << "the end is reported once";
    EXPECT_EQ(startsBy("14:30:10"), 3u);
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{media("teszt-20240115-143010-002950-R64.wmv").toStdString()});

    failAt("14:30:12");
    EXPECT_EQ(startsBy("14:30:31"), 3u);
    EXPECT_EQ(startsBy("14:30:32"), 4u) << "twice as long after the second failure";

    encoder().switches = {{encoder().currentFileName(), media("x.wmv").toStdString(), wall("15:00:00"), 3600s}};
    at("15:00:00");
    StationDriver(station).monitorTick();
    failAt("15:05:00");
    EXPECT_EQ(startsBy("15:05:10"), 5u) << "a completed file brings the wait back to 10 s";
    EXPECT_EQ(station.logWindowText().count(texts::kStartingContinuous), 4);
}

// A recording that a full disk stopped starts again as soon as space is
// freed, not when its retry wait is over.
TEST_F(ContinuousStationTest, AFullDiskRecordingResumesAsSoonAsSpaceIsFreed) {
    test::SmallDisk disk(folder / "Media", 16u << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    at("14:20:05");
    (void)press(station);
    ASSERT_EQ(encoders.size(), 2u);
    disk.leaveFree(64u << 10);
    at("14:30:00");
    encoder().runFailure = encoder::EncoderError(encoder::kDiskFull, "scripted");
    encoder().state = RunState::Stopped;
    StationDriver(station).monitorTick();
    ASSERT_TRUE(station.alarmRaised(AlarmKind::WriteFailure));
    at("14:30:01");
    StationDriver(station).monitorTick();
    EXPECT_EQ(encoders.size(), 2u) << "the disk is still full";
    std::filesystem::remove(folder / "Media" / "kitolto");
    at("14:30:02");
    StationDriver(station).monitorTick();
    EXPECT_EQ(encoders.size(), 3u) << "started again once space came back";
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{media("teszt-20240115-143002-002958-R64.wmv").toStdString()});
}

// The floor is looked at while the disk fills (every minute while armed):
// the alarm says how long the space lasts at the rate the station writes,
// its text follows the disk, and it is sent once and cleared once.
TEST_F(ContinuousStationTest, TheFloorIsWatchedAsTheDiskFillsWithTheTimeLeft) {
    test::SmallDisk disk(folder / "Media", 16u << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    const auto said = folder / "riasztasok.txt";
    writeFileBytes(folder / "riaszt.sh", "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$2\" \"$3\" \"$4\" >> '" + said.string() + "'\n");
    std::filesystem::permissions(folder / "riaszt.sh", std::filesystem::perms::owner_all);
    StationDriver(station).alarms().command = QString::fromStdString((folder / "riaszt.sh").string());
    StationDriver(station).retention().floor = DiskFloor{6u << 20, 0};
    const auto tick = [this](const char* time, std::int64_t size) {
        at(time);
        encoder().size = size;
        StationDriver(station).monitorTick();
    };
    at("14:20:05");
    (void)press(station);
    tick("14:20:05", 0);
    tick("14:20:35", 300'000);
    EXPECT_FALSE(station.alarmRaised(AlarmKind::DiskFloor));
    disk.leaveFree(1u << 20);
    tick("14:21:05", 600'000);  // 10 000 bytes a second
    ASSERT_TRUE(station.alarmRaised(AlarmKind::DiskFloor)) << station.logWindowText().toStdString();
    const QString first = station.alarmsUp().at(AlarmKind::DiskFloor);
    EXPECT_TRUE(first.contains(QStringLiteral(", a határ 6.0 MB. A mostani ütemben (10 KB/mp) kb. 1 perc múlva megtelik a lemez.")))
        << first.toStdString();
    writeFileBytes(folder / "Media" / "tobb", std::string(800u << 10, 'x'));
    tick("14:22:05", 1'200'000);
    const QString later = station.alarmsUp().at(AlarmKind::DiskFloor);
    EXPECT_TRUE(later.contains(QStringLiteral("másodperc múlva megtelik"))) << later.toStdString();
    EXPECT_NE(later, first) << "the text follows the disk";
    std::filesystem::remove(folder / "Media" / "kitolto");
    std::filesystem::remove(folder / "Media" / "tobb");
    tick("14:23:05", 1'800'000);
    EXPECT_FALSE(station.alarmRaised(AlarmKind::DiskFloor));
    ASSERT_TRUE(pumpUntil([&] {
        const std::string text = readFileBytes(said);
        return std::count(text.begin(), text.end(), '\n') == 2;
    }, 5s)) << readFileBytes(said);
    pumpFor(200ms);
    QStringList lines = QString::fromStdString(readFileBytes(said)).split(QChar('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << "sent once, not at every new text";
    lines.sort();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("disk_floor|cleared|"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("disk_floor|raised|"))) << lines[1].toStdString();
}

// The alarms up when a station ends (killed or stopped) are up again when it
// starts, and each is cleared once its cause is seen to be gone, so the
// command hears the "cleared" of every "raised".
TEST_F(ContinuousStationTest, AlarmsUpAtARestartAreClearedOnceTheirCauseIsGone) {
    const auto said = folder / "riasztasok.txt";
    writeFileBytes(folder / "riaszt.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '" + said.string() + "'\n");
    std::filesystem::permissions(folder / "riaszt.sh", std::filesystem::perms::owner_all);
    const std::string command = "alarm_command = " + (folder / "riaszt.sh").string() + "\n";
    writeFileBytes(folder / "olvo-extra.ini", "continuous = on\ncontinuous_period = 3600\ndisk_floor = 99%\n" + command);
    station.rereadSettings();
    ASSERT_TRUE(station.alarmRaised(AlarmKind::DiskFloor)) << station.logWindowText().toStdString();
    at("14:20:05");
    (void)press(station);
    at("14:30:00");
    encoder().runFailure = encoder::EncoderError(encoder::kDiskFull, "scripted");
    encoder().state = RunState::Stopped;
    StationDriver(station).monitorTick();
    ASSERT_TRUE(station.alarmRaised(AlarmKind::WriteFailure));
    const std::map<AlarmKind, QString> up = station.alarmsUp();
    StationDriver(station).closeLog();  // as a kill leaves it: nothing more is said

    // Space was made meanwhile: the floor's alarm is cleared at start-up; the
    // write failure once the new recording has been written for 5 s.
    writeFileBytes(folder / "olvo-extra.ini", "continuous = on\ncontinuous_period = 3600\n" + command);
    at("14:31:00");
    Station restarted(folder.path());
    ASSERT_TRUE(restarted.startUp());
    EXPECT_FALSE(restarted.alarmRaised(AlarmKind::DiskFloor));
    ASSERT_TRUE(restarted.alarmRaised(AlarmKind::WriteFailure));
    EXPECT_EQ(restarted.alarmsUp().at(AlarmKind::WriteFailure), up.at(AlarmKind::WriteFailure));
    EXPECT_TRUE(restarted.logWindowText().contains(QStringLiteral("Az újraindítás előtt fennállt riasztás: write_failure (")));
    restarted.setSoundCard(QStringLiteral("Teszt kártya"));
    (void)press(restarted);
    auto& again = static_cast<encoder::ScriptedEncoder&>(*StationDriver(restarted).encoder());
    again.size = 4000;
    again.duration = 5000;
    at("14:31:05");
    StationDriver(restarted).monitorTick();
    EXPECT_FALSE(restarted.anyAlarmRaised());
    ASSERT_TRUE(pumpUntil([&] {
        const std::string text = readFileBytes(said);
        return std::count(text.begin(), text.end(), '\n') == 4;
    }, 5s)) << readFileBytes(said);
    QStringList lines = QString::fromStdString(readFileBytes(said)).split(QChar('\n'), Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{"disk_floor|cleared", "disk_floor|raised", "write_failure|cleared", "write_failure|raised"}));
    StationDriver(restarted).closeLog();
    Station third(folder.path());
    ASSERT_TRUE(third.startUp());
    EXPECT_FALSE(third.anyAlarmRaised()) << "nothing is carried once cleared";
    StationDriver(third).closeLog();
}

// Settings read again (SIGHUP): every value applies at once, each one that
// cannot be used is logged as at start-up, and a key taken out is its default.
TEST_F(StationTest, SettingsReadAgainApplyAtOnceAndEveryUnusableValueIsLogged) {
    writeFileBytes(folder / "olvo-extra.ini",
                   "silence_threshold_db = -30\nsilence_seconds = 10\nretention_days = 7\ndisk_floor = 1G\n");
    station.rereadSettings();
    EXPECT_EQ(StationDriver(station).alarms().silenceThresholdDb, -30);
    EXPECT_EQ(StationDriver(station).alarms().silenceSeconds, 10);
    EXPECT_EQ(StationDriver(station).retention().days, 7);
    writeFileBytes(folder / "olvo-extra.ini",
                   "silence_seconds = 99999\nretention_days = abc\nlegal_hold = 2026-13-01\ndisk_floor = lots\n"
                   "alarm_webhook = ftp://x\ncontinuous_period = 7\ndisk_floor_action = mindet\n");
    station.rereadSettings();
    for (const char* line :
         {"Az olvo-extra.ini silence_seconds értéke nem használható: \"99999\". A program ezzel fut: 10.",
          "Az olvo-extra.ini retention_days értéke nem használható: \"abc\". A program ezzel fut: 7.",
          "Az olvo-extra.ini legal_hold értéke nem használható: \"2026-13-01\".",
          "Az olvo-extra.ini disk_floor értéke nem használható: \"lots\".",
          "Az olvo-extra.ini alarm_webhook értéke nem használható: \"ftp://x\".",
          "Az olvo-extra.ini continuous_period értéke nem használható: \"7\".",
          "Az olvo-extra.ini disk_floor_action értéke nem használható: \"mindet\". A program ezzel fut: alarm."})
        EXPECT_EQ(station.logWindowText().count(QString::fromUtf8(line)), 1) << line << "\n" << station.logWindowText().toStdString();
    EXPECT_EQ(StationDriver(station).alarms().silenceThresholdDb, -50) << "taken out: the default";
    EXPECT_EQ(StationDriver(station).alarms().silenceSeconds, 10) << "unusable: the value in use stays";
    EXPECT_EQ(StationDriver(station).retention().days, 7);
}

// The sound's faults' keys (set by hand): each usable value applies, each
// unusable one is logged like any other key's and leaves the value in use,
// a range whose bottom is not under its top is refused whole, and a key
// taken out is its default.
TEST_F(StationTest, TheSoundFaultKeysAreReadAndEveryUnusableValueIsLogged) {
    writeFileBytes(folder / "olvo-extra.ini",
                   "loudness_min_lufs = -30\nloudness_max_lufs = -16.5\nloudness_seconds = 20\n"
                   "true_peak_max_dbtp = -1\nchannel_dead_seconds = 5\nphase_seconds = 3\n");
    station.rereadSettings();
    const SoundFaultSettings read{-30.0, -16.5, 20, -1.0, 5, 3};
    EXPECT_EQ(StationDriver(station).alarms().sound, read);

    writeFileBytes(folder / "olvo-extra.ini",
                   "loudness_min_lufs = -80\nloudness_max_lufs = hangos\nloudness_seconds = 0\n"
                   "true_peak_max_dbtp = 3.5\nchannel_dead_seconds = -1\nphase_seconds = 3601\n");
    station.rereadSettings();
    for (const char* line : {"Az olvo-extra.ini loudness_min_lufs értéke nem használható: \"-80\". A program ezzel fut: -30.",
                             "Az olvo-extra.ini loudness_max_lufs értéke nem használható: \"hangos\". A program ezzel fut: -16.5.",
                             "Az olvo-extra.ini loudness_seconds értéke nem használható: \"0\". A program ezzel fut: 20.",
                             "Az olvo-extra.ini true_peak_max_dbtp értéke nem használható: \"3.5\". A program ezzel fut: -1.",
                             "Az olvo-extra.ini channel_dead_seconds értéke nem használható: \"-1\". A program ezzel fut: 5.",
                             "Az olvo-extra.ini phase_seconds értéke nem használható: \"3601\". A program ezzel fut: 3."})
        EXPECT_EQ(station.logWindowText().count(QString::fromUtf8(line)), 1) << line << "\n" << station.logWindowText().toStdString();
    EXPECT_EQ(StationDriver(station).alarms().sound, read) << "unusable: the values in use stay";

    writeFileBytes(folder / "olvo-extra.ini", "loudness_min_lufs = -12\nloudness_max_lufs = -20\n");
    station.rereadSettings();
    EXPECT_EQ(station.logWindowText().count(
                  QString::fromUtf8("Az olvo-extra.ini loudness_min_lufs értéke nem használható: \"-12\". A program ezzel fut: -30.")),
              1)
        << station.logWindowText().toStdString();
    const SoundFaultSettings rangeKept{-30.0, -16.5, 30, std::nullopt, 30, 0};
    EXPECT_EQ(StationDriver(station).alarms().sound, rangeKept) << "the range stays; the keys taken out are their defaults";
}

// ---- every second on the record ------------------------------------------------------

// A station recording the test sound server with the real encoder, holding
// its card's capture as a station without a meter does.
class DeviceStation {
public:
    DeviceStation() {
        coreApplication();
        platform::setProgramFolder(OLVO_BIN_DIR);
        writeFileBytes(folder / "olvo.ini", "Teszt\r\nteszt\r\n" + defaultVideo().string() + "\r\n/bin/sh\r\n1\r\n" +
                                                (folder / "Media").string() + "\r\n");
    }
    ~DeviceStation() {
        station.reset();
        platform::setProgramFolder({});
    }
    ::testing::AssertionResult startUp() {
        station = std::make_unique<Station>(folder.path());
        if (!station->startUp()) return ::testing::AssertionFailure() << "start-up failed";
        station->setHoldsCapture(true);
        station->setSoundCard(QString::fromUtf8(kTestSourceCard));
        return ::testing::AssertionSuccess();
    }
    void schedule(StartMode mode, const QString& start, const char* length) {
        station->setStartMode(mode);
        station->setScheduleText(ScheduleField::Start, start);
        station->setScheduleText(ScheduleField::Duration, QString::fromUtf8(length));
        station->commitDuration();
    }
    std::string log() const { return logLines(*station).join('\n').toStdString(); }

    TempDir folder;
    ScriptedDialogs dialogs;
    std::unique_ptr<Station> station;
};

WallTime nextWholeSecondAfter(std::chrono::milliseconds wait) {
    return std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() + wait);
}

QString timeOfDayOf(WallTime t) {
    return QDateTime::fromSecsSinceEpoch(std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count())
        .toString(QStringLiteral("HH:mm:ss"));
}

// The first frame loud enough to be the click, in seconds from the file's start.
std::optional<double> clickIn(const DecodedRecording& decoded) {
    for (std::size_t i = 0; i < decoded.left.size(); ++i)
        if (std::abs(decoded.left[i]) > test::TimedClickPlayer::kThreshold) return static_cast<double>(i) / decoded.sampleRate;
    return std::nullopt;
}

struct NamedSecondCase {
    const char* name;
    StartMode mode;
};
void PrintTo(const NamedSecondCase& c, std::ostream* os) { *os << c.name; }

class NamedSecondTest : public ::testing::TestWithParam<NamedSecondCase> {};

// A click played at a known moment is found in the file where its name says:
// the file begins with the sound captured at the second it is named by,
// whenever the start came (the operator's click later in that second, the
// monitor's tick, the daily start a second after its time).
TEST_P(NamedSecondTest, TheFileBeginsWithTheSoundOfTheSecondInItsName) {
    ASSERT_TRUE(soundServerRuns());
    const NamedSecondCase& c = GetParam();
    DeviceStation device;
    ASSERT_TRUE(device.startUp());
    test::TimedClickPlayer player;
    ASSERT_EQ(player.error(), "");
    const WallTime second = nextWholeSecondAfter(2s);
    player.clickAt(second + 300ms);
    Station& station = *device.station;
    if (c.mode == StartMode::Now) {
        // Pressed in the same second, after the click was heard.
        ASSERT_TRUE(pumpUntil([&] { return std::chrono::system_clock::now() > second + 600ms; }, 5s));
        device.schedule(StartMode::Now, QStringLiteral("00:00:00"), "00:00:03");
    } else {
        device.schedule(c.mode, timeOfDayOf(second), "00:00:03");
    }
    (void)press(station);
    ASSERT_TRUE(pumpUntil([&] { return station.logWindowText().contains(texts::kRecordingFinished); }, 15s))
        << device.log();

    const std::filesystem::path file = station.outputName().toStdString();
    EXPECT_NE(file.filename().string().find("-" + timeOfDayOf(second).remove(':').toStdString() + "-000003-"),
              std::string::npos)
        << file;
    const DecodedRecording decoded = decodeRecording(file);
    ASSERT_EQ(decoded.error, "");
    const std::optional<double> click = clickIn(decoded);
    ASSERT_TRUE(click.has_value()) << "the click is not in the file";
    ASSERT_TRUE(player.clickPlayedAt().has_value());
    const double heardInFile =
        std::chrono::duration<double>(second.time_since_epoch()).count() + *click;
    const double played = std::chrono::duration<double>(player.clickPlayedAt()->time_since_epoch()).count();
    std::printf("%s: the click is %+.1f ms from where the file's name puts it\n", c.name, (heardInFile - played) * 1000);
    EXPECT_LT(std::abs(heardInFile - played), 0.020);
}

INSTANTIATE_TEST_SUITE_P(Modes, NamedSecondTest,
                         ::testing::Values(NamedSecondCase{"Now", StartMode::Now}, NamedSecondCase{"Once", StartMode::Once},
                                           NamedSecondCase{"Daily", StartMode::Daily}),
                         PrintedCaseName());

// Every frame the card captured, with its capture time, from the subscription on.
class StreamSink final : public audio::CaptureSink {
public:
    void onFrames(const std::int16_t* s, std::size_t frames, audio::CaptureTime time) override {
        std::lock_guard lock(mutex_);
        if (!first_) first_ = time;
        samples_.insert(samples_.end(), s, s + 2 * frames);
    }
    std::vector<std::int16_t> samples() { std::lock_guard lock(mutex_); return samples_; }
    audio::CaptureTime first() { std::lock_guard lock(mutex_); return *first_; }

private:
    std::mutex mutex_;
    std::optional<audio::CaptureTime> first_;
    std::vector<std::int16_t> samples_;
};

Signal noiseSignal(double seconds) {
    Signal signal;
    signal.samples.resize(static_cast<std::size_t>(seconds * 44100) * 2);
    std::uint32_t state = 2024;
    for (std::size_t i = 0; i < signal.samples.size(); i += 2) {
        state = state * 1664525u + 1013904223u;
        signal.samples[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) % 16000 - 8000);
        signal.samples[i + 1] = signal.samples[i];
    }
    return signal;
}

// Continuous logging in 10 s files on the test sound server: the files follow
// each other in the captured stream without a lost or repeated frame, the full
// ones hold ten seconds to the frame, each is named by its boundary and its
// subtitles begin there, and every switch is on the log.
TEST(ContinuousDeviceTest, FilesOfTenSecondsHoldTheCapturedStreamWithoutAGap) {
    ASSERT_TRUE(soundServerRuns());
    DeviceStation device;
    writeFileBytes(device.folder / "olvo-extra.ini", "# Folyamatos naplózás\ncontinuous = on\ncontinuous_period = 10\nlater = kept\n");
    ASSERT_TRUE(device.startUp());
    Station& station = *device.station;
    ASSERT_TRUE(StationDriver(station).continuous());
    SignalPlayer player(noiseSignal(30.0));
    auto hub = audio::CaptureHub::forDevice(kTestSourceCard);
    StreamSink stream;
    ASSERT_FALSE(hub->subscribe(&stream));
    pumpFor(1500ms);
    std::vector<quint64> framesOfFile;  // of each finished file, in order
    QObject::connect(&station, &Station::fileSwitched,
                     [&](const QString&, quint64 frames, const QString&) { framesOfFile.push_back(frames); });

    (void)press(station);
    ASSERT_TRUE(station.loggingContinuously());
    ASSERT_TRUE(station.isRecording()) << device.log();
    const std::string first = station.outputName().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return station.logWindowText().count(texts::kNewFile) >= 2; }, 30s)) << device.log();
    pumpFor(1s);
    (void)station.stop();
    ASSERT_TRUE(pumpUntil([&] { return !station.stopping(); }, 10s));
    hub->unsubscribe(&stream);

    std::vector<std::string> files{first};
    for (const QString& line : logLines(station))
        if (line.contains(texts::kNewFile)) files.push_back(line.section(texts::kNewFile, 1).toStdString());
    ASSERT_EQ(files.size(), 3u) << device.log();
    ASSERT_EQ(framesOfFile.size(), 2u);
    EXPECT_TRUE(station.logWindowText().contains(texts::kStartingContinuous));
    EXPECT_TRUE(station.logWindowText().contains(QStringLiteral("Folyamatos rögzítés; Fájlhossz: 00:00:10.")));
    EXPECT_EQ(station.logWindowText().count(texts::kRecordingFinished), 3) << "each file once, the one the Stop cut too";
    EXPECT_EQ(readFileBytes(device.folder / "olvo-extra.ini"),
              "# Folyamatos naplózás\ncontinuous = on\ncontinuous_period = 10\nlater = kept\n");

    // The start each file's name carries (teszt-yyyyMMdd-hhmmss-llllll-R64.wmv).
    const auto startOf = [](const std::string& file) {
        const QString name = QString::fromStdString(std::filesystem::path(file).filename().string());
        return QDateTime::fromString(name.mid(6, 8) + name.mid(15, 6), QStringLiteral("yyyyMMddHHmmss"));
    };
    const std::vector<std::int16_t> captured = stream.samples();
    long expected = 0;
    for (std::size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k]);
        const QDateTime start = startOf(files[k]);
        if (k > 0) {
            EXPECT_NE(files[k].find("-000010-R64.wmv"), std::string::npos);
            EXPECT_EQ(start.time().second() % 10, 0) << "named by its boundary";
        }
        const DecodedRecording decoded = decodeRecording(files[k]);
        ASSERT_EQ(decoded.error, "");
        if (k + 1 < files.size()) {
            // Cut at its boundary: the sound server's frames keep to the
            // clock within the switch's tolerance, not to the frame (it
            // repeats or skips a little when it is busy). The first file's
            // start was placed while the capture timeline of the newly opened
            // card was settling (by up to a tenth of a second); its end is
            // placed by the settled one.
            const long planned = static_cast<long>(start.secsTo(startOf(files[k + 1]))) * 44100;
            EXPECT_NEAR(static_cast<double>(framesOfFile[k]), static_cast<double>(planned), (k == 0 ? 0.15 : 0.05) * 44100);
            EXPECT_TRUE(lastsFor(decoded, static_cast<double>(framesOfFile[k]) / 44100)) << decoded.audioSeconds();
        }
        // The first file is found near where the time of its first sound in
        // its header puts it; each after it exactly where
        // the one before ended. A file whose sound is not in the stream is not
        // found at all.
        if (k == 0) {
            const auto firstSound = encoder::readRecordingFacts(files[k]).firstSoundMicros;
            ASSERT_TRUE(firstSound) << "the header tells when its first sound was captured";
            expected = static_cast<long>(
                audio::framesIn(audio::captureTimeOf(WallTime(std::chrono::microseconds(*firstSound))) - stream.first()));
        }
        // (The first file is searched for wider: this test's own stream was
        // placed while the capture timeline had just begun to settle. Where
        // a file's sound really lies in time, a click played at a known
        // moment shows: NamedSecondTest.)
        const std::optional<long> offset = offsetOfSound(captured, decoded.left, expected, k == 0 ? 22050 : 2205);
        ASSERT_TRUE(offset.has_value()) << "the file's sound is not in the captured stream near frame " << expected;
        if (k > 0) {
            EXPECT_EQ(*offset, expected) << "lost or repeated frames before this file";
        }
        if (k + 1 < files.size()) expected = *offset + static_cast<long>(framesOfFile[k]);

        if (k + 1 < files.size()) {
            std::filesystem::path subtitle = files[k];
            subtitle.replace_extension(".sub");
            ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(subtitle); }, 10s)) << subtitle;
            const std::vector<std::string> cues = cueTexts(subtitle);
            ASSERT_FALSE(cues.empty());
            EXPECT_EQ(cues.front(), "Ch:teszt, D: " + start.toString(QStringLiteral("yyyy.MM.dd")).toStdString() +
                                        ", T: " + start.toString(QStringLiteral("HH:mm:ss")).toStdString());
        }
    }
}

// A local webhook: every POST's body, answered 204 (or the connection closed
// at once when `refuse` is set).
class WebhookReceiver {
public:
    explicit WebhookReceiver(bool refuse = false) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, refuse] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                if (refuse) {
                    ++refused;
                    socket->abort();
                    socket->deleteLater();
                    continue;
                }
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    buffer_[socket] += socket->readAll();
                    const QByteArray& request = buffer_[socket];
                    const qsizetype headerEnd = request.indexOf("\r\n\r\n");
                    if (headerEnd < 0) return;
                    const qsizetype lengthAt = request.toLower().indexOf("content-length:");
                    const int length = lengthAt < 0 ? 0 : request.mid(lengthAt + 15, request.indexOf("\r\n", lengthAt) - lengthAt - 15).trimmed().toInt();
                    if (request.size() < headerEnd + 4 + length) return;
                    bodies.push_back(request.mid(headerEnd + 4, length).toStdString());
                    socket->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/hook"; }
    std::vector<std::string> bodies;
    int refused = 0;

private:
    QTcpServer server_;
    std::map<QTcpSocket*, QByteArray> buffer_;
};

// Tone, silence longer than the alarm's time, tone again.
Signal toneSilenceTone() {
    Signal tone = Signal::tone(3.0, 12000, 12000);
    Signal signal = tone;
    signal.samples.insert(signal.samples.end(), static_cast<std::size_t>(4 * 44100 * 2), 0);
    signal.samples.insert(signal.samples.end(), tone.samples.begin(), tone.samples.end());
    return signal;
}

// Dead air on the real test sound server: one alarm raised and cleared once,
// in the log, by the command (with its arguments) and by the webhook.
TEST(SilenceAlarmDeviceTest, IsRaisedAndClearedOnceByTheLogTheCommandAndTheWebhook) {
    ASSERT_TRUE(soundServerRuns());
    DeviceStation device;
    WebhookReceiver webhook;
    const auto said = device.folder / "riasztasok.txt";
    writeFileBytes(device.folder / "riaszt.sh", "#!/bin/sh\nprintf '%s|%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" >> '" +
                                                   said.string() + "'\n");
    std::filesystem::permissions(device.folder / "riaszt.sh", std::filesystem::perms::owner_all);
    writeFileBytes(device.folder / "olvo-extra.ini",
                   "continuous = on\ncontinuous_period = 3600\nsilence_threshold_db = -50\nsilence_seconds = 2\n"
                   "alarm_command = " + (device.folder / "riaszt.sh").string() + "\nalarm_webhook = " + webhook.url() + "\n");
    ASSERT_TRUE(device.startUp());
    Station& station = *device.station;
    pumpFor(1s);
    (void)press(station);
    ASSERT_TRUE(station.isRecording()) << device.log();
    SignalPlayer player(toneSilenceTone());

    ASSERT_TRUE(pumpUntil([&] { return station.logWindowText().contains(texts::kSilenceAlarm.arg(2)); }, 15s)) << device.log();
    ASSERT_TRUE(pumpUntil([&] { return station.logWindowText().contains(QStringLiteral("Újra van hang a bemeneten")); }, 15s))
        << device.log();
    const auto linesSaid = [&] {
        const std::string text = readFileBytes(said);
        return std::count(text.begin(), text.end(), '\n');
    };
    ASSERT_TRUE(pumpUntil([&] { return webhook.bodies.size() >= 2 && linesSaid() >= 2; }, 10s));
    pumpFor(2s);  // nothing more comes
    player.finish();
    (void)station.stop();
    ASSERT_TRUE(pumpUntil([&] { return !station.stopping(); }, 10s));

    EXPECT_EQ(station.logWindowText().count(QStringLiteral("Csend a bemeneten")), 1) << device.log();
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("Újra van hang a bemeneten")), 1) << device.log();
    const std::string lines = readFileBytes(said);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
    EXPECT_EQ(lines.rfind("teszt|silence|raised|Csend a bemeneten 2 másodperce!\n", 0), 0u) << lines;
    EXPECT_NE(lines.find("\nteszt|silence|cleared|Újra van hang a bemeneten ("), std::string::npos) << lines;
    ASSERT_EQ(webhook.bodies.size(), 2u);
    EXPECT_NE(webhook.bodies[0].find("\"alarm\":\"silence\""), std::string::npos) << webhook.bodies[0];
    EXPECT_NE(webhook.bodies[0].find("\"state\":\"raised\""), std::string::npos) << webhook.bodies[0];
    EXPECT_NE(webhook.bodies[0].find("\"station\":\"teszt\""), std::string::npos) << webhook.bodies[0];
    EXPECT_NE(webhook.bodies[1].find("\"state\":\"cleared\""), std::string::npos) << webhook.bodies[1];
}

// A webhook that refuses every delivery is tried again and then logged; the
// recording goes on meanwhile and the station's loop never waits for it.
TEST(SilenceAlarmDeviceTest, AWebhookThatIsDownNeverHoldsTheRecording) {
    ASSERT_TRUE(soundServerRuns());
    AlarmActions::setRetryWaits(200ms, 3);
    DeviceStation device;
    WebhookReceiver webhook(true);
    writeFileBytes(device.folder / "olvo-extra.ini", "continuous = on\nsilence_seconds = 3600\nalarm_webhook = " + webhook.url() + "\n");
    ASSERT_TRUE(device.startUp());
    Station& station = *device.station;
    (void)press(station);
    ASSERT_TRUE(station.isRecording()) << device.log();
    StationDriver(station).raiseAlarm(AlarmKind::CardLost, QStringLiteral("próba"));
    // The loop's turns, by how many tries had been refused by then.
    std::map<int, int> ticksAfterRefusals;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticksAfterRefusals[webhook.refused]; });
    tick.start(10);
    ASSERT_TRUE(pumpUntil([&] { return station.logWindowText().contains(QStringLiteral("A riasztás nem kézbesíthető")); }, 10s))
        << device.log();
    EXPECT_GE(webhook.refused, 3) << "tried again";
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("A riasztás nem kézbesíthető")), 1);
    // Counted by the tries, not by the clock, so a busy machine does not
    // fail it: the loop turned in both waits between the three tries (a
    // refused connection may be tried twice at once by the network layer,
    // so a count of refusals without turns is no wait). A delivery that held
    // the loop through its waits leaves no turns between the refusals.
    int waitsWithTurns = 0;
    for (const auto& [refusals, turns] : ticksAfterRefusals)
        if (refusals > 0 && refusals < webhook.refused && turns > 0) ++waitsWithTurns;
    EXPECT_GE(waitsWithTurns, 2) << "the loop kept turning while the delivery waited to try again";
    EXPECT_TRUE(station.isRecording());
    (void)station.stop();
    ASSERT_TRUE(pumpUntil([&] { return !station.stopping(); }, 10s));
    AlarmActions::setRetryWaits(5000ms, 4);
}

}  // namespace
