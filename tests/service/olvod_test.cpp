// olvod as a station's server runs it: a real process with no display, two
// stations on two null sinks of the test sound server, GET /status and
// /health over real HTTP, SIGTERM, a sound source that goes away and comes
// back, systemd's notify socket stood in for by a datagram socket of the test.

#include "platform/audio/capture_hub.h"
#include "platform/encoder/recorded_sound.h"
#include "platform/services/file_lock.h"
#include "platform/text/code_page.h"
#include "platform/text/text_file.h"
#include "service/archive_index.h"
#include "service/station_host.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/platform/timed_player.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"
#include "tests/support/recording_files.h"
#include "tests/service/olvod_process.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;





// systemd's notify socket, stood in for: what olvod sends, datagram by datagram.
class NotifySocket {
public:
    explicit NotifySocket(const std::filesystem::path& path) : path_(path.string()) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        EXPECT_LT(path_.size(), sizeof address.sun_path) << "the socket's path is too long";
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
    }
    ~NotifySocket() { ::close(fd_); }
    const std::string& path() const { return path_; }
    std::vector<std::string> received() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) messages_.emplace_back(buffer, static_cast<size_t>(n));
        return messages_;
    }
    long count(const std::string& state) {
        const auto all = received();
        return std::count_if(all.begin(), all.end(), [&](const std::string& m) { return m.find(state) != std::string::npos; });
    }

private:
    std::string path_;
    int fd_ = -1;
    std::vector<std::string> messages_;
};



// Threads of another process held still, as a hung thread is (ptrace: the
// rest of the process runs on); they run again when this goes.
class FrozenThreads {
public:
    // olvod's threads of that name (its sound server client's is "threaded-ml").
    FrozenThreads(qint64 pid, const std::string& name) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
            if (readFileBytes(task.path() / "comm") != name + "\n") continue;
            const pid_t thread = std::stoi(task.path().filename().string());
            if (::ptrace(PTRACE_SEIZE, thread, nullptr, nullptr) != 0) continue;
            int state = 0;
            if (::ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) == 0 && ::waitpid(thread, &state, __WALL) == thread)
                threads_.push_back(thread);
            else
                ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
        }
    }
    ~FrozenThreads() {
        for (const pid_t thread : threads_) ::ptrace(PTRACE_DETACH, thread, nullptr, nullptr);
    }
    std::size_t count() const { return threads_.size(); }

private:
    std::vector<pid_t> threads_;
};

std::vector<std::filesystem::path> recordingsIn(const std::filesystem::path& media, const std::string& extension) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(media, ec))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The tone's frequency from its zero crossings (the left channel).
double frequencyOf(const DecodedRecording& decoded) {
    long crossings = 0;
    for (std::size_t i = 1; i < decoded.left.size(); ++i)
        if ((decoded.left[i - 1] < 0) != (decoded.left[i] < 0)) ++crossings;
    return crossings / 2.0 / (static_cast<double>(decoded.left.size()) / decoded.sampleRate);
}

class OlvodTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(soundServerRuns()); }
    TempDir dir;
};

TEST_F(OlvodTest, TwoStationsRecordEachItsOwnToneUntilSigtermFinishesBothFiles) {
    NullSink sinkA("olvod_a", "Olvod_A"), sinkB("olvod_b", "Olvod_B");
    SignalPlayer toneA(Signal::tone(40, 16384, 16384, 441), sinkA.name());
    SignalPlayer toneB(Signal::tone(40, 16384, 16384, 882), sinkB.name());
    const std::string continuous = "continuous = on\ncontinuous_period = 10\n";
    makeStation(dir / "egy", "Rádió Egy", "egy", sinkA.card(), continuous);
    makeStation(dir / "ketto", "Rádió Kettő", "ketto", sinkB.card(), continuous);
    NotifySocket notify(dir / "notify");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QString::fromStdString((dir / "egy").string()), QString::fromStdString((dir / "ketto").string())},
                {{QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(notify.path())},
                 {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000")}});

    ASSERT_TRUE(waitFor([&] { return notify.count("READY=1") == 1; }, 20s)) << olvod.output();
    // Both record; the levels are the tones' (a peak of 16384 is -6 dBFS).
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/health").code == 200; }, 10s)) << olvod.output();
    // Levels once the cards' first sound has come.
    HttpAnswer status;
    ASSERT_TRUE(waitFor([&] {
        status = httpGet(port, "/status");
        return status.body.value(QStringLiteral("egy")).toObject().value(QStringLiteral("levels")).isObject() &&
               status.body.value(QStringLiteral("ketto")).toObject().value(QStringLiteral("levels")).isObject();
    }, 10s)) << olvod.output();
    ASSERT_EQ(status.code, 200);
    for (const char* station : {"egy", "ketto"}) {
        SCOPED_TRACE(station);
        const QJsonObject s = status.body.value(QLatin1String(station)).toObject();
        EXPECT_TRUE(s.value(QStringLiteral("recording")).toBool());
        EXPECT_EQ(s.value(QStringLiteral("mode")).toString(), QStringLiteral("continuous"));
        EXPECT_TRUE(s.value(QStringLiteral("file")).toString().contains(QLatin1String(station)));
        EXPECT_GT(s.value(QStringLiteral("free_bytes")).toDouble(), 0);
        EXPECT_TRUE(s.value(QStringLiteral("last_error")).isNull());
        const QJsonObject levels = s.value(QStringLiteral("levels")).toObject();
        ASSERT_FALSE(levels.isEmpty()) << "no levels";
        EXPECT_NEAR(levels.value(QStringLiteral("peak_dbfs")).toArray()[0].toDouble(), -6.0, 1.0);
        EXPECT_NEAR(levels.value(QStringLiteral("rms_dbfs")).toArray()[1].toDouble(), -9.0, 1.0);
    }
    EXPECT_EQ(status.body.value(QStringLiteral("egy")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Rádió Egy"));

    // A switch in each, then the end: every file finished, each with its own tone.
    ASSERT_TRUE(waitFor([&] { return recordingsIn(dir / "egy" / "Media", ".wmv").size() >= 2 &&
                                     recordingsIn(dir / "ketto" / "Media", ".wmv").size() >= 2; }, 25s))
        << olvod.output();
    // SIGTERM right after the next switch: a file begun less than the
    // subtitles' usual three seconds before the stop gets them all the same.
    const std::size_t before = recordingsIn(dir / "egy" / "Media", ".wmv").size();
    ASSERT_TRUE(waitFor([&] { return recordingsIn(dir / "egy" / "Media", ".wmv").size() > before; }, 15s))
        << olvod.output();
    EXPECT_GE(notify.count("WATCHDOG=1"), 5) << "the watchdog is fed while both record";
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
    EXPECT_EQ(notify.count("STOPPING=1"), 1);

    const std::string output = olvod.output();
    EXPECT_NE(output.find("egy: "), std::string::npos) << "log lines with the short name on standard error";
    EXPECT_NE(output.find("ketto: "), std::string::npos);
    for (const auto& [station, hz] : {std::pair{"egy", 441.0}, std::pair{"ketto", 882.0}}) {
        SCOPED_TRACE(station);
        const auto files = recordingsIn(dir / station / "Media", ".wmv");
        ASSERT_GE(files.size(), 2u);
        for (std::size_t k = 0; k < files.size(); ++k) {
            const auto& file = files[k];
            SCOPED_TRACE(file.string());
            const DecodedRecording decoded = decodeRecording(file);
            ASSERT_EQ(decoded.error, "");
            // The first file runs from the start to the first boundary and the
            // card's first sound comes a moment after it opens: when the
            // boundary was near, that file holds (almost) nothing. The last
            // one was cut by the stop just after it began.
            if ((k == 0 || k + 1 == files.size()) && decoded.audioSeconds() < 0.5) continue;
            EXPECT_GT(decoded.audioSeconds(), 0.5);
            // Only its own tone (the codec's filling at the end left out).
            DecodedRecording sound = decoded;
            sound.left.resize(sound.left.size() - static_cast<std::size_t>(kFrameFillSeconds * decoded.sampleRate));
            EXPECT_NEAR(frequencyOf(sound), hz, hz * 0.03);
        }
        const auto logs = recordingsIn(dir / station / "Log", ".log");
        ASSERT_EQ(logs.size(), 1u);
        const std::string log = readFileBytes(logs[0]);
        EXPECT_NE(log.find("(SIGTERM)"), std::string::npos) << "the exit lines";
        // Every file, the one the stop cut included, has its finished line
        // and subtitles; the cut one's run to its real length, not its plan.
        for (std::size_t k = 0; k < files.size(); ++k) {
            SCOPED_TRACE(files[k].string());
            EXPECT_NE(log.find(text::toAnsi("Kódolás befejezve. Fájl neve: " + files[k].string())), std::string::npos);
            auto subtitle = files[k];
            subtitle.replace_extension(".sub");
            ASSERT_TRUE(std::filesystem::exists(subtitle));
            if (k + 1 < files.size()) continue;
            const double seconds = decodeRecording(files[k]).audioSeconds();
            EXPECT_LT(seconds, 5.0) << "cut by the stop";
            EXPECT_NEAR(static_cast<double>(cueTexts(subtitle).size()), std::floor(seconds) + 1, 1.0);
        }
    }
}

// A station whose sound stops coming while its thread still looks (the
// client of the sound server hung): once its file has not grown for the
// limit, systemd's watchdog is no longer fed, so systemd restarts olvod;
// the pings come again when the sound does.
TEST_F(OlvodTest, TheWatchdogIsNoLongerFedWhileAStationsRecordingDoesNotGrow) {
    NullSink sink("olvod_w", "Olvod_W");
    SignalPlayer tone(Signal::tone(25, 8000, 8000, 441), sink.name());
    makeStation(dir / "orzo", "Rádió Őrző", "orzo", sink.card(),
                "continuous = on\ncontinuous_period = 3600\nsilence_seconds = 3600\n");
    NotifySocket notify(dir / "notify");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "orzo").string())},
                {{QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(notify.path())},
                 {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000")}});
    ASSERT_TRUE(waitFor([&] {
        return httpGet(port, "/status").body.value(QStringLiteral("orzo")).toObject().value(QStringLiteral("recorded_seconds")).toDouble() >= 1.0;
    }, 20s)) << olvod.output();
    ASSERT_GE(notify.count("WATCHDOG=1"), 2) << "fed while it records";

    // Pings every half second; two seconds without one is a watchdog that
    // systemd (1 s) would have fired.
    long pings = 0;
    auto changed = std::chrono::steady_clock::now();
    const auto pingsStopped = [&] {
        if (const long now = notify.count("WATCHDOG=1"); now != pings) pings = now, changed = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - changed >= 2s;
    };
    {
        const FrozenThreads client(olvod.pid(), "threaded-ml");
        ASSERT_EQ(client.count(), 1u) << "olvod's sound server client thread";
        const auto frozen = std::chrono::steady_clock::now();
        ASSERT_TRUE(waitFor(pingsStopped, 25s)) << olvod.output();
        // Not before the limit (15 s) of a recording without growth.
        EXPECT_GE(changed - frozen, 14s) << olvod.output();
        EXPECT_EQ(httpGet(port, "/status").code, 200) << "olvod itself answers on";
    }
    const long stoppedAt = notify.count("WATCHDOG=1");
    EXPECT_TRUE(waitFor([&] { return notify.count("WATCHDOG=1") > stoppedAt + 2; }, 15s)) << olvod.output();
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
}

TEST_F(OlvodTest, HealthFollowsASourceThatGoesAwayAndComesBack) {
    NullSink sink("olvod_c", "Olvod_C");
    SignalPlayer tone(Signal::tone(4, 8000, 8000, 441), sink.name());
    // Its tone is short: dead air (an alarm, 503) is not what this test watches.
    makeStation(dir / "harom", "Rádió Három", "harom", sink.card(),
                "continuous = on\ncontinuous_period = 3600\nsilence_seconds = 3600\n");
    writeFileBytes(dir / "olvod.conf", "# test\nstation = harom\nhttp_token = titok-123\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--config"),
                 QString::fromStdString((dir / "olvod.conf").string())});

    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/health", "titok-123").code == 200; }, 20s)) << olvod.output();
    EXPECT_EQ(httpGet(port, "/status").code, 401) << "the token is asked for";
    EXPECT_EQ(httpGet(port, "/status", "titok-12").code, 401);

    sink.unload();
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/health", "titok-123").code == 503; }, 15s)) << olvod.output();
    // The loss's line follows the hub's own state within a look of the station.
    QJsonObject lost;
    ASSERT_TRUE(waitFor([&] {
        lost = httpGet(port, "/status", "titok-123").body.value(QStringLiteral("harom")).toObject();
        return lost.value(QStringLiteral("device_lost")).toBool() && lost.value(QStringLiteral("last_error")).isString();
    }, 5s)) << olvod.output();
    EXPECT_TRUE(lost.value(QStringLiteral("recording")).toBool()) << "the recording goes on with silence";
    EXPECT_TRUE(lost.value(QStringLiteral("last_error")).toString().contains(QStringLiteral("Hangkártya hiba")));
    const QJsonArray alarms = lost.value(QStringLiteral("alarms")).toArray();
    ASSERT_EQ(alarms.size(), 1) << "the card's alarm is up: " << QJsonDocument(lost).toJson().toStdString();
    EXPECT_EQ(alarms[0].toObject().value(QStringLiteral("alarm")).toString(), QStringLiteral("card_lost"));
    EXPECT_TRUE(alarms[0].toObject().value(QStringLiteral("text")).toString().startsWith(QStringLiteral("Hangkártya hiba")));

    sink.load();
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/health", "titok-123").code == 200; }, 20s)) << olvod.output();
    EXPECT_TRUE(waitFor([&] {
        const QJsonObject back = httpGet(port, "/status", "titok-123").body.value(QStringLiteral("harom")).toObject();
        return back.value(QStringLiteral("alarms")).isArray() && back.value(QStringLiteral("alarms")).toArray().isEmpty();
    }, 5s)) << "the card's alarm is cleared once it is back";
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
    const std::string output = olvod.output();
    EXPECT_NE(output.find("Hangkártya újra elérhető"), std::string::npos) << output;
    EXPECT_EQ(output.find("titok-123"), std::string::npos) << "the token is never printed";
}

// SIGHUP: every station's settings are read again, the recording goes on.
TEST_F(OlvodTest, SighupReadsTheSettingsAgain) {
    NullSink sink("olvod_d", "Olvod_D");
    // Nothing plays into it: dead air (an alarm, 503) is not what this test watches.
    makeStation(dir / "negy", "Rádió Négy", "negy", sink.card(),
                "continuous = on\ncontinuous_period = 3600\nsilence_seconds = 3600\n");
    const quint16 port = freePort();
    // systemd's watchdog meant for another process: no pings from this one.
    NotifySocket notify(dir / "notify");
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QString::fromStdString((dir / "negy").string())},
                {{QStringLiteral("NOTIFY_SOCKET"), QString::fromStdString(notify.path())},
                 {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000")},
                 {QStringLiteral("WATCHDOG_PID"), QStringLiteral("1")}});
    const auto nameOf = [&] {
        return httpGet(port, "/status").body.value(QStringLiteral("negy")).toObject().value(QStringLiteral("name")).toString();
    };
    ASSERT_TRUE(waitFor([&] { return nameOf() == QStringLiteral("Rádió Négy"); }, 20s)) << olvod.output();
    // Recording once the card's sound reaches back to a whole second.
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/health").code == 200; }, 10s)) << olvod.output();
    std::vector<std::string> lines;
    text::readTextLines(dir / "negy" / "olvo.ini", lines);
    // Half saved: nothing is read, nothing is rewritten.
    const std::string whole = readFileBytes(dir / "negy" / "olvo.ini");
    writeFileBytes(dir / "negy" / "olvo.ini", "Rádió\r\nnegy\r\n");
    olvod.signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return olvod.output().find("hat sornál kevesebb") != std::string::npos; }, 10s))
        << olvod.output();
    EXPECT_EQ(readFileBytes(dir / "negy" / "olvo.ini"), "Rádió\r\nnegy\r\n");
    EXPECT_EQ(nameOf(), QStringLiteral("Rádió Négy"));
    writeFileBytes(dir / "negy" / "olvo.ini", whole);
    lines[0] = "Rádió Négy FM";
    text::writeTextFile(dir / "negy" / "olvo.ini", lines, text::LineEnd::CrLf);
    olvod.signal(SIGHUP);
    EXPECT_TRUE(waitFor([&] { return nameOf() == QStringLiteral("Rádió Négy FM"); }, 10s)) << olvod.output();
    EXPECT_EQ(httpGet(port, "/health").code, 200) << "still recording";
    EXPECT_EQ(notify.count("READY=1"), 1);
    EXPECT_EQ(notify.count("WATCHDOG=1"), 0);
    EXPECT_EQ(olvod.terminate(), 0);
    EXPECT_NE(olvod.output().find("negy: "), std::string::npos);
    EXPECT_NE(olvod.output().find("Beállítások újraolvasva (SIGHUP)."), std::string::npos) << olvod.output();
}

// An alarm command that writes down "alarm|state" for each call.
std::filesystem::path alarmRecorder(const std::filesystem::path& dir) {
    const auto said = dir / "riasztasok.txt";
    writeFileBytes(dir / "riaszt.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '" + said.string() + "'\n");
    std::filesystem::permissions(dir / "riaszt.sh", std::filesystem::perms::owner_all);
    return said;
}

std::string saidSoFar(const std::filesystem::path& said) {
    return std::filesystem::exists(said) ? readFileBytes(said) : std::string();
}

bool saidOnce(const std::filesystem::path& said, const std::string& line) {
    const std::string text = saidSoFar(said);
    std::size_t count = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++count;
    return count == 1;
}

int olvoctlStatus(quint16 port) {
    return runProcess({OLVO_BIN_DIR "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port), "status"}).exitStatus;
}

// Dead air and a disk under its floor: /health answers 503 naming both
// alarms and olvoctl status exits 1. Killed and started again, the station
// has both up until their causes are seen gone (sound, space), and the alarm
// command hears each "cleared".
TEST_F(OlvodTest, AlarmsUpMakeItUnhealthyAndAreClearedAfterAKillAndARestart) {
    NullSink sink("olvod_f", "Olvod_F");
    const auto said = alarmRecorder(dir.path());
    const std::string command = "alarm_command = " + (dir / "riaszt.sh").string() + "\n";
    makeStation(dir / "hat", "Rádió Hat", "hat", sink.card(),
                "continuous = on\ncontinuous_period = 3600\nsilence_seconds = 1\ndisk_floor = 99%\n" + command);
    const QStringList arguments{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(freePort()),
                                QString::fromStdString((dir / "hat").string())};
    const quint16 port = arguments[1].section(QChar(':'), 1).toUShort();
    HttpAnswer health;
    {
        Olvod olvod(arguments);
        ASSERT_TRUE(waitFor([&] {
            health = httpGet(port, "/health");
            const QString reason = health.body.value(QStringLiteral("unhealthy")).toObject().value(QStringLiteral("hat")).toString();
            return reason.contains(QStringLiteral("alarm silence: Csend a bemeneten")) &&
                   reason.contains(QStringLiteral("alarm disk_floor: Kevés a szabad hely"));
        }, 20s)) << olvod.output() << QJsonDocument(health.body).toJson().toStdString();
        EXPECT_EQ(health.code, 503);
        EXPECT_FALSE(httpGet(port, "/status").body.value(QStringLiteral("hat")).toObject().value(QStringLiteral("healthy")).toBool());
        EXPECT_EQ(olvoctlStatus(port), 1);
        ASSERT_TRUE(waitFor([&] { return saidOnce(said, "silence|raised") && saidOnce(said, "disk_floor|raised"); }, 5s))
            << saidSoFar(said);
        olvod.signal(SIGKILL);
        olvod.finish();
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "hat" / "olvo-alarms-up.txt"));

    // Room on the disk and sound on the air: both cleared by the new run.
    makeStation(dir / "hat", "Rádió Hat", "hat", sink.card(), "continuous = on\ncontinuous_period = 3600\nsilence_seconds = 1\n" + command);
    SignalPlayer tone(Signal::tone(15, 8000, 8000, 441), sink.name());
    Olvod olvod(arguments);
    ASSERT_TRUE(waitFor([&] { return saidOnce(said, "silence|cleared") && saidOnce(said, "disk_floor|cleared"); }, 20s))
        << olvod.output() << saidSoFar(said);
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/health").code == 200; }, 10s)) << olvod.output();
    EXPECT_EQ(olvoctlStatus(port), 0);
    EXPECT_NE(olvod.output().find("Az újraindítás előtt fennállt riasztás: silence"), std::string::npos) << olvod.output();
    EXPECT_EQ(olvod.terminate(), 0);
    EXPECT_TRUE(saidOnce(said, "silence|raised")) << "not raised again: " << saidSoFar(said);
}

// SIGHUP with dead air up: a threshold put back clears the alarm at once,
// and every value that cannot be used is logged, the one in use kept.
TEST_F(OlvodTest, SighupWithAnAlarmUpAppliesTheThresholdAndLogsEveryUnusableValue) {
    NullSink sink("olvod_g", "Olvod_G");
    const auto said = alarmRecorder(dir.path());
    const std::string command = "alarm_command = " + (dir / "riaszt.sh").string() + "\n";
    // A tone at about -32 dBFS, quieter than a threshold of -20.
    SignalPlayer tone(Signal::tone(15, 800, 800, 441), sink.name());
    makeStation(dir / "het", "Rádió Hét", "het", sink.card(),
                "continuous = on\ncontinuous_period = 3600\nsilence_seconds = 1\nsilence_threshold_db = -20\n" + command);
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "het").string())});
    ASSERT_TRUE(waitFor([&] { return saidOnce(said, "silence|raised"); }, 20s)) << olvod.output() << saidSoFar(said);
    EXPECT_TRUE(waitFor([&] { return httpGet(port, "/health").code == 503; }, 5s)) << olvod.output();

    writeFileBytes(dir / "het" / "olvo-extra.ini",
                   "continuous = on\ncontinuous_period = 7\nsilence_seconds = 99999\nsilence_threshold_db = -50\n"
                   "retention_days = abc\nlegal_hold = 2026-13-01\ndisk_floor = lots\nalarm_webhook = ftp://x\n" + command);
    olvod.signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return saidOnce(said, "silence|cleared"); }, 10s)) << olvod.output() << saidSoFar(said);
    EXPECT_TRUE(waitFor([&] { return httpGet(port, "/health").code == 200; }, 5s)) << olvod.output();
    const std::string output = olvod.output();
    for (const char* line : {"silence_seconds értéke nem használható: \"99999\". A program ezzel fut: 1.",
                             "retention_days értéke nem használható: \"abc\"", "legal_hold értéke nem használható: \"2026-13-01\"",
                             "disk_floor értéke nem használható: \"lots\"", "alarm_webhook értéke nem használható: \"ftp://x\"",
                             "continuous_period értéke nem használható: \"7\""})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
    EXPECT_EQ(olvod.terminate(), 0);
}

// What is wrong is said in one line, with a non-zero exit, before anything records:
// 2 for what starting again cannot mend (the unit does not restart it), 1 for
// what may pass (a busy port, a folder in use).
struct BadInput {
    const char* name;
    std::function<QStringList(const std::filesystem::path& dir, quint16 port)> setUp;
    int exitCode;
    const char* said;
};

void PrintTo(const BadInput& input, std::ostream* os) { *os << input.name; }

std::filesystem::path station(const std::filesystem::path& dir, const std::string& folder, const std::string& shortName,
                              const std::string& media = {}) {
    makeStation(dir / folder, "Rádió", shortName, "Nincs ilyen kártya", "");
    if (!media.empty()) {
        std::vector<std::string> lines;
        text::readTextLines(dir / folder / "olvo.ini", lines);
        lines[5] = media;
        text::writeTextFile(dir / folder / "olvo.ini", lines, text::LineEnd::CrLf);
    }
    return dir / folder;
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::unique_ptr<platform::HeldLock> heldLog;  // a window's day log, while a case runs

class OlvodBadInputTest : public ::testing::TestWithParam<BadInput> {
protected:
    void TearDown() override { heldLog.reset(); }
    TempDir dir;
};

TEST_P(OlvodBadInputTest, IsRefusedWithAClearError) {
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    Olvod olvod(GetParam().setUp(dir.path(), taken.serverPort()));
    EXPECT_EQ(olvod.finish(20s), GetParam().exitCode) << olvod.output();
    EXPECT_NE(olvod.output().find(GetParam().said), std::string::npos) << olvod.output();
    EXPECT_TRUE(recordingsIn(dir / "a" / "Media", ".wmv").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OlvodBadInputTest,
    ::testing::Values(
        BadInput{"MissingStationFolder",
                 [](const auto& dir, quint16 port) {
                     return QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port + 1),
                                        text(dir / "nincs")};
                 },
                 2, "no station folder"},
        BadInput{"SameShortNameAndMedia",
                 [](const auto& dir, quint16) {
                     return QStringList{QStringLiteral("--http"), QStringLiteral("off"),
                                        text(station(dir, "a", "egy", (dir / "Media").string())),
                                        text(station(dir, "b", "egy", (dir / "Media").string()))};
                 },
                 2, "two stations with the short name egy"},
        BadInput{"SameShortNameElsewhere",  // their status would be one
                 [](const auto& dir, quint16) {
                     return QStringList{QStringLiteral("--http"), QStringLiteral("off"), text(station(dir, "a", "egy")),
                                        text(station(dir, "b", "egy"))};
                 },
                 2, "two stations with the short name egy"},
        BadInput{"PortInUse",
                 [](const auto& dir, quint16 port) {
                     return QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port),
                                        text(station(dir, "a", "egy"))};
                 },
                 1, "cannot listen on 127.0.0.1"},
        BadInput{"UnreadableConfig",
                 [](const auto& dir, quint16) {
                     return QStringList{QStringLiteral("--config"), text(dir / "nincs.conf"), text(station(dir, "a", "egy"))};
                 },
                 2, "cannot be read"},
        BadInput{"ConfigWithAnUnknownKey",
                 [](const auto& dir, quint16) {
                     writeFileBytes(dir / "olvod.conf", "statoin = a\n");
                     return QStringList{QStringLiteral("--config"), text(dir / "olvod.conf")};
                 },
                 2, "unknown key statoin"},
        BadInput{"BeyondThisMachineWithoutAToken",
                 [](const auto& dir, quint16 port) {
                     return QStringList{QStringLiteral("--http"), QStringLiteral("0.0.0.0:%1").arg(port + 1),
                                        text(station(dir, "a", "egy"))};
                 },
                 2, "set http_token first"},
        BadInput{"FolderOfARunningWindow",
                 [](const auto& dir, quint16) {
                     // The window holds the day's log for the whole run.
                     const auto folder = station(dir, "a", "egy");
                     std::filesystem::create_directories(folder / "Log");
                     const std::string day = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd")).toStdString();
                     std::error_code ec;
                     heldLog = platform::HeldLock::take(folder / "Log" / ("egy-" + day + ".log"), ec);
                     return QStringList{QStringLiteral("--http"), QStringLiteral("off"), text(folder)};
                 },
                 1, "is in use by an Olvo window"},
        BadInput{"NoStationGiven", [](const auto&, quint16) { return QStringList{}; }, 2, "no station folder given"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

using audio::kSampleRate;

// Where each click begins in the sound of a recording, in frames from its first.
std::vector<std::int64_t> clickOnsetsIn(const std::filesystem::path& file) {
    encoder::RecordedSound sound(file);
    std::vector<std::int16_t> frames;
    while (sound.read(frames, kSampleRate) > 0) {
    }
    std::vector<std::int64_t> onsets;
    const auto threshold = static_cast<int>(TimedClickPlayer::kThreshold * 32768);
    std::int64_t last = -kSampleRate;
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        if (std::abs(static_cast<int>(frames[2 * i])) <= threshold) continue;
        const auto at = static_cast<std::int64_t>(i);
        if (at - last > kSampleRate / 4) onsets.push_back(at);
        last = at;
    }
    return onsets;
}

// The second a recording's name gives, on the local clock.
QDateTime secondInTheNameOf(const std::filesystem::path& file) {
    const QStringList parts = QString::fromStdString(file.filename().string()).split(u'-');
    return parts.size() > 3 ? QDateTime::fromString(parts[1] + parts[2], QStringLiteral("yyyyMMddHHmmss")) : QDateTime();
}

// olvod started again on a station opens its card as it starts, and its run
// begins once the card's kept sound reaches back to a whole second: the
// first file holds the sound captured at the second in its name, and clicks
// played at known moments (placed by the sound server's own latency) lie in
// it where its header's time puts them.
TEST_F(OlvodTest, ARestartedStationsFirstFileBeginsAtTheSecondInItsNameWithItsSoundInPlace) {
    TimedClickPlayer player;
    ASSERT_EQ(player.error(), "");
    makeStation(dir / "ujra", "Újraindított Rádió", "ujra", kTestSourceCard, "continuous = on\ncontinuous_period = 3600\n");
    const auto media = dir / "ujra" / "Media";
    const QStringList arguments{QStringLiteral("--http"), QStringLiteral("off"), text(dir / "ujra")};
    const auto recordingGrew = [&](std::size_t files) {
        const auto found = recordingsIn(media, ".wmv");
        return found.size() == files && std::filesystem::file_size(found.back()) > 20000;
    };
    std::filesystem::path before;
    {
        // Killed: the station comes back as after a crash.
        Olvod first(arguments);
        ASSERT_TRUE(waitFor([&] { return recordingGrew(1); }, 20s)) << first.output();
        first.signal(SIGKILL);
        first.finish();
        before = recordingsIn(media, ".wmv").front();
    }
    Olvod second(arguments);
    ASSERT_TRUE(waitFor([&] { return recordingsIn(media, ".wmv").size() == 2; }, 20s)) << second.output();
    std::vector<std::chrono::system_clock::time_point> played;
    for (int i = 0; i < 3; ++i) {
        const auto moment = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() + 700ms) + 500ms;
        player.clickAt(moment);
        std::this_thread::sleep_until(moment + 150ms);
        ASSERT_TRUE(player.clickPlayedAt().has_value()) << "click " << i;
        played.push_back(*player.clickPlayedAt());
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(second.terminate(), 0) << second.output();

    std::filesystem::path restarted;
    for (const auto& file : recordingsIn(media, ".wmv"))
        if (file != before) restarted = file;
    const encoder::RecordingFacts facts = encoder::readRecordingFacts(restarted);
    ASSERT_TRUE(facts.firstSoundMicros.has_value()) << restarted;
    const std::int64_t named = secondInTheNameOf(restarted).toMSecsSinceEpoch() * 1000;
    const double late = static_cast<double>(*facts.firstSoundMicros - named) / 1000;
    std::printf("the first sound of %s: %+.1f ms from the second in its name\n", restarted.filename().c_str(), late);
    // Measured: a card opened as olvod starts gave its first sound 0.3 to 1.2 s
    // after the second the run was named by.
    EXPECT_LT(std::abs(late), 5.0) << second.output();

    // Read at the nominal rate from its header's time, the clicks drift by
    // the card's own rate (the test sink runs up to 2,000 ppm fast): where
    // the line through their errors meets the file's first frame is where
    // that frame was captured against where the header puts it.
    const std::vector<std::int64_t> onsets = clickOnsetsIn(restarted);
    ASSERT_EQ(onsets.size(), played.size()) << ::testing::PrintToString(onsets);
    std::vector<double> at, off;
    for (std::size_t i = 0; i < played.size(); ++i) {
        at.push_back(static_cast<double>(onsets[i]) / kSampleRate);
        const double heard = static_cast<double>(*facts.firstSoundMicros) / 1e3 + at.back() * 1e3;
        off.push_back(heard - std::chrono::duration<double, std::milli>(played[i].time_since_epoch()).count());
        std::printf("click %zu, %.3f s into the file: %+.2f ms from its playing\n", i, at.back(), off.back());
    }
    const double drift = (off.back() - off.front()) / (at.back() - at.front());
    const double placed = off.front() - drift * at.front();
    std::printf("the first frame is %+.2f ms from where it was captured (read at the nominal rate the clicks drift %+.0f ppm)\n",
                placed, drift * 1e3);
    EXPECT_LT(std::abs(placed), 5.0);
    EXPECT_LT(std::abs(drift), 5.0) << "ms a second: no card drifts so far";

    // The archive calls the time between the runs a gap, from the killed
    // file's last sound to the first sound of the run after it.
    service::ArchiveIndex index(media, QStringLiteral("ujra"));
    const std::vector<service::ArchivedRecording> recordings = index.recordings();
    ASSERT_EQ(recordings.size(), 2u);
    const std::vector<service::Gap> gaps =
        service::gapsOfTheRecord(recordings, recordings[0].start, recordings[1].end());
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].cause, QStringLiteral("not_recorded"));
    EXPECT_LE(std::llabs(gaps[0].from.toMSecsSinceEpoch() - recordings[0].endMicros() / 1000), 1);
    EXPECT_LE(std::llabs(gaps[0].to.toMSecsSinceEpoch() - recordings[1].startMicros / 1000), 1);
}

// The lock a running olvod holds keeps a second olvod (and the window) out.
TEST_F(OlvodTest, ASecondOlvodOnTheSameFolderIsRefused) {
    makeStation(dir / "a", "Rádió", "egy", "Nincs ilyen kártya", "");
    std::error_code ec;
    auto held = platform::HeldLock::take(dir / "a" / platform::kServiceLockFile, ec);
    ASSERT_TRUE(held);
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("off"), text(dir / "a")});
    EXPECT_EQ(olvod.finish(20s), 1);
    EXPECT_NE(olvod.output().find("is run by another olvod"), std::string::npos) << olvod.output();
}

}  // namespace
}  // namespace olvo::test
