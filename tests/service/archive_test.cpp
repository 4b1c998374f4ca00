// The archive as a regulator's request meets it: olvod as a real process over
// real HTTP, a station whose media folder holds three recordings and a gap
// (each wall-clock second its own tone), clips decoded back and listened to
// by their tones, hostile requests refused, olvoctl clip as a user runs it.

#include "platform/encoder/recorded_sound.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/olvod_process.h"
#include "tests/support/case_names.h"
#include "tests/support/process.h"
#include "tests/support/recording_files.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

// Failures show texts as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRate = 44100;

// The power of one frequency in a stretch of sound (Goertzel).
double powerAt(const std::vector<float>& sound, std::size_t start, std::size_t length, double frequency, int rate = kRate) {
    const double k = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = start; i < start + length && i < sound.size(); ++i) {
        const double s0 = sound[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / static_cast<double>(length * length);
}

// The tone of the second that starts `second` seconds into the sound: the
// fixture's tone (of those it can be) strongest in its middle 0.8 s.
double toneOf(const std::vector<float>& sound, double second, int rate = kRate) {
    const auto start = static_cast<std::size_t>((second + 0.1) * rate);
    double best = 0, bestPower = 0;
    for (int digit = 0; digit < 10; ++digit) {
        const double power = powerAt(sound, start, rate * 8 / 10, 300.0 + 100.0 * digit, rate);
        if (power > bestPower) best = 300.0 + 100.0 * digit, bestPower = power;
    }
    return bestPower > 1e-4 ? best : 0;
}

double rms(const std::vector<float>& sound, double from, double to) {
    double sum = 0;
    const auto a = static_cast<std::size_t>(from * kRate), b = static_cast<std::size_t>(to * kRate);
    for (std::size_t i = a; i < b; ++i) sum += double(sound[i]) * sound[i];
    return std::sqrt(sum / static_cast<double>(b - a));
}

// Where, near `around` seconds, the tone `before` gives way to `after`: the
// middle of the first 5 ms window in which `after` is the stronger.
double changeAt(const std::vector<float>& sound, double around, double before, double after, int rate = kRate) {
    const std::size_t window = rate / 200;
    for (auto at = static_cast<std::size_t>((around - 0.2) * rate); at < (around + 0.2) * rate; at += rate / 2000)
        if (powerAt(sound, at, window, after, rate) > powerAt(sound, at, window, before, rate)) return (at + window / 2.0) / rate;
    return -1;
}

// A tone's frequency from its zero crossings between two times.
double frequencyOfTone(const std::vector<float>& sound, double from, double to) {
    long crossings = 0;
    for (auto i = static_cast<std::size_t>(from * kRate) + 1; i < to * kRate; ++i)
        if ((sound[i - 1] < 0) != (sound[i] < 0)) ++crossings;
    return crossings / 2.0 / (to - from);
}

int secondOfDay(const QDateTime& time) { return time.time().msecsSinceStartOfDay() / 1000; }

QString at(const QDate& day, const char* time) {
    return day.toString(QStringLiteral("yyyy-MM-dd")) + u'T' + QLatin1String(time);
}

// One station, "arch", whose media folder holds yesterday's 10:00:00–10:00:20,
// 10:00:20–10:00:40 and 10:01:00–10:01:20, and a link named for 09:00:00 to
// a recording outside it; olvod serving it. Made once for the suite.
class ArchiveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(soundServerRuns());
        dir_ = new TempDir;
        sink_ = new NullSink("olvod_archive", "Olvod_Archive");
        day_ = QDate::currentDate().addDays(-1);
        const auto media = *dir_ / "arch" / "Media";
        makeStation(*dir_ / "arch", "Archívum Rádió", "arch", sink_->card(), "");
        for (const char* start : {"10:00:00", "10:00:20", "10:01:00"})
            makeArchiveRecording(media, "arch", QDateTime(day_, QTime::fromString(QLatin1String(start))), 20);
        const auto outside = makeArchiveRecording(*dir_ / "elsewhere", "arch", QDateTime(day_, QTime(9, 0)), 10);
        std::filesystem::create_symlink(outside, media / outside.filename());
        port_ = freePort();
        olvod_ = new Olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port_),
                            QString::fromStdString((*dir_ / "arch").string())});
        ASSERT_TRUE(waitFor([] { return httpGet(port_, "/status").code == 200; }, 20s)) << olvod_->output();
    }
    static void TearDownTestSuite() {
        delete olvod_;
        delete sink_;
        delete dir_;
    }
    static std::filesystem::path media() { return *dir_ / "arch" / "Media"; }

    static inline TempDir* dir_ = nullptr;
    static inline NullSink* sink_ = nullptr;
    static inline Olvod* olvod_ = nullptr;
    static inline quint16 port_ = 0;
    static inline QDate day_;
};

TEST_F(ArchiveTest, TheDayShowsTheThreeRecordingsTheirRealLengthsAndTheGaps) {
    const Fetched answer = fetch(port_, "/archive?station=arch&date=" + day_.toString(QStringLiteral("yyyy-MM-dd")));
    ASSERT_EQ(answer.code, 200) << answer.body.toStdString();
    const QJsonObject day = answer.json();
    EXPECT_EQ(day.value("name").toString(), QStringLiteral("Archívum Rádió"));
    const QJsonArray recordings = day.value("recordings").toArray();
    ASSERT_EQ(recordings.size(), 3) << "the link to a file outside the folder is not listed: " << answer.body.toStdString();
    const char* starts[] = {"10:00:00", "10:00:20", "10:01:00"};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject recording = recordings[i].toObject();
        EXPECT_EQ(recording.value("start").toString(), at(day_, starts[i]));
        EXPECT_NEAR(recording.value("seconds").toDouble(), 20.0, 0.1);
        EXPECT_GT(recording.value("bytes").toDouble(), 100'000);
        EXPECT_FALSE(recording.value("writing").toBool());
    }
    const QJsonArray gaps = day.value("gaps").toArray();
    ASSERT_EQ(gaps.size(), 3) << answer.body.toStdString();
    const std::pair<QString, QString> expected[] = {
        {at(day_, "00:00:00"), at(day_, "10:00:00")},
        {at(day_, "10:00:40"), at(day_, "10:01:00")},
        {at(day_, "10:01:20"), at(day_.addDays(1), "00:00:00")}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gaps[i].toObject().value("from").toString(), expected[i].first);
        EXPECT_EQ(gaps[i].toObject().value("to").toString(), expected[i].second);
    }
}

TEST_F(ArchiveTest, AClipAcrossThreeFilesHasExactlyItsLengthItsSecondsInPlaceAndTheGapAsSilence) {
    const QDateTime from(day_, QTime(10, 0, 10));
    const Fetched clip = fetch(port_, "/clip?station=arch&from=" + at(day_, "10:00:10") + "&to=" + at(day_, "10:01:10") +
                                          "&format=wav");
    ASSERT_EQ(clip.code, 200) << clip.body.left(300).toStdString();
    ASSERT_TRUE(clip.complete);
    EXPECT_EQ(clip.headers.at("content-type"), "audio/wav");
    EXPECT_EQ(clip.headers.at("x-olvo-gap-count"), "1");
    // The gap from the second file's last packet to the third file's start.
    const QList<QByteArray> gap = clip.headers.at("x-olvo-gaps").split('/');
    ASSERT_EQ(gap.size(), 2) << clip.headers.at("x-olvo-gaps").toStdString();
    EXPECT_NEAR(from.msecsTo(QDateTime::fromString(QString::fromLatin1(gap[0]), "yyyy-MM-ddTHH:mm:ss.zzz")), 30'000, 50);
    EXPECT_EQ(gap[1], at(day_, "10:01:00.000").toLatin1());
    EXPECT_NE(clip.headers.at("content-disposition").indexOf("arch-" + day_.toString("yyyyMMdd").toLatin1() + "-100010-100110.wav"), -1);
    ASSERT_EQ(clip.body.size(), 44 + 60 * kRate * 4) << "exactly the asked 60 s";

    TempDir out;
    writeFileBytes(out / "clip.wav", clip.body.toStdString());
    const DecodedRecording sound = decodeRecording(out / "clip.wav");
    ASSERT_EQ(sound.left.size(), std::size_t(60 * kRate));
    // Every recorded second sounds its own tone where the clip puts it.
    for (int second = 0; second < 60; ++second) {
        SCOPED_TRACE("second " + std::to_string(second));
        if (second < 30 || second >= 50) {
            EXPECT_EQ(toneOf(sound.left, second), secondTone(secondOfDay(from) + second));
        }
    }
    // The gap is silence (after the second file's last packet, 15 ms past its 20 s).
    EXPECT_LT(rms(sound.left, 30.05, 50.0), 1e-4);
    // The clip starts with the sample of its first second: the tone of
    // 10:00:10 gives way to 10:00:11's one second in, to the millisecond; so
    // in the second and third files.
    EXPECT_NEAR(changeAt(sound.left, 1.0, secondTone(36010), secondTone(36011)), 1.0, 0.004);
    EXPECT_NEAR(changeAt(sound.left, 11.0, secondTone(36020), secondTone(36021)), 11.0, 0.004);
    EXPECT_NEAR(changeAt(sound.left, 51.0, secondTone(36060), secondTone(36061)), 51.0, 0.004);
}

TEST_F(ArchiveTest, OpusAndMp3ClipsDecodeToTheAskedLengthWithEverySecondInPlace) {
    for (const char* format : {"opus", "mp3"}) {
        SCOPED_TRACE(format);
        const Fetched clip = fetch(port_, "/clip?station=arch&from=" + at(day_, "10:00:05") + "&to=" + at(day_, "10:00:35") +
                                              "&format=" + format);
        ASSERT_EQ(clip.code, 200) << clip.body.left(300).toStdString();
        ASSERT_TRUE(clip.complete);
        EXPECT_EQ(clip.headers.at("x-olvo-gap-count"), "0");
        TempDir out;
        writeFileBytes(out / (std::string("clip.") + format), clip.body.toStdString());
        const DecodedRecording sound = decodeRecording(out / (std::string("clip.") + format));
        ASSERT_TRUE(sound.error.empty()) << sound.error;
        // As exact as a WAV clip: the decoder cuts the encoder's delay and end padding.
        EXPECT_NEAR(sound.audioSeconds(), 30.0, 2.0 / sound.sampleRate);
        // Listened to at the rate it decodes at (Ogg Opus always at 48 kHz):
        // every second its own tone, each change where the clip puts it.
        const int rate = sound.sampleRate;
        EXPECT_EQ(rate, std::string(format) == "opus" ? 48000 : kRate);
        for (int second = 0; second < 30; ++second) {
            SCOPED_TRACE("second " + std::to_string(second));
            EXPECT_EQ(toneOf(sound.left, second, rate), secondTone(36005 + second));
        }
        // MP3's 26 ms frames smear a change of tone by a few milliseconds
        // either way (the clip's samples themselves are in place to the
        // sample: clip_output_test's clicks).
        const double within = std::string(format) == "mp3" ? 0.010 : 0.004;
        for (const int second : {1, 15, 29})
            EXPECT_NEAR(changeAt(sound.left, second, secondTone(36004 + second), secondTone(36005 + second), rate), second, within)
                << "the change into second " << second;
    }
}

TEST_F(ArchiveTest, TheClipsSubtitlesBeginAtItsFromSecond) {
    const Fetched subtitles = fetch(port_, "/clip?station=arch&from=" + at(day_, "10:00:10") + "&to=" + at(day_, "10:01:10") +
                                                "&format=sub");
    ASSERT_EQ(subtitles.code, 200);
    TempDir out;
    writeFileBytes(out / "clip.sub", subtitles.body.toStdString());
    const auto cues = cueTexts(out / "clip.sub");
    ASSERT_EQ(cues.size(), 61u);
    const std::string date = day_.toString(QStringLiteral("yyyy.MM.dd")).toStdString();
    EXPECT_EQ(cues.front(), "Ch:arch, D: " + date + ", T: 10:00:10");
    EXPECT_EQ(cues.back(), "Ch:arch, D: " + date + ", T: 10:01:10");
    EXPECT_NE(subtitles.body.indexOf("1\n00:00:00.000 --> 00:00:01.000\n"), -1) << subtitles.body.left(200).toStdString();
}

TEST_F(ArchiveTest, ALinkAmongTheRecordingsIsNeverRead) {
    const Fetched clip = fetch(port_, "/clip?station=arch&from=" + at(day_, "09:00:00") + "&to=" + at(day_, "09:00:10") +
                                          "&format=wav");
    ASSERT_EQ(clip.code, 200);
    EXPECT_EQ(clip.headers.at("x-olvo-gap-count"), "1");
    TempDir out;
    writeFileBytes(out / "clip.wav", clip.body.toStdString());
    const DecodedRecording sound = decodeRecording(out / "clip.wav");
    ASSERT_EQ(sound.left.size(), std::size_t(10 * kRate));
    EXPECT_LT(rms(sound.left, 0, 10), 1e-4) << "the linked file's tone came through";
}

// With http_token set the archive asks for it like the status does, as a
// bearer or as a browser's password; clip_max_hours sets the longest clip.
TEST_F(ArchiveTest, TheTokenGuardsTheArchiveAndTheLongestClipIsTheStationsChoice) {
    TempDir dir;
    NullSink sink("olvod_archive_token", "Olvod_Archive_Token");
    makeStation(dir / "titkos", "Titkos Rádió", "titkos", sink.card(), "http_token = titok\nclip_max_hours = 0.01\n");
    for (const char* start : {"10:00:00", "10:00:20"})
        makeArchiveRecording(dir / "titkos" / "Media", "titkos", QDateTime(day_, QTime::fromString(QLatin1String(start))), 20);
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port),
                 QString::fromStdString((dir / "titkos").string())});
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/status", "titok").code == 200; }, 20s)) << olvod.output();

    const QString archive = "/archive?station=titkos&date=" + day_.toString(QStringLiteral("yyyy-MM-dd"));
    const QString clip30 = "/clip?station=titkos&from=" + at(day_, "10:00:05") + "&to=" + at(day_, "10:00:35");
    const QString clip40 = "/clip?station=titkos&from=" + at(day_, "10:00:00") + "&to=" + at(day_, "10:00:40");
    const QByteArray browser = "Basic " + QByteArray("b\xc3\xa1rki:titok").toBase64();
    const QByteArray wrongPassword = "Basic " + QByteArray("titkos:titkos").toBase64();
    struct Case {
        QString request;
        QByteArray authorization;
        int code;
    };
    const QString dayPage = "/day?station=titkos&date=" + day_.toString(QStringLiteral("yyyy-MM-dd"));
    for (const Case& c : {Case{archive, {}, 401}, Case{archive, "Bearer titok", 200}, Case{archive, browser, 200},
                          Case{archive, wrongPassword, 401}, Case{archive, "Bearer titkos", 401},
                          Case{clip30, {}, 401}, Case{clip30, browser, 200}, Case{"/status", browser, 200},
                          Case{clip40, "Bearer titok", 400}, Case{dayPage, {}, 401}, Case{dayPage, browser, 200},
                          Case{"/", {}, 401}, Case{"/", "Bearer titok", 200}, Case{"/health", {}, 401},
                          Case{"/status", {}, 401}}) {
        SCOPED_TRACE(c.request.toStdString() + " " + c.authorization.toStdString());
        Fetched answer = fetch(port, c.request, c.authorization);
        EXPECT_EQ(answer.code, c.code) << answer.body.left(200).toStdString();
        if (c.code == 401) {
            EXPECT_TRUE(answer.headers["www-authenticate"].startsWith("Basic ")) << "a browser asks for the token";
            EXPECT_EQ(answer.body.indexOf("RIFF"), -1);
        }
        if (c.code == 200 && c.request == clip30) {
            EXPECT_EQ(answer.body.size(), 44 + 30 * kRate * 4);
        }
        if (c.code == 400) {
            EXPECT_NE(answer.json().value("error").toString().indexOf("36 seconds"), -1) << answer.body.toStdString();
        }
    }
    // olvoctl with the token from a file, from its environment (the file
    // wins), without it, and into a folder that is not there: nothing
    // written but a whole clip.
    TempDir out;
    writeFileBytes(out / "token", "titok\n");
    writeFileBytes(out / "wrong-token", "titkos\n");
    struct Call {
        const char* name;
        std::vector<std::string> environment, options;
        std::string target;
        int exitStatus;
        const char* said;
    };
    const std::string tokenFile = (out / "token").string(), wrongFile = (out / "wrong-token").string();
    for (const Call& call : {Call{"token file", {}, {"--token-file", tokenFile}, "a.wav", 0, ""},
                             Call{"environment", {"OLVO_HTTP_TOKEN=titok"}, {}, "b.wav", 0, ""},
                             Call{"file over environment", {"OLVO_HTTP_TOKEN=titkos"}, {"--token-file", tokenFile}, "c.wav", 0, ""},
                             Call{"no token", {}, {}, "d.wav", 3, "olvod at"},
                             Call{"wrong token", {}, {"--token-file", wrongFile}, "e.wav", 3, "olvod at"},
                             Call{"unreadable token file", {}, {"--token-file", (out / "nincs").string()}, "f.wav", 2,
                                  "cannot be read"},
                             Call{"target folder missing", {}, {"--token-file", tokenFile}, "nincs/g.wav", 4,
                                  "cannot be written"}}) {
        SCOPED_TRACE(call.name);
        std::vector<std::string> command{"/usr/bin/env", "-u", "OLVO_HTTP_TOKEN"};
        command.insert(command.end(), call.environment.begin(), call.environment.end());
        command.insert(command.end(), {OLVO_BIN_DIR "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port)});
        command.insert(command.end(), call.options.begin(), call.options.end());
        command.insert(command.end(), {"clip", "titkos", at(day_, "10:00:05").toStdString(), at(day_, "10:00:10").toStdString(),
                                       (out / call.target).string()});
        const ProcessResult run = runProcess(command);
        EXPECT_EQ(run.exitStatus, call.exitStatus) << run.err;
        EXPECT_NE(run.err.find(call.said), std::string::npos) << run.err;
        if (call.exitStatus == 0) {
            EXPECT_EQ(decodeRecording(out / call.target).left.size(), std::size_t(5 * kRate));
        } else {
            EXPECT_FALSE(std::filesystem::exists(out / call.target));
        }
    }

}

// A recording listed by its header whose sound cannot be decoded (its codec's
// block size wiped from the header): a clip that reaches it breaks off, so
// neither a browser nor olvoctl keeps a part that looks whole.
TEST_F(ArchiveTest, AClipOverARecordingThatCannotBeReadBreaksOffAndOlvoctlKeepsNoFile) {
    const QDate day = day_.addDays(-2);
    const auto file = makeArchiveRecording(media(), "arch", QDateTime(day, QTime(12, 0, 10)), 20);
    struct Remove {
        std::filesystem::path file;
        ~Remove() { std::filesystem::remove(file); }
    } remove{file};
    // WMA's format block: tag 0x0161, two channels, 44100/s, bytes a second, then the block size.
    std::string bytes = readFileBytes(file);
    const std::string wma("\x61\x01\x02\x00\x44\xac\x00\x00", 8);
    const std::size_t format = bytes.find(wma);
    ASSERT_NE(format, std::string::npos);
    bytes[format + 12] = bytes[format + 13] = 0;
    writeFileBytes(file, bytes);
    const QJsonArray listed = fetch(port_, "/archive?station=arch&date=" + day.toString(QStringLiteral("yyyy-MM-dd")))
                                  .json().value("recordings").toArray();
    ASSERT_EQ(listed.size(), 1);
    ASSERT_TRUE(listed[0].toObject().value("readable").toBool()) << "its header is read";

    const QString from = at(day, "12:00:00"), to = at(day, "12:00:20");
    for (const char* format : {"wav", "opus"}) {
        SCOPED_TRACE(format);
        const Fetched clip = fetch(port_, "/clip?station=arch&from=" + from + "&to=" + to + "&format=" + format);
        // Begun with the silence before it (or cut before even its head came
        // through): never a whole answer.
        EXPECT_TRUE(clip.code == 200 || clip.code == 0) << clip.code;
        EXPECT_FALSE(clip.complete) << clip.body.size() << " bytes";
        if (std::string(format) == "wav") {
            EXPECT_LT(clip.body.size(), 44 + 20 * kRate * 4);
        }
    }
    TempDir out;
    const ProcessResult run = runProcess({OLVO_BIN_DIR "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port_), "clip",
                                          "arch", from.toStdString(), to.toStdString(), (out / "kivagas.wav").string()});
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(out.path())) << "no clip, no part of one";
    EXPECT_EQ(httpGet(port_, "/status").code, 200);
}

// The index follows the folder: a recording that appears is listed with its
// length, one that goes (retention, an operator) is gone from the day.
TEST_F(ArchiveTest, TheIndexFollowsRecordingsThatComeAndGo) {
    const QDate earlier = day_.addDays(-1);
    const QString query = "/archive?station=arch&date=" + earlier.toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(fetch(port_, query).json().value("recordings").toArray().isEmpty());
    const auto file = makeArchiveRecording(media(), "arch", QDateTime(earlier, QTime(23, 59, 50)), 8);
    const QJsonArray listed = fetch(port_, query).json().value("recordings").toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_NEAR(listed[0].toObject().value("seconds").toDouble(), 8.0, 0.1);
    std::filesystem::remove(file);
    const QJsonObject after = fetch(port_, query).json();
    EXPECT_TRUE(after.value("recordings").toArray().isEmpty());
    EXPECT_EQ(after.value("gaps").toArray().size(), 1) << "the whole day is a gap again";
}

// A station logging continuously: a clip across a switch of files and into
// the file still being written holds the tone throughout, save the joins.
// A steady 441 Hz tone at -6 dBFS played into a sink by pacat, longer than
// a test may take, and stopped when the test ends.
// A new test sink renders two-second blocks until a player has played into
// it for two seconds; only then does its monitor capture as a card does, its
// timing steady. (The test set-up waits the same for its own sink.)
void letTheNewSinkSettle() { std::this_thread::sleep_for(2500ms); }

class ToneIntoSink {
public:
    ToneIntoSink(const TempDir& dir, const NullSink& sink) {
        const Signal signal = Signal::tone(120, 16384, 16384, 441);
        writeFileBytes(dir / "tone.raw",
                       std::string(reinterpret_cast<const char*>(signal.samples.data()), signal.samples.size() * 2));
        player_.start(QStringLiteral("/usr/bin/pacat"),
                      {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=20"),
                       QStringLiteral("--device=") + QString::fromStdString(sink.name()),
                       QString::fromStdString((dir / "tone.raw").string())});
        player_.waitForStarted();
    }
    ~ToneIntoSink() {
        player_.kill();
        player_.waitForFinished();
    }
    bool playing() const { return player_.state() == QProcess::Running; }

private:
    QProcess player_;
};

// The 50 ms windows of a decoded clip without the tone (RMS under 0.2), by
// where they start.
std::vector<double> quietWindows(const DecodedRecording& sound, double seconds) {
    std::vector<double> quiet;
    for (double at = 0; at + 0.05 <= seconds; at += 0.05)
        if (rms(sound.left, at, at + 0.05) < 0.2) quiet.push_back(at);
    return quiet;
}

TEST_F(ArchiveTest, AClipAcrossAContinuousSwitchAndIntoTheOpenFileHoldsTheToneThroughout) {
    TempDir dir;
    NullSink sink("olvod_archive_live", "Olvod_Archive_Live");
    ToneIntoSink tone(dir, sink);
    ASSERT_TRUE(tone.playing());
    letTheNewSinkSettle();
    makeStation(dir / "elo", "Élő Rádió", "elo", sink.card(), "continuous = on\ncontinuous_period = 10\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "elo").string())});
    // Three files (the first begins when the card's sound first comes, the
    // second may be named by its own start), three seconds into the third.
    QJsonObject day;
    ASSERT_TRUE(waitFor([&] {
        day = fetch(port, "/archive?station=elo").json();
        const QJsonArray recordings = day.value("recordings").toArray();
        return recordings.size() >= 3 && recordings.last().toObject().value("seconds").toDouble() >= 3.0;
    }, 40s)) << olvod.output();
    const QJsonArray recordings = day.value("recordings").toArray();
    const QJsonObject open = recordings.last().toObject();
    EXPECT_TRUE(open.value("writing").toBool());
    // The recorder's files say when their first sound came, to the millisecond.
    for (const QJsonValue recording : recordings)
        EXPECT_TRUE(recording.toObject().value("first_sound").isString()) << QJsonDocument(day).toJson().toStdString();
    // One stream cut into files: each file's first sound follows the last one's.
    auto firstSound = [](const QJsonValue& recording) {
        return QDateTime::fromString(recording.toObject().value("first_sound").toString(), "yyyy-MM-ddTHH:mm:ss.zzz");
    };
    for (qsizetype i = 1; i < recordings.size(); ++i) {
        const qint64 expected = firstSound(recordings[i - 1]).toMSecsSinceEpoch() +
                                qint64(recordings[i - 1].toObject().value("seconds").toDouble() * 1000);
        EXPECT_NEAR(firstSound(recordings[i]).toMSecsSinceEpoch(), expected, 150)
            << "file " << i << "\n" << QJsonDocument(day).toJson().toStdString();
    }
    EXPECT_FALSE(recordings.first().toObject().value("writing").toBool());
    const QDateTime switched = QDateTime::fromString(open.value("start").toString(), Qt::ISODate);
    const QString from = switched.addSecs(-5).toString(Qt::ISODate), to = switched.addSecs(2).toString(Qt::ISODate);

    const Fetched clip = fetch(port, "/clip?station=elo&from=" + from + "&to=" + to + "&format=wav");
    ASSERT_EQ(clip.code, 200) << clip.body.left(300).toStdString() << olvod.output();
    EXPECT_EQ(clip.headers.at("x-olvo-gap-count"), QByteArray("0"))
        << clip.headers.at("x-olvo-gaps").toStdString() << "\n" << QJsonDocument(day).toJson().toStdString();
    ASSERT_EQ(clip.body.size(), 44 + 7 * kRate * 4);
    TempDir out;
    writeFileBytes(out / "clip.wav", clip.body.toStdString());
    const DecodedRecording sound = decodeRecording(out / "clip.wav");
    // 50 ms windows: the tone (-6 dBFS, RMS 0.35) in all of them but those of
    // the join, where the new file's first frame is not heard.
    EXPECT_LE(quietWindows(sound, 7.0).size(), 2u)
        << "windows without the tone at " << ::testing::PrintToString(quietWindows(sound, 7.0)) << "\n"
        << QJsonDocument(day).toJson().toStdString() << olvod.output();
    EXPECT_NEAR(frequencyOfTone(sound.left, 0.5, 4.5), 441.0, 2.0);
    EXPECT_NEAR(frequencyOfTone(sound.left, 5.2, 6.8), 441.0, 2.0);
}

// A card taken away mid-file and brought back: the recording goes on with
// silence, and the archive lists that silence as a gap of the record with its
// cause, the length the card was away (plus its reopening), inside the file.
TEST_F(ArchiveTest, TheSilenceOfALostCardIsAGapOfTheRecordWithItsCause) {
    TempDir dir;
    NullSink sink("olvod_archive_lost", "Olvod_Archive_Lost");
    ToneIntoSink tone(dir, sink);
    ASSERT_TRUE(tone.playing());
    letTheNewSinkSettle();
    makeStation(dir / "lost", "Elveszett Rádió", "lost", sink.card(), "continuous = on\ncontinuous_period = 10\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "lost").string())});
    ASSERT_TRUE(waitFor([&] {
        const QJsonArray recordings = fetch(port, "/archive?station=lost").json().value("recordings").toArray();
        return !recordings.isEmpty() && recordings.last().toObject().value("seconds").toDouble() >= 1.0;
    }, 30s)) << olvod.output();

    const QDateTime away = QDateTime::currentDateTime();
    sink.unload();
    std::this_thread::sleep_for(2500ms);
    sink.load();
    const QDateTime back = QDateTime::currentDateTime();
    ToneIntoSink toneAgain(dir, sink);  // the first player went with its sink

    // Listed once the files holding it are finished (at their boundaries):
    // one gap, however many files the outage went on across.
    QJsonObject day;
    QJsonArray lost;
    ASSERT_TRUE(waitFor([&] {
        day = fetch(port, "/archive?station=lost").json();
        lost = {};
        for (const QJsonValue gap : day.value("gaps").toArray())
            if (gap.toObject().value("cause").toString() == "card_lost") lost.append(gap);
        if (lost.isEmpty()) return false;
        for (const QJsonValue recording : day.value("recordings").toArray())
            if (!recording.toObject().value("writing").toBool() &&
                QDateTime::fromString(recording.toObject().value("start").toString(), Qt::ISODate) > back)
                return true;  // the file after the one the card came back in is finished
        return false;
    }, 40s)) << QJsonDocument(day).toJson().toStdString() << olvod.output();
    ASSERT_EQ(lost.size(), 1) << QJsonDocument(day).toJson().toStdString();
    const QDateTime from = QDateTime::fromString(lost[0].toObject().value("from").toString(), Qt::ISODate);
    const QDateTime to = QDateTime::fromString(lost[0].toObject().value("to").toString(), Qt::ISODate);
    // A clip across it says where, to the millisecond: its first gap.
    const Fetched clip = fetch(port, "/clip?station=lost&from=" + from.addSecs(-1).toString(Qt::ISODate) + "&to=" +
                                         to.addSecs(1).toString(Qt::ISODate) + "&format=wav");
    ASSERT_EQ(clip.code, 200) << clip.body.left(300).toStdString();
    const QList<QByteArray> exact = clip.headers.at("x-olvo-gaps").split(',').value(0).trimmed().split('/');
    ASSERT_EQ(exact.size(), 2) << clip.headers.at("x-olvo-gaps").toStdString();
    const QDateTime silenceFrom = QDateTime::fromString(QString::fromLatin1(exact[0]), "yyyy-MM-ddTHH:mm:ss.zzz");
    const QDateTime silenceTo = QDateTime::fromString(QString::fromLatin1(exact[1]), "yyyy-MM-ddTHH:mm:ss.zzz");
    ASSERT_TRUE(silenceFrom.isValid() && silenceTo.isValid()) << clip.headers.at("x-olvo-gaps").toStdString();
    // From the last sound before the card went (a block's worth, under 0.3 s)
    // on; at most to its first sound after it came back (the reopening comes
    // every 2 s). How exactly the silence ends is the capture's own test, on
    // a sink that keeps its player: a freshly loaded test sink renders
    // two-second blocks at first, and its first timing can be a second early.
    const qint64 awayMs = away.msecsTo(back);
    EXPECT_GE(silenceFrom.msecsTo(silenceTo), 500) << clip.headers.at("x-olvo-gaps").toStdString();
    EXPECT_LE(silenceFrom.msecsTo(silenceTo), awayMs + 3000) << clip.headers.at("x-olvo-gaps").toStdString();
    EXPECT_LE(std::llabs(away.msecsTo(silenceFrom)), 400) << clip.headers.at("x-olvo-gaps").toStdString();
    // Before the card went, the only other gap is the time before the station
    // first recorded. (After it came back the freshly loaded test sink, which
    // has lost its player, renders two-second blocks for a while, and its
    // timing then is no card's: the joins after it are not judged here.)
    for (const QJsonValue gap : day.value("gaps").toArray())
        if (gap.toObject().value("cause").toString() != "card_lost" &&
            QDateTime::fromString(gap.toObject().value("from").toString(), Qt::ISODate) < away)
            EXPECT_LE(QDateTime::fromString(gap.toObject().value("to").toString(), Qt::ISODate), away.addSecs(-1))
                << QJsonDocument(day).toJson().toStdString();
}

// ---- a station over the clock's daylight-saving changes ----------------------------------

// A change of Budapest's clock, as a station recording through it meets it.
struct ClockChange {
    const char* name;
    qint64 atUtc;             // the moment of the change, seconds since 1970
    int offsetBefore;         // the zone's offset from UTC before it, seconds
    int offsetAfter;          // and after it
    const char* day;          // yyyy-MM-dd
    const char* lastBefore;   // the clock's last second before the change
    const char* firstAfter;   // and its first after it
};
void PrintTo(const ClockChange& c, std::ostream* os) { *os << c.name; }

// libfaketime (Debian's faketime) found by the build.
constexpr const char* kFaketimeLibrary = OLVO_FAKETIME_LIBRARY;
// How far before the change olvod's clock starts: its first file runs to
// the 10 s boundary before, so that the file ending at the change is a
// whole one, placed (as every file the card's young timing began) once it
// ends.
constexpr int kLeadSeconds = 16;

// A station under a faked clock needs the test sound server and libfaketime.
void expectAFakedClockCanRun() {
    ASSERT_TRUE(soundServerRuns());
    ASSERT_TRUE(std::filesystem::exists(kFaketimeLibrary))
        << "libfaketime is missing (Debian's faketime package): " << kFaketimeLibrary;
}

class ArchiveClockChangeTest : public ::testing::TestWithParam<ClockChange> {
protected:
    void SetUp() override { expectAFakedClockCanRun(); }
};

QDateTime utcOfText(const QString& text, int offset) {
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (!time.isValid()) time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    time.setTimeZone(QTimeZone(offset));
    return time;
}

// The moment a local time text near the change names: under the offset
// before it or after it, whichever is nearer (in the repeated hour the text
// alone names two).
QDateTime momentNear(const QString& text, const ClockChange& c) {
    const QDateTime before = utcOfText(text, c.offsetBefore), after = utcOfText(text, c.offsetAfter);
    return std::llabs(before.toSecsSinceEpoch() - c.atUtc) <= std::llabs(after.toSecsSinceEpoch() - c.atUtc) ? before : after;
}

QString shiftedClockText(const char* time, int seconds) {
    return QTime::fromString(QLatin1String(time), QStringLiteral("HH:mm:ss")).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
}

// A continuous station of 10 s files on olvod whose clock (libfaketime, the
// machine's own monotonic clock left alone) reaches the change a few seconds
// after it starts: its files, their names and subtitles, and its archive's
// day, page and clips on that day.
TEST_P(ArchiveClockChangeTest, AContinuousStationRecordsOnAcrossTheChange) {
    const ClockChange& c = GetParam();
    TempDir dir;
    NullSink sink("olvod_clock_change", "Olvod_Clock_Change");
    ToneIntoSink tone(dir, sink);
    ASSERT_TRUE(tone.playing());
    makeStation(dir / "ora", "Óraátállító Rádió", "ora", sink.card(), "continuous = on\ncontinuous_period = 10\n");
    const quint16 port = freePort();
    const qint64 shift = c.atUtc - kLeadSeconds - QDateTime::currentSecsSinceEpoch();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "ora").string())},
                {{QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kFaketimeLibrary)},
                 {QStringLiteral("FAKETIME"), (shift < 0 ? QStringLiteral("%1") : QStringLiteral("+%1")).arg(shift)},
                 {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")}});
    const QString day = QLatin1String(c.day);
    const auto atClock = [&](const QString& time) { return day + u'T' + time; };

    // The file after the change begins with it, named by the clock it shows:
    // on the day's archive, three seconds into it.
    const QString afterName = QStringLiteral("ora-%1-%2-000010-R64.wmv")
                                  .arg(QString(day).remove(u'-'), QString::fromLatin1(c.firstAfter).remove(u':'));
    QJsonObject archive;
    const auto recorded = [&](const QString& name) {
        for (const QJsonValue recording : archive.value("recordings").toArray())
            if (recording.toObject().value("file").toString() == name) return recording.toObject();
        return QJsonObject();
    };
    ASSERT_TRUE(waitFor([&] {
        archive = fetch(port, "/archive?station=ora&date=" + day).json();
        return recorded(afterName).value("seconds").toDouble() >= 3.0;
    }, 45s)) << QJsonDocument(archive).toJson().toStdString() << olvod.output();
    const QJsonArray recordings = archive.value("recordings").toArray();
    const std::string shown = QJsonDocument(archive).toJson().toStdString();
    ASSERT_EQ(recordings.size(), 3) << shown;
    // In the order they were recorded, the clock's texts repeating or not.
    EXPECT_EQ(recordings[2].toObject().value("file").toString(), afterName) << shown;
    const QJsonObject after = recorded(afterName);
    const QJsonObject before = recordings[1].toObject();
    EXPECT_EQ(after.value("start").toString(), atClock(QLatin1String(c.firstAfter))) << shown;
    EXPECT_TRUE(after.value("writing").toBool()) << shown;
    // The one before is a whole file ending at the change: named by the
    // clock ten real seconds before it; its sound ends where the next one's
    // begins.
    const QString beforeName = before.value("file").toString();
    const QDateTime namedStart = utcOfText(
        day + u'T' + QStringLiteral("%1:%2:%3").arg(beforeName.mid(13, 2), beforeName.mid(15, 2), beforeName.mid(17, 2)),
        c.offsetBefore);
    const int named = beforeName.section(u'-', 3, 3).toInt();
    EXPECT_EQ(named, 10) << shown;
    EXPECT_EQ(namedStart.toSecsSinceEpoch(), c.atUtc - 10) << shown;
    const QDateTime firstSound = momentNear(before.value("first_sound").toString(), c);
    const QDateTime secondSound = momentNear(after.value("first_sound").toString(), c);
    EXPECT_NEAR(secondSound.toMSecsSinceEpoch(), c.atUtc * 1000, 150) << shown;
    EXPECT_NEAR(firstSound.toMSecsSinceEpoch() + qint64(before.value("seconds").toDouble() * 1000), c.atUtc * 1000, 150)
        << shown;
    EXPECT_EQ(before.value("end").toString(), atClock(QLatin1String(c.firstAfter))) << shown;
    // No gap at the change: the day's gaps end where the first file begins
    // or begin where the open one ends.
    for (const QJsonValue gap : archive.value("gaps").toArray())
        EXPECT_TRUE(gap.toObject().value("to") == recordings[0].toObject().value("start") ||
                    gap.toObject().value("from") == after.value("end"))
            << shown;

    // The day's page for that day.
    Fetched page = fetch(port, "/day?station=ora&date=" + day);
    EXPECT_EQ(page.code, 200);
    EXPECT_TRUE(page.headers["content-type"].startsWith("text/html")) << page.headers["content-type"].toStdString();

    // A clip from two seconds before the change to two after: four seconds
    // of the tone, the clock's jump costing nothing.
    const QString from = atClock(shiftedClockText(c.lastBefore, -1));
    const QString to = atClock(shiftedClockText(c.firstAfter, 2));
    Fetched clip = fetch(port, "/clip?station=ora&from=" + from + "&to=" + to + "&format=wav");
    ASSERT_EQ(clip.code, 200) << clip.body.left(300).toStdString() << olvod.output();
    EXPECT_EQ(clip.headers["x-olvo-gap-count"], QByteArray("0")) << clip.headers["x-olvo-gaps"].toStdString() << shown;
    ASSERT_EQ(clip.body.size(), 44 + 4 * kRate * 4) << shown;
    writeFileBytes(dir / "clip.wav", clip.body.toStdString());
    const DecodedRecording sound = decodeRecording(dir / "clip.wav");
    EXPECT_LE(quietWindows(sound, 4.0).size(), 2u) << "windows without the tone at "
                                                  << ::testing::PrintToString(quietWindows(sound, 4.0)) << shown;
    // Its subtitles show the clock of every second, the change included.
    const Fetched subtitles = fetch(port, "/clip?station=ora&from=" + from + "&to=" + to + "&format=sub");
    ASSERT_EQ(subtitles.code, 200) << subtitles.body.toStdString();
    writeFileBytes(dir / "clip.sub", subtitles.body.toStdString());
    const std::string date = day.left(4).toStdString() + "." + day.mid(5, 2).toStdString() + "." + day.mid(8, 2).toStdString();
    const auto cue = [&](const QString& time) { return "Ch:ora, D: " + date + ", T: " + time.toStdString(); };
    EXPECT_EQ(cueTexts(dir / "clip.sub"),
              (std::vector<std::string>{cue(shiftedClockText(c.lastBefore, -1)), cue(QLatin1String(c.lastBefore)),
                                        cue(QLatin1String(c.firstAfter)), cue(shiftedClockText(c.firstAfter, 1)),
                                        cue(shiftedClockText(c.firstAfter, 2))}));

    // The files as the station leaves them: the one before the change whole,
    // its subtitles up to the clock's last second before it, the next one's
    // from the clock's first after it.
    ASSERT_EQ(olvod.terminate(), 0) << olvod.output();
    std::vector<std::string> files;
    for (const std::string& name : listFolder(dir / "ora" / "Media"))
        if (name.ends_with(".wmv")) files.push_back(name);
    std::sort(files.begin(), files.end());
    const std::string firstName = before.value("file").toString().toStdString();
    const std::string secondName = after.value("file").toString().toStdString();
    std::vector<std::string> expected{recordings[0].toObject().value("file").toString().toStdString(), firstName, secondName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    auto subtitleOf = [&](const std::string& name) { return dir / "ora" / "Media" / (name.substr(0, name.size() - 4) + ".sub"); };
    const std::vector<std::string> first = cueTexts(subtitleOf(firstName)), second = cueTexts(subtitleOf(secondName));
    // A cue for every second from the start in its name to its end, both included.
    ASSERT_EQ(first.size(), std::size_t(named + 1)) << olvod.output();
    EXPECT_EQ(first[first.size() - 2], cue(QLatin1String(c.lastBefore)));
    EXPECT_EQ(first.back(), cue(QLatin1String(c.firstAfter)));
    ASSERT_GE(second.size(), 4u);
    EXPECT_EQ(second[0], cue(QLatin1String(c.firstAfter)));
    EXPECT_EQ(second[1], cue(shiftedClockText(c.firstAfter, 1)));
}

INSTANTIATE_TEST_SUITE_P(
    Budapest2026, ArchiveClockChangeTest,
    ::testing::Values(
        // 29 March: 02:00:00 winter time is 03:00:00 summer time.
        ClockChange{"Spring", 1774746000, 3600, 7200, "2026-03-29", "01:59:59", "03:00:00"},
        // 25 October: 03:00:00 summer time is 02:00:00 winter time again.
        ClockChange{"Autumn", 1792890000, 7200, 3600, "2026-10-25", "02:59:59", "02:00:00"}),
    test::PrintedCaseName());

// ---- a station whose clock is set while it records ---------------------------------------

struct ClockStepCase {
    const char* name;
    int seconds;  // how far the clock is set: forward (+) or back (-)
};
void PrintTo(const ClockStepCase& c, std::ostream* os) { *os << c.name; }

class ArchiveClockStepTest : public ::testing::TestWithParam<ClockStepCase> {
protected:
    void SetUp() override { expectAFakedClockCanRun(); }
};

// A continuous station of 10 s files whose clock (libfaketime reading its
// offset from a file, the monotonic clock left alone) is set while a file is
// being written. That file keeps its length; the next one is named by its
// own start on the new clock and goes on from it without a lost frame. Set
// forward, the skipped time is a clock step of the day and no gap (a clip
// over it says so and lists no gap); set back, both files are kept and the
// stretch they both claim is an overlap of the day, and a clip over it names
// the file it took. The evidence says the same.
TEST_P(ArchiveClockStepTest, TheFilesOnEitherSideOfTheStepAreKeptAndOnlyLostSoundIsAGap) {
    const ClockStepCase& c = GetParam();
    TempDir dir;
    NullSink sink("olvod_clock_step", "Olvod_Clock_Step");
    ToneIntoSink tone(dir, sink);
    ASSERT_TRUE(tone.playing());
    letTheNewSinkSettle();
    makeStation(dir / "lepes", "Óraállító Rádió", "lepes", sink.card(), "continuous = on\ncontinuous_period = 10\n");
    const auto offsetFile = dir / "faketime.rc";
    writeFileBytes(offsetFile, "+0\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "lepes").string())},
                {{QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kFaketimeLibrary)},
                 {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), QString::fromStdString(offsetFile.string())},
                 {QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1")},
                 {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")}});
    QJsonObject archive;
    const auto recordings = [&] { return archive.value("recordings").toArray(); };
    // Two seconds into the run's first whole file: it is the one the step falls in.
    ASSERT_TRUE(waitFor([&] {
        archive = fetch(port, "/archive?station=lepes").json();
        return recordings().size() == 2 && recordings()[1].toObject().value("seconds").toDouble() >= 2.0;
    }, 30s)) << QJsonDocument(archive).toJson().toStdString() << olvod.output();
    const QString stepped = recordings()[1].toObject().value("file").toString();
    writeFileBytes(offsetFile, (c.seconds > 0 ? "+" : "") + std::to_string(c.seconds) + "\n");

    // Three seconds into the file after it.
    QJsonObject after;
    ASSERT_TRUE(waitFor([&] {
        archive = fetch(port, "/archive?station=lepes").json();
        for (const QJsonValue recording : recordings())
            if (recording.toObject().value("file").toString().compare(stepped) != 0 &&
                recording.toObject().value("writing").toBool() && recording.toObject().value("seconds").toDouble() >= 3.0 &&
                recordings().size() >= 3)
                after = recording.toObject();
        return !after.isEmpty();
    }, 30s)) << QJsonDocument(archive).toJson().toStdString() << olvod.output();
    const std::string shown = QJsonDocument(archive).toJson().toStdString();
    QJsonObject before;
    for (const QJsonValue recording : recordings())
        if (recording.toObject().value("file").toString() == stepped) before = recording.toObject();
    ASSERT_FALSE(before.isEmpty()) << shown;
    const QDateTime beforeEnd = QDateTime::fromString(before.value("first_sound").toString(), Qt::ISODateWithMs)
                                    .addMSecs(qint64(before.value("seconds").toDouble() * 1000));
    const QDateTime afterStart = QDateTime::fromString(after.value("first_sound").toString(), Qt::ISODateWithMs);
    // The stepped file keeps its length; the next begins where the new clock
    // showed its first frame.
    EXPECT_NEAR(before.value("seconds").toDouble(), 10.0, 0.2) << shown;
    EXPECT_NEAR(beforeEnd.msecsTo(afterStart), c.seconds * 1000, 300) << shown;

    const QJsonArray steps = archive.value("clock_steps").toArray();
    ASSERT_EQ(steps.size(), 1) << shown;
    EXPECT_EQ(steps[0].toObject().value("before").toString(), stepped) << shown;
    EXPECT_EQ(steps[0].toObject().value("after").toString(), after.value("file").toString()) << shown;
    EXPECT_NEAR(steps[0].toObject().value("seconds").toDouble(), c.seconds, 0.3) << shown;
    for (const QJsonValue gap : archive.value("gaps").toArray()) {
        const QDateTime from = QDateTime::fromString(gap.toObject().value("from").toString(), Qt::ISODate);
        const QDateTime to = QDateTime::fromString(gap.toObject().value("to").toString(), Qt::ISODate);
        EXPECT_FALSE(from < afterStart.addSecs(1) && to > beforeEnd.addSecs(-1)) << "a gap at the step: " << shown;
    }
    const QJsonArray overlaps = archive.value("overlaps").toArray();
    // From a second before the step to two after it, within what the file
    // after it holds so far.
    const auto wholeSecond = [](const QDateTime& time) { return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch()); };
    const QDateTime clipFrom = wholeSecond(std::min(beforeEnd, afterStart).addSecs(-1));
    const QDateTime clipTo = wholeSecond(std::min(std::max(beforeEnd, afterStart).addSecs(2),
                                                  afterStart.addMSecs(qint64(after.value("seconds").toDouble() * 1000) - 200)));
    const Fetched clip = fetch(port, "/clip?station=lepes&from=" + clipFrom.toString(Qt::ISODate) + "&to=" +
                                         clipTo.toString(Qt::ISODate) + "&format=wav");
    ASSERT_EQ(clip.code, 200) << clip.body.left(300).toStdString();
    EXPECT_EQ(clip.body.size(), 44 + clipFrom.secsTo(clipTo) * kRate * 4);
    EXPECT_EQ(clip.headers.count("x-olvo-gap-count") ? clip.headers.at("x-olvo-gap-count") : "", QByteArray("0"));
    if (c.seconds > 0) {
        EXPECT_TRUE(overlaps.isEmpty()) << shown;
        ASSERT_TRUE(clip.headers.count("x-olvo-clock-steps")) << shown;
        EXPECT_EQ(clip.headers.at("x-olvo-clock-steps").count('/'), 1) << clip.headers.at("x-olvo-clock-steps").toStdString();
        EXPECT_FALSE(clip.headers.count("x-olvo-overlaps"));
    } else {
        // Both claim the time from the later one's first sound to the
        // earlier one's end; the clip takes the later one.
        ASSERT_EQ(overlaps.size(), 1) << shown;
        const QJsonObject overlap = overlaps[0].toObject();
        EXPECT_EQ(overlap.value("files").toArray(), (QJsonArray{stepped, after.value("file").toString()})) << shown;
        EXPECT_EQ(overlap.value("clip_uses").toString(), after.value("file").toString()) << shown;
        EXPECT_NEAR(QDateTime::fromString(overlap.value("from").toString(), Qt::ISODateWithMs).msecsTo(
                        QDateTime::fromString(overlap.value("to").toString(), Qt::ISODateWithMs)),
                    std::min(-c.seconds * 1000.0, after.value("seconds").toDouble() * 1000), 300)
            << shown;
        ASSERT_TRUE(clip.headers.count("x-olvo-overlaps")) << shown;
        const QByteArray header = clip.headers.at("x-olvo-overlaps");
        EXPECT_TRUE(header.endsWith(" " + after.value("file").toString().toUtf8())) << header.toStdString();
        EXPECT_FALSE(clip.headers.count("x-olvo-clock-steps"));
    }
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
    // The day's manifest accounts for the time a clock set forward skipped as
    // a clock step; nothing of it was lost.
    std::string manifests;
    for (const std::string& name : listFolder(dir / "lepes" / "Media"))
        if (name.ends_with(".manifest.json")) manifests += readFileBytes(dir / "lepes" / "Media" / name);
    const auto count = [&](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = manifests.find(text); at != std::string::npos; at = manifests.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"cause\":\"clock_step\""), c.seconds > 0 ? 1u : 0u) << manifests;
    EXPECT_EQ(count("\"cause\":\"not_recorded\""), 0u) << manifests;
}

INSTANTIATE_TEST_SUITE_P(Steps, ArchiveClockStepTest,
                         ::testing::Values(ClockStepCase{"Forward30s", 30}, ClockStepCase{"Back5s", -5}),
                         test::PrintedCaseName());

// A client that goes away in the middle of a long clip costs nothing more:
// the clip stops being made and olvod answers on.
TEST_F(ArchiveTest, AClientThatLeavesMidClipLeavesOlvodAnswering) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(("GET /clip?station=arch&from=" + at(day_, "04:00:00") + "&to=" + at(day_, "10:00:30") +
                      "&format=wav HTTP/1.1\r\nHost: localhost\r\n\r\n").toLatin1());
        qint64 received = 0;
        while (received < 4'000'000 && socket.waitForReadyRead(5000)) received += socket.readAll().size();
        EXPECT_GE(received, 4'000'000) << "the clip streams";
        socket.abort();
    }
    EXPECT_EQ(httpGet(port_, "/status").code, 200);
    const Fetched clip = fetch(port_, "/clip?station=arch&from=" + at(day_, "10:00:05") + "&to=" + at(day_, "10:00:07"));
    EXPECT_EQ(clip.body.size(), 44 + 2 * kRate * 4);
}

struct Hostile {
    std::string name;
    std::string request;  // path and query; DAY stands for yesterday
    int code;
};
void PrintTo(const Hostile& hostile, std::ostream* os) { *os << hostile.name; }

class ArchiveHostileTest : public ArchiveTest, public ::testing::WithParamInterface<Hostile> {};

TEST_P(ArchiveHostileTest, IsRefusedWithAClearError) {
    QString request = QString::fromStdString(GetParam().request);
    request.replace(QStringLiteral("DAY"), day_.toString(QStringLiteral("yyyy-MM-dd")));
    const Fetched answer = fetch(port_, request);
    EXPECT_EQ(answer.code, GetParam().code) << answer.body.toStdString();
    EXPECT_EQ(answer.body.indexOf("RIFF"), -1);
    if (answer.code != 404 || request.startsWith(QStringLiteral("/clip?")) || request.startsWith(QStringLiteral("/archive?"))) {
        EXPECT_FALSE(answer.json().value("error").toString().isEmpty()) << answer.body.toStdString();
    }
}

const std::string kClip = "/clip?station=arch&from=DAYT10:00:00&to=DAYT10:00:10";
INSTANTIATE_TEST_SUITE_P(
    Requests, ArchiveHostileTest,
    ::testing::Values(
        Hostile{"station_up_two_folders", "/clip?station=../arch&from=DAYT10:00:00&to=DAYT10:00:10", 404},
        Hostile{"station_with_encoded_slashes", "/clip?station=..%2F..%2Farch&from=DAYT10:00:00&to=DAYT10:00:10", 404},
        Hostile{"station_as_absolute_path", "/archive?station=%2Fetc&date=DAY", 404},
        Hostile{"path_climbing_out", "/clip/..%2F..%2Fetc%2Fpasswd", 404},
        Hostile{"path_with_dots", "/archive/../../etc/passwd", 404},
        Hostile{"from_not_a_time", "/clip?station=arch&from=tegnap&to=DAYT10:00:10", 400},
        Hostile{"from_with_a_space", "/clip?station=arch&from=DAY%2010:00:00&to=DAYT10:00:10", 400},
        Hostile{"from_with_a_zone", "/clip?station=arch&from=DAYT10:00:00Z&to=DAYT10:00:10", 400},
        Hostile{"month_13", "/clip?station=arch&from=2026-13-01T10:00:00&to=DAYT10:00:10", 400},
        Hostile{"to_before_from", "/clip?station=arch&from=DAYT10:00:10&to=DAYT10:00:00", 400},
        Hostile{"longer_than_a_day", "/clip?station=arch&from=DAYT10:00:00&to=2099-01-01T00:00:00&format=mp3", 400},
        Hostile{"wav_longer_than_it_can_hold", "/clip?station=arch&from=DAYT00:00:00&to=DAYT23:00:00&format=wav", 400},
        Hostile{"unknown_format", "/clip?station=arch&from=DAYT10:00:00&to=DAYT10:00:10&format=exe", 400},
        Hostile{"day_not_a_date", "/archive?station=arch&date=DAY%2F..", 400}),
    [](const ::testing::TestParamInfo<Hostile>& info) { return info.param.name; });

TEST_F(ArchiveTest, OlvoctlClipWritesTheClipItsSubtitlesAndSaysTheGaps) {
    TempDir out;
    const ProcessResult run = runProcess({OLVO_BIN_DIR "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port_), "clip",
                                          "arch", at(day_, "10:00:30").toStdString(), at(day_, "10:01:05").toStdString(),
                                          (out / "kivagas.wav").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("1 gap"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(at(day_, "10:00:40").toStdString()), std::string::npos) << run.out;
    const DecodedRecording sound = decodeRecording(out / "kivagas.wav");
    EXPECT_EQ(sound.left.size(), std::size_t(35 * kRate));
    EXPECT_EQ(toneOf(sound.left, 0), secondTone(36030));
    const auto cues = cueTexts(out / "kivagas.sub");
    ASSERT_EQ(cues.size(), 36u);
    EXPECT_NE(cues.front().find("T: 10:00:30"), std::string::npos);

    // A refused request: olvod's reason, no file left behind.
    const ProcessResult refused = runProcess({OLVO_BIN_DIR "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port_), "clip",
                                              "arch", at(day_, "10:01:05").toStdString(), at(day_, "10:00:30").toStdString(),
                                              (out / "hibas.wav").string()});
    EXPECT_EQ(refused.exitStatus, 3);
    EXPECT_NE(refused.err.find("is not later than from"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(out / "hibas.wav"));
}

// olvoctl finds the service where olvod's own config says it listens, so a
// call needs no --http; a config that serves nothing is said, not guessed.
TEST_F(ArchiveTest, OlvoctlTakesTheAddressFromOlvodsConfig) {
    TempDir out;
    writeFileBytes(out / "olvod.conf", "# olvod\nstation = arch\nhttp = 0.0.0.0:" + std::to_string(port_) + "\n");
    const ProcessResult run = runProcess({OLVO_BIN_DIR "/olvoctl", "--config", (out / "olvod.conf").string(), "clip", "arch",
                                          at(day_, "10:00:30").toStdString(), at(day_, "10:00:35").toStdString(),
                                          (out / "kivagas.wav").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(decodeRecording(out / "kivagas.wav").left.size(), std::size_t(5 * kRate));

    writeFileBytes(out / "off.conf", "http = off\n");
    const ProcessResult off = runProcess({OLVO_BIN_DIR "/olvoctl", "--config", (out / "off.conf").string(), "status"});
    EXPECT_EQ(off.exitStatus, 2);
    EXPECT_NE(off.err.find("http = off"), std::string::npos) << off.err;
}

}  // namespace
}  // namespace olvo::test

namespace olvo::test {
namespace {

// A recording read back from any sample: the tone heard is the second's.
TEST(RecordedSoundTest, ReadsFromTheWantedSampleOnAndKnowsItsLength) {
    TempDir dir;
    const QDateTime start(QDate(2026, 3, 14), QTime(14, 20, 0));
    const auto file = makeArchiveRecording(dir.path(), "arch", start, 20);
    EXPECT_NEAR(encoder::readRecordingFacts(file).seconds, 20.0, 0.05);
    EXPECT_FALSE(encoder::readRecordingFacts(file).firstSoundMs) << "the ffmpeg program writes no such time";
    // Told one, it writes it as the recorder does: read back to the millisecond.
    const auto stamped = dir / "stamped.wmv";
    const ProcessResult made = runProcess({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", file.string(),
                                           "-c", "copy", "-metadata", "creation_time=2026-03-14T13:20:00.257300Z",
                                           "-f", "asf", stamped.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_EQ(encoder::readRecordingFacts(stamped).firstSoundMs,
              QDateTime(QDate(2026, 3, 14), QTime(13, 20, 0, 257), QTimeZone::utc()).toMSecsSinceEpoch());
    encoder::RecordedSound sound(file);
    for (const double second : {10.0, 0.0, 1.0, 3.0, 17.0}) {
        SCOPED_TRACE("from " + std::to_string(second));
        sound.seek(static_cast<std::int64_t>(second * kRate));
        std::vector<std::int16_t> read;
        for (int block = 0; block < 8; ++block) ASSERT_EQ(sound.read(read, kRate / 4), kRate / 4);
        std::vector<float> left;
        for (std::size_t i = 0; i < read.size(); i += 2) left.push_back(read[i] / 32768.0f);
        EXPECT_EQ(toneOf(left, 0), secondTone(secondOfDay(start) + static_cast<int>(second)));
        EXPECT_NEAR(changeAt(left, 1.0, secondTone(secondOfDay(start) + static_cast<int>(second)),
                             secondTone(secondOfDay(start) + static_cast<int>(second) + 1)),
                    1.0, 0.004);
    }
}

}  // namespace
}  // namespace olvo::test
