// The unattended start on the test sound device: the real encoder records
// what is played into the test sink, and the real program, started with
// --start, arms its daily schedule and records at its time with nobody at the
// window. The files are checked by decoding them.
#include "recorder/core/station.h"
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
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTime>

#include <gtest/gtest.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;

namespace {

// Records real sound and judges the result by decoding the files and measuring length, level and
// pitch. The first test drives a window inside the test process; the other two start copies of the
// program and follow them only through their log files and recordings. In each, the station files
// are written before the window or program loads them, and the tone has to outlast the wait and
// the recording. Times come from the real clock, so the daily tests set their start a few seconds
// ahead.
constexpr double kPeak = 12000, kToneHz = 441;

// A station folder on the given card and daily schedule; no timecode file,
// as Cuewright is not in the test's folder.
void writeStation(const std::filesystem::path& folder, const QString& start, const QString& end, const QString& length,
                  const std::string& shortName = "teszt", const std::string& card = kTestDeviceName) {
    writeStationFiles(folder, {.card = card,
                               .video = defaultVideo().string(),
                               .shortName = shortName,
                               .makeTimecode = "0",
                               .start = start.toStdString(),
                               .end = end.toStdString(),
                               .length = length.toStdString()});
}

// The date is read at the call, giving for example Log/teszt-20240115.log. A path kept over
// midnight goes on naming the earlier day.
std::filesystem::path todaysLog(const std::filesystem::path& folder, const std::string& shortName) {
    return folder / ("Log/" + shortName + "-" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log");
}

// Other files in Media are passed over, so a count of one means one recording, not one file.
std::vector<std::filesystem::path> recordings(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const std::string& name : listFolder(folder / "Media"))
        if (name.ends_with(".wmv")) found.push_back(folder / "Media" / name);
    return found;
}

// The checks go from coarse to fine: a file that fails to decode stops here, then length, then
// level, then pitch. Only the left channel is measured.
void expectTone(const std::filesystem::path& file, double seconds, double hz = kToneHz) {
    const DecodedRecording decoded = decodeRecording(file);
    ASSERT_EQ(decoded.error, "") << file;
    EXPECT_TRUE(lastsFor(decoded, seconds)) << decoded.audioSeconds();
    // Cuts a quarter off each end, so a 4 second file is measured over its middle 2 seconds and
    // silence or a click at the edges does not disturb the result.
    const std::size_t skip = decoded.left.size() / 4;
    const std::vector<float> middle(decoded.left.begin() + static_cast<std::ptrdiff_t>(skip),
                                    decoded.left.end() - static_cast<std::ptrdiff_t>(skip));
    // Comes before the pitch check because a frequency measured on near silence says nothing.
    EXPECT_GT(rmsLevel(middle), 0.1) << "the played tone reached the file";
    EXPECT_NEAR(toneFrequency(middle, decoded.sampleRate), hz, 5) << file;
}

QString timeText(const QTime& time) { return time.toString(QStringLiteral("HH:mm:ss")); }

class StartAtLaunchDeviceTest : public WithApplication, public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so without a sound server no test
    // waits for its timeouts.
    void SetUp() override { ASSERT_TRUE(soundServerRuns()); }
    ProgramFolder folder;
};

TEST_F(StartAtLaunchDeviceTest, NowModeRecordingStartsAtOnce) {
    writeStation(folder.path(), "00:00:00", "00:00:04", "00:00:04");
    ScriptedDialogs dialogs;
    Form1 form;
    // Loading reads the station files, so it has to follow writeStation.
    form.Form_Load();
    ASSERT_EQ(form.soundCards().cboAudioSource->currentText(), kTestDeviceName) << "restored from the last state";
    form.schedule().optMost->click();
    SignalPlayer player(Signal::tone(8.0, kPeak, kPeak, kToneHz));
    // The condition is never true, so this pumps events for the full 500 ms. Of the 8 second tone
    // about 3.5 seconds are then left over after the 4 second recording.
    pumpUntil([] { return false; }, 500ms);  // the tone is flowing

    form.pressStartAtLaunch();
    EXPECT_EQ(form.schedule().cmdStartEncode->text(), "&Stop");
    // The caption turning back to Start is the sign that the recording ended by its own length.
    // Only after that is the file complete enough to decode.
    ASSERT_TRUE(pumpUntil([&] { return form.schedule().cmdStartEncode->text() == "&Start"; }, 15s))
        << form.station().logWindowText().toStdString();

    const auto files = recordings(folder.path());
    ASSERT_EQ(files.size(), 1u);
    expectTone(files[0], 4.0);
    EXPECT_TRUE(form.station().logWindowText().contains(QStringLiteral("Automatikus indítás (--start).")));
    EXPECT_TRUE(form.station().logWindowText().contains(QStringLiteral("Encoder indítása - MOST")));
    // A dialog would block a start with nobody at the window.
    EXPECT_TRUE(dialogs.shown.empty());
}

// The real program in a station folder of its own, started as at login.
TEST_F(StartAtLaunchDeviceTest, ProgramStartedWithStartRecordsItsDailyScheduleUnattended) {
    const QTime start = QTime::currentTime().addSecs(8);
    // addSecs wraps at midnight: 23:59:55 plus 8 seconds is 00:00:03, a time already past today,
    // so the daily start would not come during the test.
    if (start < QTime(0, 0, 30)) GTEST_SKIP() << "too close to midnight for a daily start today";
    // Longer than the ten seconds in which a daily start may still come.
    writeStation(folder.path(), timeText(start), timeText(start.addSecs(11)), "00:00:11");
    std::filesystem::copy_file(std::filesystem::path(OLVO_BIN_DIR) / "olvo", folder / "olvo");
    const auto logFile = todaysLog(folder.path(), "teszt");
    // Reads the file afresh at each call and gives an empty text until the program has created it,
    // so it can be polled from the start.
    const auto logText = [&] { return std::filesystem::exists(logFile) ? readFileBytes(logFile) : std::string(); };
    // The log holds ANSI bytes, so the accented search text is converted first; as UTF-8 it would
    // not match.
    const auto logHas = [&](const std::string& text) { return logText().find(ansi(text)) != std::string::npos; };

    QProcess program;
    program.start(QString::fromStdString(folder.str("olvo")), {QStringLiteral("--start")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // 24 seconds cover the 8 seconds of waiting, the 11 of recording and a start that comes a
    // little late.
    SignalPlayer player(Signal::tone(24.0, kPeak, kPeak, kToneHz));

    // Armed at once: the daily summary is logged, no recording yet.
    EXPECT_TRUE(waitUntil([&] { return logHas("Csatorna: teszt;\r\n Hangrögzítő eszköz: " + std::string(kTestDeviceName)); },
                          6s))
        << logText();
    EXPECT_TRUE(logHas("Automatikus indítás (--start)."));
    EXPECT_TRUE(recordings(folder.path()).empty());

    ASSERT_TRUE(waitUntil([&] { return logHas("Encoder indítása - NAPI"); }, 12s)) << logText();
    // Accepts the set second and the two after it: for 10:00:08 also 10:00:09 and 10:00:10. An
    // earlier start fails.
    EXPECT_TRUE(logHas(timeText(start).toStdString() + ": Encoder indítása - NAPI") ||
                logHas(timeText(start.addSecs(1)).toStdString() + ": Encoder indítása - NAPI") ||
                logHas(timeText(start.addSecs(2)).toStdString() + ": Encoder indítása - NAPI"))
        << "started in the seconds after its time: " << logText();
    ASSERT_TRUE(waitUntil([&] { return logHas("Kódolás befejezve. Fájl neve: "); }, 16s)) << logText();
    EXPECT_EQ(program.state(), QProcess::Running) << "daily mode waits for the next day";
    // Needed because the program would otherwise wait for tomorrow. The recording is already
    // finished, so the kill does not cut it.
    program.kill();
    program.waitForFinished(5000);

    const auto files = recordings(folder.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("teszt-" + QDate::currentDate().toString("yyyyMMdd").toStdString() + "-")) << name;
    // The scheduled length 00:00:11 appears in the name as 000011.
    EXPECT_TRUE(name.ends_with("-000011-R64.wmv")) << name;
    expectTone(files[0], 11.0);
}

// Two stations on one machine: two programs from two folders, each on a
// source of the sound server of its own, record at the same time, and each
// file holds the sound of its own source only.
TEST_F(StartAtLaunchDeviceTest, TwoProgramsRecordTwoSourcesAtOnceEachOnlyItsOwn) {
    const QTime start = QTime::currentTime().addSecs(8);
    if (start < QTime(0, 0, 30)) GTEST_SKIP() << "too close to midnight for a daily start today";
    // Declared before the programs and players, so the sinks are destroyed after them and stay in
    // place while in use.
    NullSink sinkA{"olvo_sta", "Olvo_STA"};
    NullSink sinkB{"olvo_stb", "Olvo_STB"};
    TempDir otherFolder;
    struct Run {
        std::filesystem::path folder;
        std::string shortName, card;
        double hz;
    };
    // The pitches lie 559 Hz apart and expectTone allows 5, so a recording of the other source
    // cannot pass.
    const std::vector<Run> runs{{folder.path(), "sta", sinkA.card(), 441},
                                {otherFolder.path(), "stb", sinkB.card(), 1000}};
    // Held by pointer because a QProcess can be neither copied nor moved into a vector.
    std::vector<std::unique_ptr<QProcess>> programs;
    for (const Run& run : runs) {
        // Both stations get the same start and length, which makes the recordings overlap.
        // Different short names keep their logs and files apart.
        writeStation(run.folder, timeText(start), timeText(start.addSecs(5)), "00:00:05", run.shortName, run.card);
        std::filesystem::copy_file(std::filesystem::path(OLVO_BIN_DIR) / "olvo", run.folder / "olvo");
        programs.push_back(std::make_unique<QProcess>());
        programs.back()->start(QString::fromStdString((run.folder / "olvo").string()), {QStringLiteral("--start")});
        ASSERT_TRUE(programs.back()->waitForStarted(10000));
    }
    SignalPlayer intoA(Signal::tone(18.0, kPeak, kPeak, runs[0].hz), sinkA.name());
    SignalPlayer intoB(Signal::tone(18.0, kPeak, kPeak, runs[1].hz), sinkB.name());

    for (const Run& run : runs) {
        const auto logFile = todaysLog(run.folder, run.shortName);
        const auto logText = [&] { return std::filesystem::exists(logFile) ? readFileBytes(logFile) : std::string(); };
        // The waits run one after the other, but the programs run side by side, so the second has
        // usually finished when its turn comes.
        EXPECT_TRUE(waitUntil([&] { return logText().find(ansi("Kódolás befejezve. Fájl neve: ")) != std::string::npos; },
                              25s))
            << run.shortName << ": " << logText();
    }
    // Both are stopped before any file is checked, so a fatal check below leaves no program
    // running.
    for (auto& program : programs) {
        program->kill();
        program->waitForFinished(5000);
    }
    for (const Run& run : runs) {
        const auto files = recordings(run.folder);
        ASSERT_EQ(files.size(), 1u) << run.shortName;
        EXPECT_TRUE(files[0].filename().string().starts_with(run.shortName + "-")) << files[0];
        expectTone(files[0], 5.0, run.hz);
    }
}

}  // namespace
