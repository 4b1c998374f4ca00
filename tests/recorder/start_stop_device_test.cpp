// Recordings made from the window as the operator makes them: the real
// encoder records the test sound device (started by the test set-up) while
// the window's own timers run; the files are checked by decoding them.
#include "recorder/core/station.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/main_window.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/small_disk.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;

namespace {

constexpr double kLeftPeak = 16000, kRightPeak = 8000, kToneHz = 441;

// A non-empty log ends with a line break, so the split leaves an empty last entry: "a\r\nb\r\n"
// gives "a", "b" and "". Dropping it makes back() the last logged line. An empty log splits into
// one empty string, which is dropped too, so the result is an empty list.
QStringList logLines(const Form1& form) {
    QStringList lines = form.station().logWindowText().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

bool logHas(const Form1& form, const QString& part) { return form.station().logWindowText().contains(part); }

// The tone is in the middle of the recording, on both channels, at the
// played balance.
void expectPlayedTone(const DecodedRecording& decoded) {
    // Cuts a quarter of the samples from each end, but at most 22050, so silence or a partial tone
    // at the edges does not disturb the measurement. At 44100 Hz a five-second channel has 220500
    // samples; a quarter would be 55125, so the cap applies and half a second goes from each end.
    // At least half of the samples stay, however short the recording.
    const auto middle = [&](const std::vector<float>& s) {
        const std::size_t skip = std::min<std::size_t>(s.size() / 4, 22050);
        return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(skip), s.end() - static_cast<std::ptrdiff_t>(skip));
    };
    const std::vector<float> left = middle(decoded.left), right = middle(decoded.right);
    EXPECT_NEAR(toneFrequency(left, decoded.sampleRate), kToneHz, 5);
    EXPECT_NEAR(toneFrequency(right, decoded.sampleRate), kToneHz, 5);
    // Has to come before the ratio below, which would divide by almost nothing if the right
    // channel were silent. ASSERT in a helper returns from the helper only; the calling test goes
    // on.
    ASSERT_GT(rmsLevel(right), 0.01) << "the tone reached the file";
    // 16000 / 8000 gives 2. Swapped channels would give 0.5 and a mono mix 1, both far outside the
    // 0.2 tolerance.
    EXPECT_NEAR(rmsLevel(left) / rmsLevel(right), kLeftPeak / kRightPeak, 0.2);
}

// Base classes are constructed before the members, so WithApplication is set up before the form
// and its widgets come into being.
class StartStopDeviceTest : public WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(soundServerRuns());
        // Set before Form_Load, so that a start-up that wants to end the program is counted here
        // instead.
        olvo::platform::setProgramEnding([this] { ++programEnds; });
        // Written before Form_Load, which has to find the station and its saved card already on
        // disk.
        writeStationFiles(folder.path(), {.card = kTestDeviceName, .video = defaultVideo().string()});
        form.Form_Load();
        // The start-up chooses the saved card; made sure of here.
        form.soundCards().connectControls();
        ASSERT_TRUE(form.soundCards().fillSoundCards());
        // If the device is not in the list, findText gives -1, the box is left without a selection
        // and the next check fails on an empty text.
        form.soundCards().cboAudioSource->setCurrentIndex(form.soundCards().cboAudioSource->findText(kTestDeviceName));
        ASSERT_EQ(form.soundCards().cboAudioSource->currentText(), kTestDeviceName);
        ASSERT_EQ(programEnds, 0);
        // The clock tick has shown the time once.
        ASSERT_TRUE(pumpUntil([this] { return !form.lblTime->text().isEmpty(); }, 3s)) << "the clock does not tick";
    }
    // Runs even when an ASSERT has left the test early, so a recording may still be going on and
    // is stopped here. The encoder may also not exist yet when SetUp itself failed, hence the null
    // check. The ending handler captures this fixture and must be removed before the fixture is
    // destroyed.
    void TearDown() override {
        if (StationDriver(form.station()).encoder() && StationDriver(form.station()).encoder()->runState() != encoder::RunState::Stopped) StationDriver(form.station()).encoder()->stop();
        olvo::platform::setProgramEnding({});
    }

    // Setting the text from code does not emit the line edit's editingFinished signal, so the
    // commit that follows an operator's typing is called explicitly.
    void setLength(const char* length) {
        form.schedule().txtDuration->setText(QString::fromUtf8(length));
        form.station().commitDuration();
    }
    // Asks the encoder for the name, so it may be called only once the encoder exists. The tests
    // also use it after the recording has ended or failed to start.
    std::filesystem::path recordedFile() const { return StationDriver(form.station()).encoder()->file().localFileName(); }

    // The order matters: members are destroyed in reverse, so the form goes while the scripted
    // dialogs and the folder it works with still exist.
    ProgramFolder folder;
    ScriptedDialogs dialogs;
    Form1 form;
    int programEnds = 0;
};

TEST_F(StartStopDeviceTest, NowModeRecordsFiveSecondsOfThePlayedToneAndReturnsToStart) {
    // Nine seconds cover the half-second lead and the five recorded seconds, with about three to
    // spare for a slow start.
    SignalPlayer player(Signal::tone(9.0, kLeftPeak, kRightPeak, kToneHz));
    form.schedule().optMost->click();
    setLength("00:00:05");
    // The condition is never true, so this just runs the event loop for the whole half second; the
    // false result is expected and ignored.
    pumpUntil([] { return false; }, 500ms);  // the tone is flowing

    form.schedule().cmdStartEncode->click();
    EXPECT_EQ(form.schedule().cmdStartEncode->text(), "&Stop");
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    ASSERT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Felvétel"; }, 2s));
    ASSERT_TRUE(pumpUntil([this] { return form.schedule().cmdStartEncode->text() == "&Start"; }, 15s))
        << logLines(form).join('\n').toStdString();

    const std::filesystem::path file = recordedFile();
    const QString start = form.schedule().txtStartTime->text();
    // The name is built from the date stamp, the start time and the length, both without colons: a
    // start of 14:05:09 with a length of 00:00:05 gives 140509-000005.
    EXPECT_EQ(file, folder / "Media" / ("teszt-" + StationDriver(form.station()).dateStamp().toStdString() + "-" +
                                        QString(start).remove(':').toStdString() + "-000005-R64.wmv"));
    const DecodedRecording decoded = decodeRecording(file);
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(lastsFor(decoded, 5.0)) << decoded.audioSeconds();
    expectPlayedTone(decoded);

    const QStringList lines = logLines(form);
    const QString summary = QStringLiteral("Csatorna: teszt; Hangrögzítő eszköz: ") + kTestDeviceName +
                            QStringLiteral("; Kezdés: ") + start + QStringLiteral("; Vége: ") + form.schedule().txtEnd->text() +
                            QStringLiteral("; Hossz: 00:00:05.");
    const QString finished = QStringLiteral("Kódolás befejezve. Fájl neve: ") + QString::fromStdString(file.string());
    // The lines carry the time they were logged; the start field shows the clock label.
    const QRegularExpression timed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d: "));
    for (const QString& message : {QStringLiteral("Encoder indítása - MOST"), summary, finished}) {
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(message); });
        ASSERT_NE(found, lines.end()) << message.toStdString();
        // The prefix "HH:mm:ss: " is ten characters long. Together with the pattern below, this
        // proves that nothing but the time stands before the message.
        EXPECT_EQ(*found, found->left(10) + message);
        EXPECT_TRUE(timed.match(*found).hasMatch()) << found->toStdString();
    }
    const std::string logFile = readFileBytes(StationDriver(form.station()).logFileName().toStdString());
    // Lines in the file begin with the date as well, so the messages are searched for without
    // their prefix.
    for (const QString& line : {summary, finished}) EXPECT_NE(logFile.find(ansi(line.toStdString())), std::string::npos);

    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_TRUE(form.soundCards().cboAudioSource->isEnabled());
    EXPECT_TRUE(form.schedule().txtDuration->isEnabled());
    // The status picture is refreshed by a timer, not by the end of the recording itself, so it
    // may lag behind the button and is waited for.
    EXPECT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Encoder inaktív"; }, 2s));
    EXPECT_TRUE(dialogs.shown.size() <= 1u) << "at most the start-up's missing player";
}

TEST_F(StartStopDeviceTest, OnceModeStartsInTheSecondOfItsStartTime) {
    SignalPlayer player(Signal::tone(10.0, kLeftPeak, kRightPeak, kToneHz));
    form.schedule().opt1X->click();
    // Three seconds ahead leaves time to arm the monitor and see its waiting report before the
    // start is due. The same text is later expected in the log line and in the file name.
    const QString start = QTime::currentTime().addSecs(3).toString(QStringLiteral("HH:mm:ss"));
    form.schedule().txtStartTime->setText(start);
    form.station().commitStartTime();
    setLength("00:00:03");

    form.schedule().cmdStartEncode->click();
    ASSERT_TRUE(pumpUntil([this] { return logHas(form, QStringLiteral("Várakozás indításra.... ")); }, 1s));
    ASSERT_TRUE(pumpUntil([this] { return logHas(form, QStringLiteral("Encoder indítása - 1X")); }, 6s));
    const QStringList lines = logLines(form);
    const QString startLine = *std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith("Encoder indítása - 1X"); });
    // The whole line is compared, so the time it carries must be the very second that was set; a
    // start one second late fails here. Unlike the lines of the immediate start, this one has the
    // date before the time.
    EXPECT_EQ(startLine, olvo::recorder::dateText() + QChar('-') + start + QStringLiteral(": Encoder indítása - 1X"));

    ASSERT_TRUE(pumpUntil([this] { return form.schedule().cmdStartEncode->text() == "&Start"; }, 10s))
        << lines.join('\n').toStdString();
    const std::filesystem::path file = recordedFile();
    EXPECT_EQ(file.filename().string(), "teszt-" + StationDriver(form.station()).dateStamp().toStdString() + "-" +
                                            QString(start).remove(':').toStdString() + "-000003-R64.wmv");
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble()) << "the whole file is on disk";
    const DecodedRecording decoded = decodeRecording(file);
    ASSERT_EQ(decoded.error, "");
    EXPECT_TRUE(lastsFor(decoded, 3.0)) << decoded.audioSeconds();
    expectPlayedTone(decoded);
    EXPECT_TRUE(logHas(form, QStringLiteral("Kódolás befejezve. Fájl neve: ") + QString::fromStdString(file.string())));
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
}

// ---- a full disk ------------------------------------------------------------------------

// The media folder on a small file system of 300 KB with `freeBytes` left;
// where none can be mounted, a file-size limit of this process stands in.
class FullDiskDeviceTest : public StartStopDeviceTest {
protected:
    // To be called before the start click. With the fallback, freeBytes is the largest size a file
    // may reach, not the space left, and the recorder names a different cause, so the expected
    // text is chosen here as well. The text stops partway through the message; the tests compare
    // only up to that point.
    void onSmallDisk(std::size_t freeBytes) {
        disk = std::make_unique<SmallDisk>(folder / "Media", 300 * 1024);
        if (disk->mounted()) {
            disk->leaveFree(freeBytes);
            cause = QStringLiteral("betelt a lemez (-2147024784 There is not enough space on the disk.");
        } else {
            limit = std::make_unique<FileSizeLimit>(freeBytes);
            cause = QStringLiteral("a fájl elérte a legnagyobb megengedett méretet (-2147024673 ");
        }
    }
    // The base class stops a running encoder first, so the file is closed while its disk is still
    // mounted. The disk lies inside the fixture's folder and has to be gone before that folder is
    // removed.
    void TearDown() override {
        StartStopDeviceTest::TearDown();
        limit.reset();
        disk.reset();
    }

    // Exists after onSmallDisk even when mounting failed; the limit below is set only in that
    // case.
    std::unique_ptr<SmallDisk> disk;
    std::unique_ptr<FileSizeLimit> limit;
    QString cause;
};

TEST_F(FullDiskDeviceTest, ADiskThatFillsUpGivesTheErrorLineAndTheRedStatusAndKeepsWhatWasWritten) {
    onSmallDisk(24 * 1024);  // about two seconds of recording
    SignalPlayer player(Signal::tone(5.0, kLeftPeak, kRightPeak, kToneHz));  // outlasts the disk
    form.schedule().optMost->click();
    setLength("00:00:10");
    pumpUntil([] { return false; }, 500ms);

    form.schedule().cmdStartEncode->click();
    ASSERT_EQ(form.schedule().cmdStartEncode->text(), "&Stop");
    // The wait is shorter than the ten seconds asked for, so a recording that ran its full length
    // would fail here.
    ASSERT_TRUE(pumpUntil([this] { return form.schedule().cmdStartEncode->text() == "&Start"; }, 8s))
        << "the failure ends the recording early\n" << logLines(form).join('\n').toStdString();
    const QString file = QString::fromStdString(recordedFile().string());
    const QStringList lines = logLines(form);
    const QString failure = QStringLiteral("Kódolási hiba! A(z) ") + file + QStringLiteral(" fájl írása megszakadt: ") + cause;
    // Skips the ten characters of the time and compares only the beginning, because the cause is
    // followed by details that are not checked.
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.mid(10).startsWith(failure); });
    ASSERT_NE(found, lines.end()) << failure.toStdString() << "\n" << lines.join('\n').toStdString();
    // The finished line must come directly after the failure. The end check comes first, since the
    // failure could be the last line and must not be read past.
    EXPECT_TRUE(std::next(found) != lines.end() &&
                std::next(found)->endsWith(QStringLiteral("Kódolás befejezve. Fájl neve: ") + file));
    EXPECT_TRUE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Encoder hiba!"; }, 2s)) << "the red status";
    EXPECT_NE(readFileBytes(StationDriver(form.station()).logFileName().toStdString()).find(ansi(failure.toStdString())), std::string::npos);

    // The limit holds for the whole process, so it is lifted before the recording is decoded.
    limit.reset();
    const DecodedRecording decoded = decodeRecording(recordedFile());
    ASSERT_EQ(decoded.error, "") << "what was written before the disk filled up plays";
    // The lower bound shows that real sound was kept, the upper one that the file was cut well
    // before its ten seconds.
    EXPECT_GT(decoded.audioSeconds(), 0.5);
    EXPECT_LT(decoded.audioSeconds(), 6.0);
    EXPECT_NEAR(toneFrequency(decoded.left, decoded.sampleRate), kToneHz, 5);
}

TEST_F(FullDiskDeviceTest, AStartOnAFullDiskFailsWithItsFailureRowAndLeavesNoFile) {
    onSmallDisk(0);
    form.schedule().optMost->click();
    setLength("00:00:05");

    form.schedule().cmdStartEncode->click();
    // No events are pumped after the click: the failure has to be in the log by the time the click
    // returns. The encoder still knows the name of the file it could not create.
    const QString file = QString::fromStdString(recordedFile().string());
    const QStringList lines = logLines(form);
    // The cause is known, so it is said: not "unknown error".
    const auto row = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains(" fájl nem írható: "); });
    ASSERT_NE(row, lines.end()) << lines.join('\n').toStdString();
    EXPECT_TRUE(row->contains(QStringLiteral("Kódolási hiba! A(z) ") + file + QStringLiteral(" fájl nem írható: ") + cause))
        << row->toStdString();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Ismeretlen hiba"))) << lines.join('\n').toStdString();
    EXPECT_FALSE(StationDriver(form.station()).fileStatistics()) << "no statistics of a recording that never ran";
    EXPECT_FALSE(std::filesystem::exists(recordedFile())) << "no empty file is left behind";
}

}  // namespace
