// Recordings and previews from the window as the operator makes them: the
// real encoder records the test sound device, Cuewright and wmindexer run as
// the program folder's helpers, and the player is mpv on the test X display.
#include "platform/windows/window_finder.h"
#include "recorder/core/station.h"
#include "platform/services/program_ending.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/main_window.h"
#include "recorder/window/preview_controller.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/recording_files.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: Xlib comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using namespace std::chrono_literals;

namespace {

// The text ends each entry with CR LF, so splitting leaves one empty string at the back, which is
// dropped. An empty log gives an empty list.
QStringList logLines(const Form1& form) {
    QStringList lines = form.station().logWindowText().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

// Only the end of a line is compared, so whatever stands before the message does not matter.
int count(const QStringList& lines, const QString& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(part); }));
}

// The process id an X client gives its window (_NET_WM_PID), 0 when unknown.
pid_t windowPid(platform::WindowHandle window) {
    // Opens a connection of its own for each call, to the display named by DISPLAY, and closes it
    // before returning.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &n, &after, &data) == Success && data && n == 1)
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    // Xlib may hand back a buffer even when the property did not have the one value wanted, so it
    // is freed whatever the check above said.
    if (data) XFree(data);
    XCloseDisplay(display);
    return pid;
}

// Signal 0 delivers nothing and only tests whether the process can be signalled. A child that has
// ended still counts as present until its parent has reaped it. The pid must be above 0, because 0
// stands for the caller's own process group.
bool processGone(pid_t pid) { return ::kill(pid, 0) != 0; }

// Used in a failure message, to tell a lost X display from a player window that did not appear.
bool displayAnswers() {
    Display* display = XOpenDisplay(nullptr);
    if (display) XCloseDisplay(display);
    return display != nullptr;
}

// The last `count` lines of a text.
std::string lastLines(const std::string& text, int count) {
    // Walks back from the end, one newline for each count. The test for at > 0 keeps at - 1 from
    // wrapping round, and when no newline is left the whole text is returned.
    std::size_t at = text.size();
    while (count-- > 0 && at > 0) at = text.rfind('\n', at - 1) == std::string::npos ? 0 : text.rfind('\n', at - 1);
    return text.substr(at);
}

// Each test gets a fresh program folder, scripted dialogs and a form. WithApplication is a base
// class, so it is constructed before the form's widgets and destroyed after them.
class PreviewDeviceTest : public WithApplication, public ::testing::Test {
protected:
    // The helpers' links and the station files are in place before Form_Load runs. If an ASSERT
    // fails here, GoogleTest skips the test body but still calls TearDown.
    void SetUp() override {
        ASSERT_TRUE(soundServerRuns());
        olvo::platform::setProgramEnding([] {});
        for (const char* tool : {"cuewright", "wmindexer"})
            std::filesystem::create_symlink(std::filesystem::path(OLVO_BIN_DIR) / tool, folder / tool);
        writeStationFiles(folder.path(), {.card = kTestDeviceName, .video = defaultVideo().string()});
        form.Form_Load();
        form.soundCards().connectControls();
        ASSERT_TRUE(form.soundCards().fillSoundCards());
        // findText gives -1 when the device is not listed, which clears the selection; the check
        // of the current text then stops the test.
        form.soundCards().cboAudioSource->setCurrentIndex(form.soundCards().cboAudioSource->findText(kTestDeviceName));
        ASSERT_EQ(form.soundCards().cboAudioSource->currentText(), kTestDeviceName);
        ASSERT_TRUE(pumpUntil([this] { return !form.lblTime->text().isEmpty(); }, 3s));
    }
    // The encoder can be null when SetUp broke off or nothing was recorded. One still running, as
    // when a test ended before its recording did, is stopped while the form and its folder still
    // exist.
    void TearDown() override {
        if (StationDriver(form.station()).encoder() && StationDriver(form.station()).encoder()->runState() != encoder::RunState::Stopped) StationDriver(form.station()).encoder()->stop();
        olvo::platform::setProgramEnding({});
    }

    // Starts a recording of the given HH:mm:ss length through the window's own controls and
    // returns once the icon's tooltip shows that it runs.
    void recordNow(const char* length) {
        form.schedule().optMost->click();
        form.schedule().txtDuration->setText(QString::fromUtf8(length));
        // setText does not emit editingFinished as leaving the field after typing does, so the
        // length is committed explicitly before Start is clicked.
        form.station().commitDuration();
        form.schedule().cmdStartEncode->click();
        ASSERT_TRUE(pumpUntil([this] { return form.Image1->toolTip() == "Felvétel"; }, 3s));
    }
    // Call it only after recordNow: the encoder is dereferenced without a null check.
    std::filesystem::path recordedFile() const { return StationDriver(form.station()).encoder()->file().localFileName(); }

    // Members are destroyed in reverse order, so the form goes first and the folder last.
    ProgramFolder folder;
    ScriptedDialogs dialogs;
    Form1 form;
};

TEST_F(PreviewDeviceTest, ARecordingFromTheWindowEndsWithItsWallClockSubtitlesBesideIt) {
    SignalPlayer player(Signal::tone(8.0, 8000, 8000));
    recordNow("00:00:05");
    // The start time and the date are read while the recording runs, to be compared with the first
    // cue afterwards.
    const QString start = form.schedule().txtStartTime->text();
    const QString date = olvo::recorder::dateText();
    // Both conditions are needed: the button back at Start shows that the recording is over, the
    // idle marker timer that its marker work is over too.
    ASSERT_TRUE(pumpUntil([this] { return form.schedule().cmdStartEncode->text() == "&Start" && !StationDriver(form.station()).markerTimer()->isActive(); }, 20s))
        << logLines(form).join('\n').toStdString();

    const std::filesystem::path file = recordedFile();
    const std::vector<std::string> cues = cueTexts(file.parent_path() / (file.stem().string() + ".sub"));
    // Five seconds of recording give six cues, one more than its seconds.
    ASSERT_EQ(cues.size(), 6u);
    // The cue carries the date without the last character of dateText, hence chopped(1).
    EXPECT_EQ(cues.front(), "Ch:teszt, D: " + date.chopped(1).toStdString() + ", T: " + start.toStdString());
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / (file.stem().string() + ".stopsub")));
    const QStringList lines = logLines(form);
    EXPECT_EQ(count(lines, QStringLiteral("Timecode generálása befejeződött.")), 1);
    EXPECT_LE(count(lines, QStringLiteral("Timecode generálás...")), 1);
}

// During a recording the play button opens mpv on the indexed preview with
// its subtitles; a second click closes that player and plays a fresh preview.
TEST_F(PreviewDeviceTest, PlayOpensTheIndexedPreviewInMpvAndASecondClickReplacesIt) {
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "no test X display: start the test services";
    // mpv's own settings for the test: no sound into the test device, a log to read.
    TempDir mpvHome;
    // The log lies in the temporary folder, and the test later reads it to see what mpv loaded.
    // MPV_HOME has to be set before the first click on play, since a player inherits the
    // environment it is started with.
    const auto mpvLog = mpvHome / "mpv.log";
    writeFileBytes(mpvHome / "mpv.conf", "ao=null\nvo=x11\nlog-file=" + mpvLog.string() + "\n");
    ::setenv("MPV_HOME", mpvHome.path().c_str(), 1);

    SignalPlayer player(Signal::tone(40.0, 8000, 8000));
    recordNow("00:01:00");
    // The condition is never true, so this runs the event loop for the full five seconds. A plain
    // sleep would hold up the form's timers.
    pumpUntil([] { return false; }, 5s);  // some seconds recorded, the recording's own subtitles made

    const std::string title = "*preview-teszt-20-idx.wmv*";
    std::vector<platform::WindowHandle> found;
    // Each call searches anew and leaves the handle in found for the lines below. Exactly one
    // match is required, so a moment when the old and the new player both show a window does not
    // count.
    const auto playerWindow = [&] { return platform::FindWindowsLike(found, 0, title, "*") == 1; };

    form.preview().cmdPlay->click();
    // The button is disabled while the preview is being made, so its return marks the end of that
    // work; the player's window is waited for separately.
    ASSERT_TRUE(pumpUntil([this] { return form.preview().cmdPlay->isEnabled(); }, 40s)) << logLines(form).join('\n').toStdString();
    ASSERT_TRUE(pumpUntil(playerWindow, 20s)) << "mpv shows the preview; log:\n" << logLines(form).join('\n').toStdString();
    const pid_t first = windowPid(found.front());
    // 0 means that the id is unknown, and processGone(0) would ask about the test's own process
    // group and not about the player.
    ASSERT_GT(first, 0);

    // Both previews are written to this same path, so the first one's length must be measured
    // before the second click.
    const std::string indexed = (folder / "Media" / "preview-teszt-20-idx.wmv").string();
    // csv=p=0 makes ffprobe print the bare number, which std::stod can read.
    const ProcessResult probe = runProcess(
        {"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", indexed});
    ASSERT_EQ(probe.exitStatus, 0) << probe.err;
    const double duration = std::stod(probe.out);
    // At least five seconds were recorded before the click, so over three leaves a margin; under
    // twenty shows a part of the recording and not the whole minute ordered.
    EXPECT_GT(duration, 3.0) << "the preview's real length";
    EXPECT_LT(duration, 20.0);
    const std::vector<std::string> cues = cueTexts(folder / "Media" / "preview-teszt-20-idx.sub");
    ASSERT_GE(cues.size(), 4u);
    EXPECT_TRUE(cues.front().ends_with(", T: " + form.schedule().txtStartTime->text().toStdString())) << cues.front();
    // mpv creates and fills its log while it starts. The check for existence comes first so that a
    // file not yet there is not read.
    ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(mpvLog) && readFileBytes(mpvLog).find("--sid=1") != std::string::npos; }, 10s))
        << "mpv lists the subtitle track";
    EXPECT_NE(readFileBytes(mpvLog).find("preview-teszt-20-idx.sub"), std::string::npos);

    // Lets the recording grow further, so that the second preview is measurably longer than the
    // first.
    pumpUntil([] { return false; }, 2s);
    form.preview().cmdPlay->click();
    EXPECT_TRUE(pumpUntil([&] { return processGone(first); }, 15s)) << "the first player was asked to close";
    ASSERT_TRUE(pumpUntil([this] { return form.preview().cmdPlay->isEnabled(); }, 40s)) << logLines(form).join('\n').toStdString();
    // The order matters: playerWindow refills found, and only then is front() valid. The process
    // id tells the new player from the old one, as both titles match the same pattern.
    ASSERT_TRUE(pumpUntil([&] { return playerWindow() && windowPid(found.front()) != first; }, 20s))
        << "a fresh player shows the new preview; windows of that title: " << found.size()
        << "; the display answers: " << displayAnswers() << "; mpv's log ends:\n"
        << lastLines(readFileBytes(mpvLog), 15) << "\nlog:\n" << logLines(form).join('\n').toStdString();
    const pid_t second = windowPid(found.front());
    const double secondDuration = std::stod(runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries",
                                                        "format=duration", "-of", "csv=p=0", indexed}).out);
    // With a first preview of 6.0 seconds, for example, the second must be longer than 7.0.
    EXPECT_GT(secondDuration, duration + 1.0) << "the fresh preview reaches further";
    // One copy message for each of the two clicks, so the second click made a new copy and did not
    // show the old one again.
    EXPECT_EQ(count(logLines(form), QStringLiteral("Felvétel másolása...")), 2);

    platform::requestWindowClose(found.front());
    pumpUntil([&] { return processGone(second); }, 10s);
    // SIGTERM ends a player that has not closed within ten seconds of being asked, so that it does
    // not outlive the test.
    if (!processGone(second)) ::kill(second, SIGTERM);
    ::unsetenv("MPV_HOME");
}

}  // namespace
