// Stations declared in olvod.conf, run by a real olvod: a station made from
// nothing by its [station …] section recording a network stream of a real
// Icecast server (fed a tone by the ffmpeg program) into FLAC, its source
// client stopped and started again mid-file: the outage is silence listed
// as a gap with its cause, the recording goes on, and a clip across it
// comes back through /clip. Folders a bare `station =` line names that are
// not whole are refused, each with what it lacks; the config's sections
// are checked line by line; `olvoctl sources` lists the test sound server's
// sources, two of one description told apart.

#include "platform/encoder/recorded_sound.h"
#include "platform/text/text_file.h"
#include "service/service_options.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/service/olvod_process.h"
#include "tests/support/case_names.h"
#include "tests/support/icecast.h"
#include "tests/support/process.h"
#include "tests/support/sine_tone.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

constexpr double kTone = 437.0;

// One Icecast server for the whole program.
IcecastServer* icecast = nullptr;

class StreamStationTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        coreApplication();
        icecast = new IcecastServer;
    }
    static void TearDownTestSuite() {
        delete icecast;
        icecast = nullptr;
    }
};

QString at(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

QJsonObject stationStatus(quint16 port, const QString& shortName) {
    return httpGet(port, QStringLiteral("/status")).body.value(shortName).toObject();
}

bool alarmUp(const QJsonObject& station, const QString& name) {
    for (const auto& alarm : station.value(QStringLiteral("alarms")).toArray())
        if (alarm.toObject().value(QStringLiteral("alarm")).toString() == name) return true;
    return false;
}

TEST_F(StreamStationTest, StationMadeFromItsSectionRecordsAStreamAcrossItsOutage) {
    ASSERT_TRUE(icecast->ok()) << icecast->log();
    auto source = std::make_unique<ToneSource>(*icecast, "live.mp3", kTone);
    ASSERT_TRUE(source->waitUntilOnAir(10'000)) << icecast->log();
    TempDir dir;
    const quint16 port = freePort();
    const auto folder = dir / "strm";
    writeFileBytes(dir / "olvod.conf", "http = 127.0.0.1:" + std::to_string(port) +
                                           "\n\n[station strm]\nname = Stream Rádió\nsource = stream:" +
                                           icecast->listenUrl("live.mp3") +
                                           "\nformat = flac\ncontinuous_period = 10\nsilence_seconds = 60\n");
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    ASSERT_TRUE(waitFor([&] { return stationStatus(port, QStringLiteral("strm")).value(QStringLiteral("recording")).toBool(); }, 20s))
        << olvod.output();
    // The folder the section made, as the window would have made it.
    for (const char* made : {"olvo.ini", "strm.ini", "olvo-extra.ini", "Log", "Media"})
        EXPECT_TRUE(std::filesystem::exists(folder / made)) << made;
    const QDateTime recordingSince = QDateTime::currentDateTime();

    // The stream goes away for a few seconds and comes back.
    std::this_thread::sleep_for(6s);
    source->stop();
    const QDateTime stopped = QDateTime::currentDateTime();
    EXPECT_TRUE(waitFor([&] { return alarmUp(stationStatus(port, QStringLiteral("strm")), QStringLiteral("stream_lost")); }, 10s))
        << olvod.output();
    std::this_thread::sleep_for(3s);
    source = std::make_unique<ToneSource>(*icecast, "live.mp3", kTone);
    ASSERT_TRUE(source->waitUntilOnAir(10'000));
    const QDateTime restarted = QDateTime::currentDateTime();
    EXPECT_TRUE(waitFor([&] { return !alarmUp(stationStatus(port, QStringLiteral("strm")), QStringLiteral("stream_lost")); }, 30s))
        << olvod.output();
    std::this_thread::sleep_for(5s);
    const QJsonObject status = stationStatus(port, QStringLiteral("strm"));
    EXPECT_TRUE(status.value(QStringLiteral("recording")).toBool());

    // The day's record: the outage is one gap, its cause the stream.
    const QJsonObject day =
        httpGet(port, QStringLiteral("/archive?station=strm&date=") + recordingSince.toString(QStringLiteral("yyyy-MM-dd"))).body;
    int streamGaps = 0;
    QDateTime gapFrom, gapTo;
    for (const auto& value : day.value(QStringLiteral("gaps")).toArray()) {
        const QJsonObject gap = value.toObject();
        if (gap.value(QStringLiteral("cause")).toString() != QStringLiteral("stream_lost")) continue;
        ++streamGaps;
        const QDateTime from = QDateTime::fromString(gap.value(QStringLiteral("from")).toString(), Qt::ISODateWithMs);
        const QDateTime to = QDateTime::fromString(gap.value(QStringLiteral("to")).toString(), Qt::ISODateWithMs);
        gapFrom = from;
        gapTo = to;
        // From about the source's stop to after it came back (the station asks again, then settles).
        EXPECT_LT(std::abs(from.msecsTo(stopped)), 3000) << gap.value(QStringLiteral("from")).toString().toStdString();
        EXPECT_GE(to.msecsTo(restarted), -15000);
        EXPECT_GT(from.msecsTo(to), 2000);
    }
    EXPECT_EQ(streamGaps, 1) << QJsonDocument(day).toJson().toStdString();

    // A clip across the outage through /clip: the tone before and after it, silence within, its length whole.
    // It begins after the stream's first sound (a stream's sound comes a moment after the recording began).
    QDateTime firstSound;
    for (const auto& value : day.value(QStringLiteral("recordings")).toArray()) {
        const QDateTime sound =
            QDateTime::fromString(value.toObject().value(QStringLiteral("first_sound")).toString(), Qt::ISODateWithMs);
        if (sound.isValid() && (!firstSound.isValid() || sound < firstSound)) firstSound = sound;
    }
    ASSERT_TRUE(firstSound.isValid()) << QJsonDocument(day).toJson().toStdString();
    const QDateTime from = QDateTime::fromSecsSinceEpoch(
        std::max(recordingSince.toSecsSinceEpoch(), firstSound.toSecsSinceEpoch()) + 1);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 2);
    const auto clip = dir / "clip.wav";
    const ProcessResult fetched = runProcess({OLVO_BIN_DIR "/olvoctl", "--http", "127.0.0.1:" + std::to_string(port), "clip",
                                              "strm", at(from).toStdString(), at(to).toStdString(), clip.string()});
    ASSERT_EQ(fetched.exitStatus, 0) << fetched.out << fetched.err;
    // The outage is the clip's one gap, printed with its times, its length and its cause.
    EXPECT_NE(fetched.out.find(", 1 gap(s) filled with silence"), std::string::npos) << fetched.out;
    static const QRegularExpression gapLine(QStringLiteral(
        R"(  gap (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) to (\d\d:\d\d:\d\d\.\d{3}) \((\d+\.\d{3}) s\): stream_lost, the network stream was lost\n)"));
    const QRegularExpressionMatch printed = gapLine.match(QString::fromStdString(fetched.out));
    ASSERT_TRUE(printed.hasMatch()) << fetched.out;
    const QDateTime printedFrom = QDateTime::fromString(printed.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const QDateTime printedTo(printedFrom.date(), QTime::fromString(printed.captured(2), QStringLiteral("HH:mm:ss.zzz")));
    // The times /archive gives to the second, to the millisecond; the length theirs.
    EXPECT_LE(std::abs(printedFrom.msecsTo(gapFrom)), 500) << fetched.out;
    EXPECT_LE(std::abs(printedTo.msecsTo(gapTo)), 500) << fetched.out;
    EXPECT_EQ(printed.captured(3), QString::number(printedFrom.msecsTo(printedTo) / 1000.0, 'f', 3)) << fetched.out;
    const DecodedRecording sound = decodeRecording(clip);
    ASSERT_TRUE(sound.error.empty()) << sound.error;
    EXPECT_EQ(static_cast<qint64>(sound.left.size()), from.secsTo(to) * 44100);
    auto stretch = [&](const QDateTime& a, double seconds) {
        const auto first = static_cast<std::size_t>(from.msecsTo(a) * 44100 / 1000);
        return std::vector<float>(sound.left.begin() + static_cast<std::ptrdiff_t>(first),
                                  sound.left.begin() + static_cast<std::ptrdiff_t>(first + seconds * 44100));
    };
    EXPECT_NEAR(toneFrequency(stretch(stopped.addSecs(-3), 1.0), 44100), kTone, 2.0);
    EXPECT_LT(rmsLevel(stretch(stopped.addMSecs(2500), 0.5)), 1e-4);
    EXPECT_NEAR(toneFrequency(stretch(to.addSecs(-2), 1.0), 44100), kTone, 2.0);

    EXPECT_EQ(olvod.terminate(), 0);
    // The files: FLAC, named by the pattern, more than one (the files switch every 10 s).
    int flac = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "Media"))
        if (entry.path().extension() == ".flac") ++flac;
    EXPECT_GE(flac, 2);
    const std::string output = olvod.output();
    EXPECT_NE(output.find("next try in"), std::string::npos) << output;
    EXPECT_NE(output.find("Hálózati adás hiba"), std::string::npos) << output;
}

// What olvod serves at a path, head and body as they came (HTTP/1.0), read
// for at most `seconds` (a stream of events goes on).
std::string rawGet(quint16 port, const std::string& path, double seconds = 5) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000)) return {};
    socket.write(("GET " + path + " HTTP/1.0\r\n\r\n").c_str());
    QByteArray answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (std::chrono::steady_clock::now() < end && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    return (answer + socket.readAll()).toStdString();
}

// A stream whose URL holds a password, in a folder a bare `station =` line
// runs: the station records the guarded mount with it, shows it masked in
// every log line, on /status, /events and the pages, and keeps the URL
// itself in its last state, readable by its owner alone, so the next run
// records it again.
TEST_F(StreamStationTest, AStreamsPasswordIsKeptInTheFolderForItsOwnerAndShownNowhere) {
    ASSERT_TRUE(icecast->ok()) << icecast->log();
    ToneSource source(*icecast, IcecastServer::kGuardedMount, kTone);
    ASSERT_TRUE(source.waitUntilOnAir(10'000)) << icecast->log();
    const std::string password = IcecastServer::kListenerPassword;
    const std::string url = icecast->listenUrl(IcecastServer::kGuardedMount);
    const std::string secretUrl = url.substr(0, 7) + IcecastServer::kListener + ":" + password + "@" + url.substr(7);
    TempDir dir;
    const quint16 port = freePort();
    const auto folder = dir / "radio";
    makeStation(folder, "Jelszavas Rádió", "jelszo", "stream:" + secretUrl, "continuous = on\ncontinuous_period = 10\n");
    writeFileBytes(dir / "olvod.conf", "http = 127.0.0.1:" + std::to_string(port) + "\nstation = radio\n");
    const auto lastState = folder / "jelszo.ini";

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // FFmpeg's own messages too, which may quote what they open.
        Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())},
                    {{QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("olvo.ffmpeg.debug=true")}});
        // Heard: the guarded mount answers only to the password.
        ASSERT_TRUE(waitFor([&] {
            const QJsonObject levels = stationStatus(port, QStringLiteral("jelszo")).value(QStringLiteral("levels")).toObject();
            const QJsonArray peak = levels.value(QStringLiteral("peak_dbfs")).toArray();
            return !peak.isEmpty() && peak[0].toDouble(-200) > -30;
        }, 20s)) << QJsonDocument(stationStatus(port, QStringLiteral("jelszo"))).toJson().toStdString() << olvod.output();
        std::string served;
        for (const char* path : {"/status", "/health", "/", "/day?station=jelszo"}) served += rawGet(port, path);
        served += rawGet(port, "/events", 1.5);
        EXPECT_EQ(served.find(password), std::string::npos) << served;
        EXPECT_NE(served.find("olvo:***@"), std::string::npos) << served;
        EXPECT_EQ(olvod.terminate(), 0);
        const std::string output = olvod.output();
        EXPECT_EQ(output.find(password), std::string::npos) << output;
        EXPECT_NE(output.find("olvo:***@"), std::string::npos) << output;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "Log"))
            EXPECT_EQ(readFileBytes(entry.path()).find(password), std::string::npos) << entry.path();
        // The last state keeps the URL itself, for its owner alone.
        const std::string state = readFileBytes(lastState);
        EXPECT_EQ(state.substr(0, state.find('\r')), "stream:" + secretUrl);
        const auto perms = std::filesystem::status(lastState).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);
    }
}

// The recordings in a media folder of an ending, by name.
std::vector<std::filesystem::path> recordingsOf(const std::filesystem::path& media, const std::string& ending) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(media)) return files;
    for (const std::string& name : listFolder(media))
        if (name.ends_with(ending)) files.push_back(media / name);
    return files;
}

// The second a recording's name starts at ("strm-20260314-132000-000010-R64.flac").
QDateTime namedStart(const std::filesystem::path& file) {
    const QString name = QString::fromStdString(file.filename().string());
    return QDateTime::fromString(name.section(u'-', 1, 2), QStringLiteral("yyyyMMdd-HHmmss"));
}

std::int64_t firstSoundMicros(const std::filesystem::path& file) {
    return encoder::readRecordingFacts(file).firstSoundMicros.value_or(-1);
}

// A section changed while its stream station records continuously: SIGHUP
// applies its olvo-extra.ini key at once (the tone now counts as dead air)
// and its format from the next file on, which continues the last one to the
// sample. The files switch across their named seconds: each after the first
// is named by its boundary, where its first sound was captured.
TEST_F(StreamStationTest, AChangedSectionsKeyAppliesAtOnceAndItsFormatFromTheNextFileOnToTheSample) {
    ASSERT_TRUE(icecast->ok()) << icecast->log();
    ToneSource source(*icecast, "valt.mp3", kTone);
    ASSERT_TRUE(source.waitUntilOnAir(10'000)) << icecast->log();
    TempDir dir;
    const quint16 port = freePort();
    const std::string head = "http = 127.0.0.1:" + std::to_string(port) + "\n\n[station valt]\nsource = stream:" +
                             icecast->listenUrl("valt.mp3") + "\ncontinuous_period = 10\nsilence_seconds = 2\n";
    writeFileBytes(dir / "olvod.conf", head + "format = flac\nsilence_threshold_db = -60\n");
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    const auto media = dir / "valt" / "Media";
    // Past a switch, the tone heard and no dead air.
    ASSERT_TRUE(waitFor([&] { return recordingsOf(media, ".flac").size() >= 2; }, 30s)) << olvod.output();
    EXPECT_FALSE(alarmUp(stationStatus(port, QStringLiteral("valt")), QStringLiteral("silence")));

    writeFileBytes(dir / "olvod.conf", head + "format = wav\nsilence_threshold_db = -6\n");
    olvod.signal(SIGHUP);
    EXPECT_TRUE(waitFor([&] { return alarmUp(stationStatus(port, QStringLiteral("valt")), QStringLiteral("silence")); }, 10s))
        << olvod.output();
    EXPECT_NE(readFileBytes(dir / "valt" / "olvo-extra.ini").find("silence_threshold_db = -6"), std::string::npos);
    // The next file is a WAV file; two seconds of it, then the station stops.
    ASSERT_TRUE(waitFor([&] {
        const auto wav = recordingsOf(media, ".wav");
        return !wav.empty() && std::filesystem::file_size(wav.front()) > 2 * 4 * 44100;
    }, 30s)) << olvod.output();
    ASSERT_EQ(olvod.terminate(), 0) << olvod.output();

    const auto flac = recordingsOf(media, ".flac");
    const auto wav = recordingsOf(media, ".wav");
    ASSERT_GE(flac.size(), 2u);
    ASSERT_FALSE(wav.empty());
    // In name order the FLAC files come first, then the WAV ones.
    EXPECT_LT(namedStart(flac.back()), namedStart(wav.front()));
    // Every file after the first is named by its boundary, where its first sound was captured.
    std::vector<std::filesystem::path> files(flac.begin() + 1, flac.end());
    files.insert(files.end(), wav.begin(), wav.end());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(namedStart(file).time().second() % 10, 0);
        EXPECT_NEAR(static_cast<double>(firstSoundMicros(file)), namedStart(file).toMSecsSinceEpoch() * 1000.0, 20'000.0);
        EXPECT_EQ(file.filename().string().find("-000010-R64."), 14u + 6u);
    }
    // The join: the tone goes on across it without a lost or repeated
    // sample, and the WAV file begins where the FLAC file's sound ends (the
    // stream's frames placed by their arrival move a little within a file:
    // less than the shortest gap, which the archive fits away).
    const DecodedRecording before = decodeRecording(flac.back());
    const DecodedRecording after = decodeRecording(wav.front());
    ASSERT_TRUE(before.error.empty() && after.error.empty()) << before.error << after.error;
    const double joinMicros = static_cast<double>(firstSoundMicros(flac.back())) + before.left.size() * 1e6 / 44100;
    EXPECT_NEAR(static_cast<double>(firstSoundMicros(wav.front())), joinMicros, 10'000.0);
    std::vector<double> sound(before.left.begin(), before.left.end());
    sound.insert(sound.end(), after.left.begin(), after.left.end());
    const SineTone tone{kTone, 0.1, 44100};
    const std::size_t join = before.left.size();
    const SineFit ending = fitSine(tone, sound, join - 4410, 4410, 0);
    const SineFit beginning = fitSine(tone, sound, join, 4410, 0);
    EXPECT_GT(ending.levelDb, -10.0);
    EXPECT_GT(beginning.levelDb, -10.0);
    EXPECT_LT(std::abs(beginning.lateSamples - ending.lateSamples), 0.25)
        << ending.lateSamples << " samples late before the join, " << beginning.lateSamples << " after";
}

// A folder the window made, moved to the service as the README says: its
// program folder named in a section with the source to record. Its
// settings, other keys, schedule, recordings and logs stay as they were;
// the card the window chose gives way to the section's source.
TEST(MovedFolderTest, AWindowsFolderUnderASectionKeepsWhatTheWindowSetUp) {
    TempDir dir;
    const auto folder = dir / "Olvo" / "radio1";
    const std::string extra = "# a tartalék gépé\nretention_days = 30\nsilence_seconds = 45\n";
    makeStation(folder, "Rádió Egy", "radio1", "Monitor of Olvo_test", extra);
    // A daily recording from 06:00 to 07:00, as the window's schedule fields leave it.
    text::writeTextFile(folder / "radio1.ini", {"Monitor of Olvo_test", "", "06:00:00", "07:00:00", "01:00:00"}, text::LineEnd::CrLf);
    std::filesystem::create_directories(folder / "Log");
    std::filesystem::create_directories(folder / "Media");
    // Yesterday's, well inside its retention.
    const std::string yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyyMMdd")).toStdString();
    const auto log = folder / "Log" / ("radio1-" + yesterday + ".log");
    const auto recording = folder / "Media" / ("radio1-" + yesterday + "-060000-010000-R64.wmv");
    writeFileBytes(log, "06:00:00: Encoder indítása\r\n");
    writeFileBytes(recording, "recorded by the window");
    const std::string settings = readFileBytes(folder / "olvo.ini");
    const quint16 port = freePort();
    writeFileBytes(dir / "olvod.conf", "http = 127.0.0.1:" + std::to_string(port) + "\n\n[station radio1]\nfolder = " +
                                           folder.string() + "\nsource = pulse:olvo_test.monitor\n");
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    ASSERT_TRUE(waitFor([&] { return stationStatus(port, QStringLiteral("radio1")).value(QStringLiteral("armed")).toBool(); }, 20s))
        << olvod.output();
    const QJsonObject status = stationStatus(port, QStringLiteral("radio1"));
    EXPECT_EQ(status.value(QStringLiteral("mode")).toString(), QStringLiteral("daily"));
    EXPECT_EQ(status.value(QStringLiteral("name")).toString(), QStringLiteral("Rádió Egy"));
    EXPECT_EQ(status.value(QStringLiteral("card")).toString(), QStringLiteral("pulse:olvo_test.monitor"));
    EXPECT_FALSE(status.value(QStringLiteral("device_lost")).toBool()) << olvod.output();
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();

    EXPECT_EQ(readFileBytes(folder / "olvo.ini"), settings);
    EXPECT_EQ(readFileBytes(folder / "olvo-extra.ini"), extra);
    std::vector<std::string> state;
    ASSERT_FALSE(text::readTextLines(folder / "radio1.ini", state));
    EXPECT_EQ(state, (std::vector<std::string>{"pulse:olvo_test.monitor", "", "06:00:00", "07:00:00", "01:00:00"}));
    EXPECT_EQ(readFileBytes(recording), "recorded by the window");
    EXPECT_EQ(readFileBytes(log), "06:00:00: Encoder indítása\r\n");
}

// A day of Budapest whose clock is put forward or back, as a WAV station
// recording a stream through the change under libfaketime meets it.
struct ClockDay {
    const char* name;
    qint64 changeUtc;         // the change, seconds since 1970
    const char* firstAfter;   // the clock's first second after it, hh:mm:ss
    const char* day;          // yyyy-MM-dd
};
void PrintTo(const ClockDay& c, std::ostream* os) { *os << c.name; }

class BextClockChangeTest : public StreamStationTest, public ::testing::WithParamInterface<ClockDay> {};

// Each file's bext chunk: the date and the time of day its local clock
// showed at its first sound, the TimeReference that clock's time of day in
// samples, and the file after the change named by that clock.
TEST_P(BextClockChangeTest, TheTimeReferenceIsTheClocksTimeOfDayOnEitherSideOfTheChange) {
    const ClockDay& c = GetParam();
    ASSERT_TRUE(std::filesystem::exists(OLVO_FAKETIME_LIBRARY)) << "libfaketime is missing: " << OLVO_FAKETIME_LIBRARY;
    ASSERT_TRUE(icecast->ok()) << icecast->log();
    ToneSource source(*icecast, "ora.mp3", kTone);
    ASSERT_TRUE(source.waitUntilOnAir(10'000)) << icecast->log();
    TempDir dir;
    writeFileBytes(dir / "olvod.conf", "http = off\n[station ora]\nsource = stream:" + icecast->listenUrl("ora.mp3") +
                                           "\nformat = wav\ncontinuous_period = 10\n");
    // Its clock starts 13 s before the change: a file up to the one ending at the change, and one after it.
    const qint64 shift = c.changeUtc - 13 - QDateTime::currentSecsSinceEpoch();
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())},
                {{QStringLiteral("LD_PRELOAD"), QStringLiteral(OLVO_FAKETIME_LIBRARY)},
                 {QStringLiteral("FAKETIME"), QStringLiteral("%1%2").arg(shift < 0 ? "" : "+").arg(shift)},
                 {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")}});
    const auto media = dir / "ora" / "Media";
    const std::string afterName = "ora-" + QString::fromLatin1(c.day).remove(u'-').toStdString() + "-" +
                                  QString::fromLatin1(c.firstAfter).remove(u':').toStdString() + "-000010-R64.wav";
    ASSERT_TRUE(waitFor([&] {
        return std::filesystem::exists(media / afterName) && std::filesystem::file_size(media / afterName) > 4 * 44100;
    }, 40s)) << olvod.output() << ::testing::PrintToString(listFolder(media));
    ASSERT_EQ(olvod.terminate(), 0) << olvod.output();

    const auto files = recordingsOf(media, ".wav");
    ASSERT_GE(files.size(), 2u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::int64_t micros = firstSoundMicros(file);
        ASSERT_GT(micros, 0);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);  // TZ=Europe/Budapest
        const QTime clock = local.time();
        const auto expected = static_cast<long long>(std::llround(
            (clock.hour() * 3600.0 + clock.minute() * 60.0 + clock.second() + (micros % 1'000'000) / 1e6) * 44100));
        const std::string tags = runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format_tags", "-of",
                                             "default=nw=1", file.string()}).out;
        EXPECT_NE(tags.find("time_reference=" + std::to_string(expected) + "\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("date=" + local.toString(QStringLiteral("yyyy-MM-dd")).toStdString()), std::string::npos) << tags;
        EXPECT_NE(tags.find(clock.toString(QStringLiteral("HH:mm:ss")).toStdString()), std::string::npos) << tags;
    }
    // The file after the change begins with it.
    EXPECT_NEAR(static_cast<double>(firstSoundMicros(media / afterName)), c.changeUtc * 1e6, 20'000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Budapest2026, BextClockChangeTest,
    ::testing::Values(
        // 29 March: 02:00:00 winter time is 03:00:00 summer time.
        ClockDay{"Spring", 1774746000, "03:00:00", "2026-03-29"},
        // 25 October: 03:00:00 summer time is 02:00:00 winter time again.
        ClockDay{"Autumn", 1792890000, "02:00:00", "2026-10-25"}),
    PrintedCaseName());

// SIGHUP reads the sections again: a new one's station starts (its folder
// made), a removed one's finishes its file and stops, the others record on.
TEST(StationSectionsReloadTest, SighupStartsANewSectionsStationAndStopsARemovedOne) {
    TempDir dir;
    const quint16 port = freePort();
    const std::string head = "http = 127.0.0.1:" + std::to_string(port) + "\n";
    const std::string one = "[station egy]\nsource = pulse:olvo_test.monitor\nformat = wav\n";
    const std::string two = "[station ketto]\nsource = pulse:olvo_test.monitor\nformat = mp3\nbitrate = 64k\n";
    writeFileBytes(dir / "olvod.conf", head + one);
    Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
    auto recording = [&](const char* station) {
        return stationStatus(port, QString::fromLatin1(station)).value(QStringLiteral("recording")).toBool();
    };
    ASSERT_TRUE(waitFor([&] { return recording("egy"); }, 20s)) << olvod.output();

    writeFileBytes(dir / "olvod.conf", head + one + two);
    olvod.signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return recording("ketto"); }, 20s)) << olvod.output();
    EXPECT_TRUE(std::filesystem::exists(dir / "ketto" / "olvo.ini"));
    std::this_thread::sleep_for(2s);

    writeFileBytes(dir / "olvod.conf", head + two);
    olvod.signal(SIGHUP);
    ASSERT_TRUE(waitFor([&] { return !httpGet(port, QStringLiteral("/status")).body.contains(QStringLiteral("egy")); }, 20s))
        << olvod.output();
    EXPECT_TRUE(recording("ketto"));
    // The removed station's file was finished: its WAV header tells its whole length.
    ASSERT_TRUE(waitFor([&] { return olvod.output().find("egy: ") != std::string::npos &&
                                     olvod.output().find("Kódolás befejezve") != std::string::npos; }, 10s))
        << olvod.output();
    std::vector<std::filesystem::path> wav;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "egy" / "Media"))
        if (entry.path().extension() == ".wav") wav.push_back(entry.path());
    ASSERT_FALSE(wav.empty());
    const DecodedRecording sound = decodeRecording(wav.back());
    EXPECT_TRUE(sound.error.empty()) << sound.error;
    EXPECT_NEAR(sound.headerSeconds, sound.audioSeconds(), 0.001);
    EXPECT_EQ(olvod.terminate(), 0);
}

// What a bare `station =` line's folder lacks, said before anything runs.
struct HalfMadeCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // written into the folder
    const char* said;
};
void PrintTo(const HalfMadeCase& c, std::ostream* os) { *os << c.name; }

class HalfMadeFolderTest : public ::testing::TestWithParam<HalfMadeCase> {};

TEST_P(HalfMadeFolderTest, IsRefusedWithWhatItLacks) {
    TempDir dir;
    const auto folder = dir / "radio";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : GetParam().files) writeFileBytes(folder / name, bytes);
    writeFileBytes(dir / "olvod.conf", "http = off\nstation = radio\n");
    const ProcessResult run = runProcess({OLVO_BIN_DIR "/olvod", "--config", (dir / "olvod.conf").string()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find(GetParam().said), std::string::npos) << run.err;
    // Nothing was made in it: no default settings, no log.
    EXPECT_FALSE(std::filesystem::exists(folder / "Log"));
    EXPECT_EQ(listFolder(folder).size(), GetParam().files.size());
}

const std::string kSettings = "Rádió\r\nradio\r\n/v.wmv\r\n/bin/sh\r\n1\r\n/tmp/m\r\n";

INSTANTIATE_TEST_SUITE_P(
    Folders, HalfMadeFolderTest,
    ::testing::Values(HalfMadeCase{"Empty", {}, "has no olvo.ini"},
                      HalfMadeCase{"ShortSettings", {{"olvo.ini", "Rádió\r\nradio\r\n"}}, "hold 2 of their 6 lines"},
                      HalfMadeCase{"NoLastState", {{"olvo.ini", kSettings}}, "has no last state radio.ini"},
                      HalfMadeCase{"NoCard", {{"olvo.ini", kSettings}, {"radio.ini", "\r\n\r\n00:00:00\r\n"}}, "names no sound card"}),
    PrintedCaseName());

// The config's sections, line by line: what is refused, and why.
struct ConfigCase {
    const char* name;
    const char* text;
    const char* said;  // empty: read
};
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class StationSectionTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(StationSectionTest, ReadsOrSaysWhereAndWhy) {
    TempDir dir;
    writeFileBytes(dir / "olvod.conf", GetParam().text);
    service::ServiceOptions options;
    QString error;
    const bool read = service::readConfigFile(dir / "olvod.conf", options, error);
    if (std::string(GetParam().said).empty()) {
        EXPECT_TRUE(read) << error.toStdString();
        return;
    }
    EXPECT_FALSE(read);
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().said))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sections, StationSectionTest,
    ::testing::Values(
        ConfigCase{"Whole", "http = off\n[station a]\nname = A\nsource = pulse:x.monitor\nformat = opus\nbitrate = 64k\n"
                            "retention_days = 30\n[station b]\nsource = stream:https://radio.example/live\n", ""},
        ConfigCase{"UnknownFormat", "[station a]\nformat = ogg\n", "line 2: format wants wma, flac, opus, mp3 or wav"},
        ConfigCase{"BitrateOfLossless", "[station a]\nformat = flac\nbitrate = 128k\n", "flac is lossless"},
        ConfigCase{"Mp3RateNotAllowed", "[station a]\nformat = mp3\nbitrate = 100k\n", "MP3 takes"},
        ConfigCase{"SourceWithoutForm", "[station a]\nsource = Monitor of Olvo_test\n", "line 2: source wants pulse:NAME"},
        ConfigCase{"StreamOfAFile", "[station a]\nsource = stream:file:///etc/passwd\n", "http:// or https://"},
        ConfigCase{"UnknownKey", "[station a]\ncontinous = on\n", "unknown key continous"},
        ConfigCase{"ServiceKeyInSection", "[station a]\nhttp = off\n", "http belongs before the first"},
        ConfigCase{"TwiceTheSame", "[station a]\n[station a]\n", "line 2: a second [station a]"},
        ConfigCase{"BadShortName", "[station hosszunev9]\n", "longer than 8 characters"}),
    PrintedCaseName());

// The test sound server's sources as source = takes them; two sinks of one
// description are both listed, by their names, and said to share it.
TEST(OlvoctlSourcesTest, ListsTheSoundServersSourcesByName) {
    const ProcessResult a = runProcess({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=twin_one",
                                        "sink_properties=device.description=Ikrek"});
    const ProcessResult b = runProcess({"/usr/bin/pactl", "load-module", "module-null-sink", "sink_name=twin_two",
                                        "sink_properties=device.description=Ikrek"});
    ASSERT_EQ(a.exitStatus, 0) << a.err;
    ASSERT_EQ(b.exitStatus, 0) << b.err;
    const ProcessResult listed = runProcess({OLVO_BIN_DIR "/olvoctl", "sources"});
    runProcess({"/usr/bin/pactl", "unload-module", a.out.substr(0, a.out.find('\n'))});
    runProcess({"/usr/bin/pactl", "unload-module", b.out.substr(0, b.out.find('\n'))});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    for (const char* line : {"pulse:twin_one.monitor", "pulse:twin_two.monitor"}) {
        const std::size_t at = listed.out.find(line);
        ASSERT_NE(at, std::string::npos) << listed.out;
        const std::string whole = listed.out.substr(at, listed.out.find('\n', at) - at);
        EXPECT_NE(whole.find("Monitor of Ikrek"), std::string::npos) << whole;
        EXPECT_NE(whole.find("shared"), std::string::npos) << whole;
    }
    EXPECT_NE(listed.out.find("pulse:olvo_test.monitor"), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace olvo::test
