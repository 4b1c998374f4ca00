// The sound's own faults on a real olvod recording from the test sound
// server: a channel whose polarity is turned and a dead channel raise their
// alarms once and clear them once (by the alarm command), the day's alarms
// and loudness are served over HTTP (/alarms, /loudness), and a search over
// the day finds them. And GET /recording over real HTTP: only a file the
// station's archive lists, whole and as its kind of file.
#include "tests/platform/audio_test_device.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/olvod_process.h"
#include "tests/support/process.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

// A 1 kHz tone at −23 dBFS on both channels is −23 LUFS.
constexpr double kPeak = 2321;

Signal join(const std::vector<Signal>& parts) {
    Signal all;
    for (const Signal& part : parts) all.samples.insert(all.samples.end(), part.samples.begin(), part.samples.end());
    return all;
}

std::string saidSoFar(const std::filesystem::path& said) {
    return std::filesystem::exists(said) ? readFileBytes(said) : std::string();
}

std::size_t timesSaid(const std::filesystem::path& said, const std::string& line) {
    const std::string text = saidSoFar(said);
    std::size_t count = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++count;
    return count;
}

// What the archive and the media folder hold, for a failure to tell a file
// not closed, a minute not written, a line not read and an answer not given
// apart: the answers (their codes and bodies), each file and each
// `.loudness` as it is on the disk, and the time.
std::string whatTheDayHolds(quint16 port, const QString& today, const std::filesystem::path& media) {
    std::string said = "now " + QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString() + "\n";
    for (const QString& path : {QStringLiteral("/loudness?station=hang&date=") + today, QStringLiteral("/archive?station=hang&date=") + today}) {
        const HttpAnswer answer = httpGet(port, path);
        said += path.toStdString() + ": " + std::to_string(answer.code) + " " +
                QJsonDocument(answer.body).toJson(QJsonDocument::Compact).toStdString() + "\n";
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(media, error)) {
        said += entry.path().filename().string() + " " + std::to_string(entry.file_size(error)) + " bytes\n";
        if (entry.path().extension() == ".loudness") said += readFileBytes(entry.path());
    }
    return said;
}

TEST(LoudnessServiceTest, TurnedAndDeadChannelsRaiseTheirAlarmsOnceAndTheDayShowsThem) {
    ASSERT_TRUE(soundServerRuns());
    TempDir dir;
    NullSink sink("olvod_loud", "Olvod_Loud");
    const auto said = dir / "riasztasok.txt";
    writeFileBytes(dir / "riaszt.sh", "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '" + said.string() + "'\n");
    std::filesystem::permissions(dir / "riaszt.sh", std::filesystem::perms::owner_all);
    makeStation(dir / "hang", "Rádió Hang", "hang", sink.card(),
                "continuous = on\ncontinuous_period = 10\nphase_seconds = 2\nchannel_dead_seconds = 2\n"
                "alarm_command = " + (dir / "riaszt.sh").string() + "\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "hang").string())});
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/status").body.value(QStringLiteral("hang")).toObject()
                                         .value(QStringLiteral("recording")).toBool(); }, 20s))
        << olvod.output();

    SignalPlayer player(join({Signal::tone(4, kPeak, kPeak, 1000),
                              Signal::tone(5, kPeak, -kPeak, 1000),   // the right channel's polarity turned
                              Signal::tone(7, kPeak, kPeak, 1000),
                              Signal::tone(3.5, kPeak, 0, 1000),      // the right channel dead
                              Signal::tone(7, kPeak, kPeak, 1000)}),
                        sink.name());
    ASSERT_TRUE(waitFor([&] { return timesSaid(said, "phase|raised") == 1; }, 15s)) << saidSoFar(said) << olvod.output();
    ASSERT_TRUE(waitFor([&] { return timesSaid(said, "phase|cleared") == 1; }, 15s)) << saidSoFar(said);
    ASSERT_TRUE(waitFor([&] { return timesSaid(said, "channel_dead|raised") == 1; }, 15s)) << saidSoFar(said);
    ASSERT_TRUE(waitFor([&] { return timesSaid(said, "channel_dead|cleared") == 1; }, 15s)) << saidSoFar(said);
    EXPECT_EQ(player.finish(), 0);
    // Said once each, nothing else raised.
    EXPECT_EQ(saidSoFar(said), "phase|raised\nphase|cleared\nchannel_dead|raised\nchannel_dead|cleared\n");
    EXPECT_NE(olvod.output().find("A jobb csatorna"), std::string::npos) << olvod.output();

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const HttpAnswer alarms = httpGet(port, QStringLiteral("/alarms?station=hang&date=") + today);
    ASSERT_EQ(alarms.code, 200);
    const QJsonArray spans = alarms.body.value(QStringLiteral("alarms")).toArray();
    ASSERT_EQ(spans.size(), 2) << QJsonDocument(alarms.body).toJson().toStdString();
    EXPECT_EQ(spans[0].toObject().value(QStringLiteral("alarm")).toString(), QStringLiteral("phase"));
    EXPECT_EQ(spans[1].toObject().value(QStringLiteral("alarm")).toString(), QStringLiteral("channel_dead"));
    for (const QJsonValue& span : spans) EXPECT_TRUE(span.toObject().value(QStringLiteral("to")).isString());

    const HttpAnswer search = httpGet(port, QStringLiteral("/search?station=hang&what=alarms&from=%1&to=%1").arg(today));
    ASSERT_EQ(search.code, 200);
    const QJsonArray hits = search.body.value(QStringLiteral("hits")).toArray();
    ASSERT_EQ(hits.size(), 2);
    EXPECT_EQ(hits[0].toObject().value(QStringLiteral("time")), spans[0].toObject().value(QStringLiteral("from")));

    // The files that have closed have their minutes: the tone's loudness and
    // peak, and a minute two files share put together from their parts. With
    // files of 10 s that minute is there at the latest 30 s after the first
    // sound (when the first file ends at a minute's start: once the next two
    // have closed); this step begins about 27 s after it.
    ASSERT_TRUE(waitFor([&] {
        const HttpAnswer loudness = httpGet(port, QStringLiteral("/loudness?station=hang&date=") + today);
        for (const QJsonValue& minute : loudness.body.value(QStringLiteral("minutes")).toArray())
            if (minute.toObject().value(QStringLiteral("seconds")).toDouble() > 10) return true;
        return false;
    }, 15s)) << whatTheDayHolds(port, today, dir / "hang" / "Media") << olvod.output();
    const HttpAnswer loudness = httpGet(port, QStringLiteral("/loudness?station=hang&date=") + today);
    double bestShortTerm = -100, truePeak = -100, clipped = 0;
    for (const QJsonValue& value : loudness.body.value(QStringLiteral("minutes")).toArray()) {
        const QJsonObject minute = value.toObject();
        bestShortTerm = std::max(bestShortTerm, minute.value(QStringLiteral("short_term_max")).toDouble(-100));
        truePeak = std::max(truePeak, minute.value(QStringLiteral("true_peak")).toDouble(-100));
        clipped += minute.value(QStringLiteral("clipped")).toDouble();
    }
    EXPECT_NEAR(bestShortTerm, -23.0, 0.2) << QJsonDocument(loudness.body).toJson().toStdString();
    EXPECT_NEAR(truePeak, -23.0, 0.3);
    EXPECT_EQ(clipped, 0);
    // Refused with a reason.
    EXPECT_EQ(httpGet(port, QStringLiteral("/loudness?station=nincs&date=") + today).code, 404);
    EXPECT_EQ(httpGet(port, QStringLiteral("/loudness?station=hang&date=2026-13-01")).code, 400);
    EXPECT_EQ(httpGet(port, QStringLiteral("/search?station=hang&from=2026-03-02&to=2026-03-01")).code, 400);
    EXPECT_EQ(httpGet(port, QStringLiteral("/search?station=hang&from=2026-03-01&to=2026-03-01&min=loud")).code, 400);
    EXPECT_EQ(olvod.terminate(), 0);
}

// Two stations' archives, each with its recordings; a FLAC recording beside
// the design's file, and beside them what is not a recording: subtitles,
// the loudness, a link planted under a recording's name to the other
// station's file. Only the station's listed recordings are served, byte for
// byte, with their length and kind.
TEST(RecordingRouteTest, OnlyAListedRecordingOfTheStationIsServedWholeAsWhatItIs) {
    TempDir dir;
    makeStation(dir / "a", "Rádió A", "a", "Nincs ilyen kártya", "");
    makeStation(dir / "b", "Rádió B", "b", "Nincs ilyen kártya", "");
    const QDateTime morning(QDate(2026, 3, 2), QTime(8, 0, 0));
    const auto ownWma = makeArchiveRecording(dir / "a" / "Media", "a", morning, 2);
    const auto otherWma = makeArchiveRecording(dir / "b" / "Media", "b", morning, 2);
    const auto ownFlac = dir / "a" / "Media" / "a-20260302-080010-000002-R64.flac";
    ASSERT_EQ(runProcess({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                          "sine=f=440:sample_rate=44100:duration=2", "-ac", "2", "-c:a", "flac", ownFlac.string()})
                  .exitStatus,
              0);
    writeFileBytes(dir / "a" / "Media" / "a-20260302-080000-000002-R64.sub", "{1}{25}08:00:00\n");
    writeFileBytes(dir / "a" / "Media" / "a-20260302-080000-000002-R64.loudness", "# minute\n");
    const std::string planted = "a-20260302-090000-000002-R64.wmv";
    std::filesystem::create_symlink(otherWma, dir / "a" / "Media" / planted);

    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "a").string()),
                 QString::fromStdString((dir / "b").string())});
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/status").code == 200; }, 20s)) << olvod.output();
    const auto original = [&](const char* station, const std::string& file) {
        return fetch(port, QStringLiteral("/recording?station=%1&file=%2")
                               .arg(QString::fromUtf8(station), QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(file)))));
    };
    struct Served {
        const char* station;
        std::filesystem::path file;
        const char* type;
    };
    for (const Served& c : {Served{"a", ownWma, "video/x-ms-asf"}, Served{"a", ownFlac, "audio/flac"},
                            Served{"b", otherWma, "video/x-ms-asf"}}) {
        const Fetched got = original(c.station, c.file.filename().string());
        ASSERT_EQ(got.code, 200) << c.file << " " << got.body.left(200).toStdString();
        EXPECT_EQ(got.body.toStdString(), readFileBytes(c.file)) << c.file;
        EXPECT_EQ(got.headers.at("content-length").toULongLong(), std::filesystem::file_size(c.file)) << c.file;
        EXPECT_EQ(got.headers.at("content-type").toStdString(), c.type) << c.file;
        EXPECT_EQ(got.headers.at("content-disposition").toStdString(),
                  "attachment; filename=\"" + c.file.filename().string() + "\"");
    }
    struct Refused {
        const char* name;
        const char* station;
        std::string file;
        int code;
    };
    const std::string otherName = otherWma.filename().string();
    for (const Refused& c : {Refused{"another station's file", "a", otherName, 404},
                             Refused{"a path up to it", "a", "../../b/Media/" + otherName, 404},
                             Refused{"a path from the root", "a", otherWma.string(), 404},
                             Refused{"a link planted under a recording's name", "a", planted, 404},
                             Refused{"the subtitles beside", "a", "a-20260302-080000-000002-R64.sub", 404},
                             Refused{"the loudness beside", "a", "a-20260302-080000-000002-R64.loudness", 404},
                             Refused{"no name", "a", "", 404},
                             Refused{"no such station", "c", ownWma.filename().string(), 404}}) {
        const Fetched got = original(c.station, c.file);
        EXPECT_EQ(got.code, c.code) << c.name;
        EXPECT_FALSE(got.body.contains("ASF") || got.body.size() > 1000) << c.name << ": no bytes of a file";
    }
    EXPECT_EQ(olvod.terminate(), 0);
}

}  // namespace
}  // namespace olvo::test
