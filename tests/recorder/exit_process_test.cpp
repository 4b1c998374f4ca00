// The real recorder on the test desktop (Xvfb with a window manager), driven
// through the keyboard as an operator drives it: the settings dialog, the exit
// button, a service manager's SIGTERM in the middle of a recording, a machine
// without a sound card, and a display that goes away under a recording.
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/recorder/recorder_test_support.h"

#include <QDate>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

using namespace olvo;
using namespace olvo::test;
using namespace std::chrono_literals;

namespace {

const std::string kEndLine = "Esemény napló kiírása. Program befejezése.";

::testing::AssertionResult displayRuns() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return ::testing::AssertionFailure() << "no X display: start the test services (scripts/lib/services.sh)";
    return ::testing::AssertionSuccess();
}

// xdotool, never waiting longer than `seconds`; its output without the line end.
std::string xdotool(std::vector<std::string> arguments, int seconds = 20) {
    std::vector<std::string> argv = {"/usr/bin/timeout", std::to_string(seconds), "/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out = runProcess(argv).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The id of the visible window with exactly this title, once it is there
// (up to 20 s). A search that meets a window closing under it (the settings
// dialog going) ends at once with nothing: it is made again.
std::string windowNamed(const std::string& title) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string ids;
    while (ids.empty() && std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now()).count();
        ids = xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, static_cast<int>(std::max<long long>(left, 1)));
        if (ids.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ids.substr(0, ids.find('\n'));
}

// The visible windows with exactly this title, waited for up to `seconds`
// until there are at least `count`.
std::vector<std::string> windowsNamed(const std::string& title, std::size_t count, int seconds = 20) {
    std::vector<std::string> ids;
    waitUntil(
        [&] {
            ids.clear();
            const ProcessResult found = runProcess({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
            std::istringstream lines(found.out);
            for (std::string id; std::getline(lines, id);)
                if (!id.empty()) ids.push_back(id);
            return ids.size() >= count;
        },
        std::chrono::seconds(seconds));
    return ids;
}

// The narrowest of these windows: a message box beside the main window.
std::string narrowest(const std::vector<std::string>& windows) {
    std::string found;
    int narrowestWidth = 0;
    for (const std::string& window : windows) {
        const std::string geometry = xdotool({"getwindowgeometry", "--shell", window});
        const std::size_t at = geometry.find("WIDTH=");
        if (at == std::string::npos) continue;
        const int width = std::atoi(geometry.c_str() + at + 6);
        if (found.empty() || width < narrowestWidth) found = window, narrowestWidth = width;
    }
    return found;
}

// Keys typed into the window, which is made the active window first.
void typeKeys(const std::string& window, std::vector<std::string> keys) {
    std::vector<std::string> arguments = {"windowactivate", "--sync", window, "key", "--clearmodifiers", "--delay", "150"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    xdotool(arguments);
}

QStringList fileLines(const std::filesystem::path& path) {
    QStringList lines = QString::fromStdString(text::fromAnsi(readFileBytes(path))).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
}

// A copy of the real program in its own folder, with the station's settings
// and the test sound device chosen.
class RealRecorder : public WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(displayRuns());
        ASSERT_TRUE(soundServerRuns());
        std::filesystem::copy_file(std::filesystem::path(OLVO_BIN_DIR) / "olvo", folder / "olvo");
        std::filesystem::create_directory(folder / "Media");
        writeFileBytes(folder / "olvo.ini", ansi(crlf({"Jelzes FM", "jelzes", defaultVideo().string(),
                                                       "/usr/bin/mpv", "0", folder.str("Media")})));
        writeFileBytes(folder / "jelzes.ini",
                       ansi(crlf({kTestDeviceName, "", "00:00:00", "00:01:00", "00:01:00"})));
    }
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments = {}, const std::vector<std::pair<QString, QString>>& environment = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        for (const auto& [name, value] : environment) env.insert(name, value);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QString::fromStdString(folder.str("olvo")), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // The recordings in the media folder (not what lies beside them: subtitles, loudness, manifests).
    std::vector<std::string> recordings() const {
        std::vector<std::string> names;
        for (const std::string& name : listFolder(folder / "Media"))
            if (name.ends_with(".wmv")) names.push_back(name);
        return names;
    }
    bool ended(int milliseconds) { return process.waitForFinished(milliseconds); }

    std::filesystem::path logFile(const std::string& shortName) const {
        return folder / ("Log/" + shortName + "-" + QDate::currentDate().toString("yyyyMMdd").toStdString() + ".log");
    }
    void expectExitLines(const std::filesystem::path& log, const std::string& shortName) {
        const QStringList lines = fileLines(log);
        ASSERT_GE(lines.size(), 2) << readFileBytes(log);
        EXPECT_TRUE(lines[lines.size() - 2].endsWith(QString::fromStdString(": " + kEndLine))) << readFileBytes(log);
        EXPECT_TRUE(lines.back().endsWith(QString::fromStdString(": Beállítások mentése: " + folder.str(shortName + ".ini"))))
            << readFileBytes(log);
    }

    ProgramFolder folder;
    QProcess process;
};

TEST_F(RealRecorder, SetupAppliesTheNewNameAndKilepYesEndsTheRunWithTheExitLines) {
    start();
    const std::string window = windowNamed("Jelzes FM");
    ASSERT_FALSE(window.empty()) << "the recorder's window did not appear";

    // Setup, a new station name, Enter for OK.
    typeKeys(window, {"alt+t"});
    const std::string dialog = windowNamed("OLVO.ini - Beállítások");
    ASSERT_FALSE(dialog.empty()) << "the settings dialog did not open";
    xdotool({"windowactivate", "--sync", dialog, "key", "--clearmodifiers", "ctrl+a"});
    xdotool({"type", "--delay", "30", "Hajnal FM"});
    xdotool({"key", "Return"});
    const std::string renamed = windowNamed("Hajnal FM");
    EXPECT_EQ(renamed, window) << "the caption follows the new name at once";
    EXPECT_EQ(readFileBytes(folder / "olvo.ini"), ansi(crlf({"Hajnal FM", "jelzes", defaultVideo().string(),
                                                             "/usr/bin/mpv", "0", folder.str("Media")})));

    // Kilép, and Enter on the question's "Yes".
    typeKeys(window, {"alt+k"});
    std::this_thread::sleep_for(1s);
    xdotool({"key", "Return"});
    ASSERT_TRUE(ended(20000)) << "the program did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    expectExitLines(logFile("jelzes"), "jelzes");
    EXPECT_NE(readFileBytes(logFile("jelzes")).find(ansi("Beállítások mentése: olvo.ini")), std::string::npos);
    EXPECT_EQ(fileLines(folder / "jelzes.ini").value(0), QString::fromUtf8(kTestDeviceName));
}

// A logger stopped by a shutdown or a service manager keeps a complete file
// of what it recorded and a complete log.
TEST_F(RealRecorder, SigtermInTheMiddleOfARecordingLeavesAPlayableFileAndTheExitLines) {
    start();
    const std::string window = windowNamed("Jelzes FM");
    ASSERT_FALSE(window.empty()) << "the recorder's window did not appear";
    // "Most", then Start: a recording of a minute begins at once.
    typeKeys(window, {"alt+m", "alt+s"});

    std::filesystem::path recording;
    const bool started = waitUntil(
        [&] {
            const auto names = recordings();
            if (names.empty()) return false;
            recording = folder / "Media" / names.front();
            return true;
        },
        15s);
    ASSERT_TRUE(started) << "no recording began: " << readFileBytes(logFile("jelzes"));
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(4s);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(ended(20000)) << "the program did not end on SIGTERM";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    const DecodedRecording decoded = decodeRecording(recording);
    ASSERT_EQ(decoded.error, "");
    EXPECT_GT(decoded.audioSeconds(), recorded - 1.5) << "what was recorded is in the file";
    // The recording reaches back to the second in its name, up to a second
    // before the file appeared.
    EXPECT_LT(decoded.audioSeconds(), recorded + 2.0);
    // The file was closed properly: its header knows its length.
    const ProcessResult probe = runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration",
                                            "-of", "csv=p=0", recording.string()});
    ASSERT_EQ(probe.exitStatus, 0) << probe.err;
    // It states the sound's length (a player reads up to the end of the last
    // packet), the decoded sound runs on through the codec's filling: both
    // within two codec frames (93 ms), not a second behind.
    EXPECT_NEAR(std::atof(probe.out.c_str()), decoded.audioSeconds(), kFrameFillSeconds) << probe.out;

    const std::filesystem::path log = logFile("jelzes");
    const QStringList lines = fileLines(log);
    // The signal's line, the cut file's finished line, then the exit's.
    const auto signal = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.endsWith("Leállítási jelzés érkezett (SIGTERM), a program befejezi a futását.");
    });
    ASSERT_NE(signal, lines.end()) << readFileBytes(log);
    EXPECT_TRUE(QStringList(signal, lines.end()).join('\n').contains(QStringLiteral("Kódolás befejezve. Fájl neve: ") +
                                                                      QString::fromStdString(recording.string())))
        << readFileBytes(log);
    expectExitLines(log, "jelzes");
    EXPECT_EQ(fileLines(folder / "jelzes.ini").value(4), "00:01:00");
}

// A logger that records continuously comes back by itself after a power cut
// or a kill: started again with --start it records at once, into a new file
// named by its real start, and the file cut off by the kill stays as it was.
TEST_F(RealRecorder, ContinuousLoggingResumesAfterAKillAndOverwritesNothing) {
    writeFileBytes(folder / "olvo-extra.ini", "continuous = on\ncontinuous_period = 3600\n");
    start({"--start"});
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto names = recordings();
            return names.size() == 1 && std::filesystem::file_size(folder / "Media" / names[0]) > 30000;
        },
        20s))
        << "the first run did not record: " << readFileBytes(logFile("jelzes"));
    const std::filesystem::path cutOff = folder / "Media" / recordings()[0];
    std::this_thread::sleep_for(1s);
    process.kill();  // SIGKILL: nothing of the program runs any more
    ASSERT_TRUE(ended(5000));
    const std::string written = readFileBytes(cutOff);
    const auto killedAt = std::chrono::system_clock::now();

    start({"--start"});
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] { return recordings().size() == 2; }, 15s)) << readFileBytes(logFile("jelzes"));
    EXPECT_LT(std::chrono::steady_clock::now() - restarted, 10s) << "recording resumed within the start-up";
    std::string resumed;
    for (const std::string& name : recordings())
        if (folder / "Media" / name != cutOff) resumed = name;
    // jelzes-yyyyMMdd-hhmmss-...: named by the second it began, after the kill.
    const QDateTime began = QDateTime::fromString(QString::fromStdString(resumed.substr(7, 8) + resumed.substr(16, 6)),
                                                  QStringLiteral("yyyyMMddHHmmss"));
    EXPECT_GE(began.toSecsSinceEpoch(), std::chrono::floor<std::chrono::seconds>(killedAt.time_since_epoch()).count())
        << resumed;
    std::this_thread::sleep_for(2s);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(ended(20000));

    EXPECT_EQ(readFileBytes(cutOff), written) << "the cut-off file is not touched";
    const DecodedRecording cut = decodeRecording(cutOff);
    ASSERT_EQ(cut.error, "");
    EXPECT_GT(cut.audioSeconds(), 1.0) << "what was recorded before the kill plays";
    const DecodedRecording next = decodeRecording(folder / "Media" / resumed);
    ASSERT_EQ(next.error, "");
    EXPECT_GT(next.audioSeconds(), 1.5);
    EXPECT_EQ(QString::fromStdString(text::fromAnsi(readFileBytes(logFile("jelzes")))).count(
                  QStringLiteral("Encoder indítása - FOLYAMATOS")),
              2);
}

// An X display of the test's own, which the test can take away.
class PrivateDisplay {
public:
    PrivateDisplay() {
        // -displayfd: Xvfb chooses a free display number and writes it to the file.
        server_.start("/bin/sh", {"-c", "exec Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>\"$0\"",
                                  QString::fromStdString((folder_ / "display").string())});
        waitUntil(
            [&] {
                if (!std::filesystem::exists(folder_ / "display")) return false;
                const std::string number = readFileBytes(folder_ / "display");
                if (number.empty() || number.back() != '\n') return false;
                name_ = ":" + number.substr(0, number.size() - 1);
                return true;
            },
            10s);
    }
    ~PrivateDisplay() { takeAway(); }
    const std::string& name() const { return name_; }
    // Ends the X server, as a logout or a display manager's restart does.
    void takeAway() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(5000);
    }

private:
    TempDir folder_;
    QProcess server_;
    std::string name_;
};

// A station with nothing to record from: the program says so, and ends with
// a status that tells a script or an init system it failed.
TEST_F(RealRecorder, WithoutASoundCardTheProgramSaysSoAndEndsWithAFailureStatus) {
    // Hardware cards cannot be hidden from a process here; the sound servers can.
    if (std::filesystem::exists("/dev/snd") && !listFolder("/dev/snd").empty()) GTEST_SKIP() << "this machine has ALSA devices (/dev/snd)";
    TempDir nowhere;  // no sound server's socket, no session folder with one
    const QString none = QString::fromStdString((nowhere / "none").string());
    start({}, {{"PULSE_SERVER", "unix:" + none}, {"PIPEWIRE_REMOTE", none},
               {"XDG_RUNTIME_DIR", QString::fromStdString(nowhere.path().string())}});

    // "Nincs hangkártya telepítve!" comes before the window; OK on it.
    const std::vector<std::string> message = windowsNamed("Jelzes FM", 1);
    ASSERT_EQ(message.size(), 1u) << "no message";
    typeKeys(message[0], {"Return"});
    // The window closes the usual way: the question, answered Yes.
    const std::vector<std::string> windows = windowsNamed("Jelzes FM", 2);
    ASSERT_EQ(windows.size(), 2u) << "no question after the message";
    typeKeys(narrowest(windows), {"Return"});

    ASSERT_TRUE(ended(20000)) << "the program did not end";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);
    expectExitLines(logFile("jelzes"), "jelzes");
}

// A logout or a display manager's restart in the middle of a recording: the
// file is finished as on Stop, the log says why the program ended and ends as
// usual, the last state is saved, and the exit status says it failed.
TEST_F(RealRecorder, LosingTheDisplayFinishesTheRecordingLogsTheCauseAndEndsWithAFailureStatus) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    writeFileBytes(folder / "olvo-extra.ini", "continuous = on\ncontinuous_period = 3600\n");
    start({"--start"}, {{"DISPLAY", QString::fromStdString(display.name())}});

    std::filesystem::path recording;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto names = recordings();
            if (names.size() != 1) return false;
            recording = folder / "Media" / names[0];
            return true;
        },
        20s))
        << "no recording began: " << readFileBytes(logFile("jelzes"));
    const auto begun = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    display.takeAway();
    ASSERT_TRUE(ended(30000)) << "the program did not end without its display";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(process.exitCode(), 0);

    const std::filesystem::path log = logFile("jelzes");
    const QStringList lines = fileLines(log);
    const auto cause = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.endsWith("A képernyő kapcsolata megszakadt: a felvétel leáll, a program kilép.");
    });
    EXPECT_NE(cause, lines.end()) << readFileBytes(log);
    expectExitLines(log, "jelzes");
    EXPECT_EQ(fileLines(folder / "jelzes.ini").value(0), QString::fromUtf8(kTestDeviceName)) << "the last state saved";

    const DecodedRecording decoded = decodeRecording(recording);
    ASSERT_EQ(decoded.error, "");
    EXPECT_GT(decoded.audioSeconds(), recorded - 1.5) << "what was recorded is in the file";
    EXPECT_LT(decoded.audioSeconds(), recorded + 3.0);
    // The file was closed properly: its header knows its length.
    const ProcessResult probe = runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration",
                                            "-of", "csv=p=0", recording.string()});
    ASSERT_EQ(probe.exitStatus, 0) << probe.err;
    // It states the sound's length (a player reads up to the end of the last
    // packet), the decoded sound runs on through the codec's filling: both
    // within two codec frames (93 ms), not a second behind.
    EXPECT_NEAR(std::atof(probe.out.c_str()), decoded.audioSeconds(), kFrameFillSeconds) << probe.out;
}

}  // namespace
