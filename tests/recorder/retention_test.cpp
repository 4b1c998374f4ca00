// What a station keeps: the legal hold and free-space floor as written in
// olvo-extra.ini, the plan of what goes, and a station's run on a fixture
// media folder of dated recordings (real files, the fake clock).

#include "recorder/core/retention.h"
#include "recorder/core/station.h"
#include "recorder/core/station_driver.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_clock.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"
#include "tests/support/small_disk.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace olvo::recorder {
namespace {

using test::TempDir;
using test::readFileBytes;
using test::writeFileBytes;
using test::coreApplication;

// valid decides which of the other parts is compared: ranges when the text is accepted, wrong when
// it is refused. A single held day is written as a pair of the same date.
struct HoldCase {
    const char* text;
    bool valid;
    std::vector<std::pair<const char*, const char*>> ranges;  // or the wrong part
    const char* wrong = "";
};
// A case is named by its text (an empty one as such).
void PrintTo(const HoldCase& c, std::ostream* os) { *os << (*c.text ? c.text : "empty"); }

class LegalHoldTest : public ::testing::TestWithParam<HoldCase> {};

TEST_P(LegalHoldTest, IsReadAsDaysOrRefusedWithTheWrongPart) {
    QString wrong;
    const auto holds = parseLegalHold(QString::fromUtf8(GetParam().text), wrong);
    ASSERT_EQ(holds.has_value(), GetParam().valid);
    if (!holds) {
        EXPECT_EQ(wrong.toStdString(), GetParam().wrong);
        return;
    }
    ASSERT_EQ(holds->size(), GetParam().ranges.size());
    for (std::size_t i = 0; i < holds->size(); ++i) {
        EXPECT_EQ((*holds)[i].first.toString(Qt::ISODate).toStdString(), GetParam().ranges[i].first);
        EXPECT_EQ((*holds)[i].last.toString(Qt::ISODate).toStdString(), GetParam().ranges[i].second);
    }
}

// Empty text is accepted and holds nothing, and blanks around a day are ignored. A range that runs
// backwards, a day the calendar lacks and a range with three ends are refused whole. In a list
// only the bad entry is reported: "2026-03-14, március 15" gives "március 15", without the blank
// after the comma.
INSTANTIATE_TEST_SUITE_P(
    Texts, LegalHoldTest,
    ::testing::Values(HoldCase{"2026-03-14..2026-03-20, 2026-04-01", true,
                               {{"2026-03-14", "2026-03-20"}, {"2026-04-01", "2026-04-01"}}},
                      HoldCase{"", true, {}}, HoldCase{" 2026-01-31 ", true, {{"2026-01-31", "2026-01-31"}}},
                      HoldCase{"2026-03-20..2026-03-14", false, {}, "2026-03-20..2026-03-14"},
                      HoldCase{"2026-02-30", false, {}, "2026-02-30"},
                      HoldCase{"2026-03-14..2026-03-15..2026-03-16", false, {}, "2026-03-14..2026-03-15..2026-03-16"},
                      HoldCase{"2026-03-14, március 15", false, {}, "március 15"}),
    test::PrintedCaseName());

// of() takes the size of the disk and returns the floor in bytes. The fixed amounts are asked with
// size 0, as the disk plays no part in them; a percentage needs it.
TEST(DiskFloorTest, IsReadInBytesOrAsAShareOfTheDisk) {
    EXPECT_EQ(parseDiskFloor(QStringLiteral("2G"))->of(0), 2ULL << 30);
    EXPECT_EQ(parseDiskFloor(QStringLiteral("500m"))->of(0), 500ULL << 20);
    EXPECT_EQ(parseDiskFloor(QStringLiteral("1.5G"))->of(0), 3ULL << 29);
    EXPECT_EQ(parseDiskFloor(QStringLiteral("5%"))->of(1000), 50u);
    EXPECT_EQ(parseDiskFloor(QStringLiteral(" 4096 "))->of(0), 4096u);
    EXPECT_EQ(parseDiskFloor(QStringLiteral("0"))->of(1ULL << 40), 0u) << "0 keeps no floor";
    // The default: 2 GB, or 5 % of a disk smaller than 40 GB.
    EXPECT_EQ(kDefaultDiskFloor.of(100ULL << 30), 2ULL << 30);
    // 5 % of 20 GB is 1 GB, less than the fixed 2 GB, and the smaller amount is used. On the 100
    // GB disk above the share would be 5 GB, so the fixed 2 GB is used there.
    EXPECT_EQ(kDefaultDiskFloor.of(20ULL << 30), 1ULL << 30);
    // A unit is one letter, large or small as "2G" and "500m" show, so "2GB" is refused, as are a
    // unit without a number and a negative amount. "0%" is refused although a plain 0 is accepted.
    for (const char* wrong : {"", "G", "0%", "100%", "-1G", "2GB", "két giga"})
        EXPECT_FALSE(parseDiskFloor(QString::fromUtf8(wrong)).has_value()) << wrong;
}

// The start text serves as the file's name as well as its time, so a test can name a planned file
// as "/m/" followed by its start. length is in seconds.
StoredRecording recording(const char* start, qint64 length, std::uintmax_t bytes) {
    return {std::filesystem::path("/m") / start, QDateTime::fromString(QString::fromLatin1(start), Qt::ISODate), length, bytes};
}

// Asked to delete early, below the floor the oldest unheld recordings go,
// never the open one; when nothing more may go the floor cannot be reached.
TEST(RetentionPlanTest, TheFloorTakesTheOldestUnheldRecordingsFirst) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-30T12:00:00"), Qt::ISODate);
    // Each recording takes 300 bytes. The first is on the held day, the second and third are free
    // to go, and the fourth is passed as the open file. The last started at 11:30 for 3600
    // seconds, so it would end at 12:30, after now. None is older than 30 days, as that limit
    // falls on 28 February.
    const std::vector<StoredRecording> recordings = {
        recording("2026-03-14T10:00:00", 3600, 300), recording("2026-03-20T10:00:00", 3600, 300),
        recording("2026-03-25T10:00:00", 3600, 300), recording("2026-03-28T10:00:00", 3600, 300),
        recording("2026-03-30T11:30:00", 3600, 300)};
    RetentionRules rules{30, {{QDate(2026, 3, 14), QDate(2026, 3, 14)}}, DiskFloor{1000, 0}, FloorAction::DeleteOldest};
    // The floor is 1000 bytes and 500 are free. The first deletion brings 800, the second 1100, so
    // the plan stops after two and the floor counts as reached.
    RetentionPlan plan = planRetention(recordings, rules, now, "/m/2026-03-28T10:00:00", 500, 10000);
    EXPECT_TRUE(plan.expired.empty());
    ASSERT_EQ(plan.early.size(), 2u);
    EXPECT_EQ(plan.early[0].file, "/m/2026-03-20T10:00:00");
    EXPECT_EQ(plan.early[1].file, "/m/2026-03-25T10:00:00");
    EXPECT_FALSE(plan.floorUnreachable);

    // With 100 bytes free the same two deletions only bring 700. The three other recordings may
    // not go, so the plan still lists what helps and reports that the floor cannot be reached.
    plan = planRetention(recordings, rules, now, "/m/2026-03-28T10:00:00", 100, 10000);
    EXPECT_EQ(plan.early.size(), 2u) << "the held, the open and the unfinished recordings stay";
    EXPECT_TRUE(plan.floorUnreachable);

    // The floor is now 1000 bytes and exactly 1000 are free. Free space equal to the floor is
    // enough, so nothing is planned. The empty path says that no file is open.
    rules.floor = DiskFloor{0, 10};  // 10 % of 10000
    EXPECT_TRUE(planRetention(recordings, rules, now, {}, 1000, 10000).early.empty());
}

// Recordings inside the retention period are the legal record: below the
// floor none goes unless the operator asked for it, and never without a
// retention period (0 keeps all), whatever was asked.
struct FloorCase {
    const char* name;
    int days;
    FloorAction action;
    std::size_t early;
};

void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }

class FloorActionTest : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorActionTest, DeletesEarlyOnlyWhenAskedAndWithARetentionPeriod) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-30T12:00:00"), Qt::ISODate);
    // Three finished recordings of 300 bytes each: with 100 free and a floor of 1000, two
    // deletions give 700 and only the third reaches 1000. The row that may delete therefore
    // expects 3, and a change to these sizes has to keep that sum.
    const std::vector<StoredRecording> recordings = {recording("2026-03-30T08:00:00", 600, 300),
                                                     recording("2026-03-30T09:00:00", 600, 300),
                                                     recording("2026-03-30T10:00:00", 600, 300)};
    const RetentionRules rules{GetParam().days, {}, DiskFloor{1000, 0}, GetParam().action};
    const RetentionPlan plan = planRetention(recordings, rules, now, {}, 100, 10000);
    EXPECT_TRUE(plan.expired.empty());
    EXPECT_EQ(plan.early.size(), GetParam().early);
    EXPECT_EQ(plan.floorUnreachable, GetParam().early == 0);
}

INSTANTIATE_TEST_SUITE_P(Actions, FloorActionTest,
                         ::testing::Values(FloorCase{"AlarmWithThirtyDays", 30, FloorAction::Alarm, 0},
                                           FloorCase{"AlarmKeepingAll", 0, FloorAction::Alarm, 0},
                                           FloorCase{"DeleteOldestKeepingAll", 0, FloorAction::DeleteOldest, 0},
                                           FloorCase{"DeleteOldestWithThirtyDays", 30, FloorAction::DeleteOldest, 3}),
                         [](const ::testing::TestParamInfo<FloorCase>& info) { return std::string(info.param.name); });

// An empty setting means the alarm, the action that deletes nothing. "delete" is refused and not
// completed to "delete_oldest", so a half-written word is not taken as leave to delete.
TEST(DiskFloorTest, TheActionIsReadOrRefused) {
    EXPECT_EQ(parseFloorAction(QStringLiteral("")), FloorAction::Alarm);
    EXPECT_EQ(parseFloorAction(QStringLiteral(" alarm ")), FloorAction::Alarm);
    EXPECT_EQ(parseFloorAction(QStringLiteral("delete_oldest")), FloorAction::DeleteOldest);
    EXPECT_FALSE(parseFloorAction(QStringLiteral("delete")).has_value());
    // The free space divided by the rate at which it is used: 8000 / 8 is 1000 seconds. A rate of
    // 0 gives no value, so callers have to expect an empty result.
    EXPECT_EQ(secondsLeft(8000, 8.0), 1000);
    EXPECT_FALSE(secondsLeft(8000, 0).has_value());
}

// A station's run on a media folder: only old files of its own pattern go,
// with their subtitles; held days, the open file, other stations' files,
// other files, subfolders and links stay; each deletion is logged.
TEST(StationRetentionTest, DeletesOnlyItsOwnOldRecordingsAndLogsEach) {
    coreApplication();
    test::FakeClock clock(QDateTime(QDate(2026, 3, 30), QTime(12, 0, 0)));
    TempDir folder;
    TempDir outside;
    const auto media = folder / "Media";
    std::filesystem::create_directories(media / "regi");
    writeFileBytes(folder / "olvo.ini", "Teszt\r\negy\r\n/bin/sh\r\n/bin/sh\r\n1\r\n" + media.string() + "\r\n");
    writeFileBytes(folder / "olvo-extra.ini", "retention_days = 30\nlegal_hold = 2026-02-10..2026-02-11\n");
    // A recording's name holds the station's short name, the start date and time, the length as
    // hhmmss and "R64". A number such as "-2" and the word FIGYELEM, before or after the first
    // extension, still leave it a recording. The 30 days reach back to noon of 28 February, and
    // the second file here started only thirteen hours before that.
    const std::vector<std::string> goes = {"egy-20260201-100000-010000-R64.wmv", "egy-20260227-230000-003000-R64-2.wmv",
                                           "egy-20260215-080000-000010-R64.wmv.FIGYELEM.wmv",
                                           "egy-20260216-080000-010000-R64.flac",  // a sound format's recording
                                           "egy-20260217-080000-010000-R64.FIGYELEM.opus"};
    // The second held file starts in the last second of the hold and runs ten seconds, into 12
    // February; a recording that starts on a held day is kept.
    const std::vector<std::string> stays = {
        "egy-20260210-100000-010000-R64.wmv",   // held
        "egy-20260211-235959-000010-R64.wmv",   // held
        "egy-20260329-100000-010000-R64.wmv",   // within 30 days
        "ketto-20260201-100000-010000-R64.wmv", // another station's
        "egy-20260201-100000-010000-R64.ogg",   // not a recording
        "jegyzet.txt",
        "regi/egy-20260101-100000-010000-R64.wmv"};  // in a subfolder
    for (const auto& name : goes) {
        writeFileBytes(media / name, "hang");
        // replace_extension() changes only the last extension, so "x.wmv.FIGYELEM.wmv" has its
        // subtitles in "x.wmv.FIGYELEM.sub".
        writeFileBytes((media / name).replace_extension(".sub"), "cues");
    }
    for (const auto& name : stays) writeFileBytes(media / name, "hang");
    writeFileBytes(outside / "egy-20260102-100000-010000-R64.wmv", "kívül");
    // The link's own name fits the station's pattern and is older than 30 days, so only its being
    // a link keeps it. The target lies in a folder of its own, so that following the link would
    // show in the checks.
    std::filesystem::create_symlink(outside / "egy-20260102-100000-010000-R64.wmv", media / "egy-20260102-100000-010000-R64.wmv");

    Station station(folder.path());
    ASSERT_TRUE(station.startUp());
    StationDriver(station).finishRetention();

    for (const auto& name : goes) {
        EXPECT_FALSE(std::filesystem::exists(media / name)) << name;
        EXPECT_FALSE(std::filesystem::exists((media / name).replace_extension(".sub"))) << name;
        EXPECT_TRUE(station.logWindowText().contains(QStringLiteral("Megőrzési idő lejárt, törölve: ") +
                                                     QString::fromStdString((media / name).string())))
            << name;
    }
    for (const auto& name : stays) EXPECT_TRUE(std::filesystem::exists(media / name)) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(media / "egy-20260102-100000-010000-R64.wmv"));
    EXPECT_EQ(readFileBytes(outside / "egy-20260102-100000-010000-R64.wmv"), "kívül");
    // One line with this word for each recording also means that the subtitle files, though
    // deleted, are not logged with it, and that no further recording was reported as deleted.
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("törölve")), static_cast<qsizetype>(goes.size()));
}

// A small disk under its floor, deleting early asked for: the oldest unheld
// recordings go early, each logged; when only held ones are left the
// disk-floor alarm is raised once.
TEST(StationRetentionTest, UnderTheFloorTheOldestUnheldGoEarlyThenTheAlarmComes) {
    coreApplication();
    test::FakeClock clock(QDateTime(QDate(2026, 3, 30), QTime(12, 0, 0)));
    TempDir folder;
    const auto media = folder / "Media";
    test::SmallDisk disk(media, 16u << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    writeFileBytes(folder / "olvo.ini", "Teszt\r\negy\r\n/bin/sh\r\n/bin/sh\r\n1\r\n" + media.string() + "\r\n");
    writeFileBytes(folder / "olvo-extra.ini", "retention_days = 30\nlegal_hold = 2026-03-19\ndisk_floor = 6M\ndisk_floor_action = delete_oldest\n");
    const std::string megabyte(1u << 20, 'x');
    for (const char* day : {"19", "20", "21", "22"})
        writeFileBytes(media / ("egy-202603" + std::string(day) + "-100000-010000-R64.wmv"), megabyte + megabyte);
    // The disk is filled after the recordings are written, down to 3 MB free. Each recording is 2
    // MB, so the free space goes from 3 to 5 and then to 7, past the 6 MB floor, and the recording
    // of 22 March stays. The one of 19 March is older but held.
    disk.leaveFree(3u << 20);

    Station station(folder.path());
    ASSERT_TRUE(station.startUp());
    StationDriver(station).finishRetention();
    EXPECT_TRUE(std::filesystem::exists(media / "egy-20260319-100000-010000-R64.wmv")) << "held";
    EXPECT_FALSE(std::filesystem::exists(media / "egy-20260320-100000-010000-R64.wmv"));
    EXPECT_FALSE(std::filesystem::exists(media / "egy-20260321-100000-010000-R64.wmv"));
    EXPECT_TRUE(std::filesystem::exists(media / "egy-20260322-100000-010000-R64.wmv"));
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("korábban törölve")), 2) << station.logWindowText().toStdString();
    EXPECT_FALSE(station.alarmRaised(AlarmKind::DiskFloor));

    // Everything left is held: nothing goes, the alarm is raised once.
    std::filesystem::remove(media / "kitolto");  // the filler of the first fill, measured afresh
    disk.leaveFree(1u << 20);
    // The hold is widened in the running station, without a restart, and has to cover 22 March or
    // that recording would go early. The driver is a temporary, but retention() reaches the
    // station's own rules, so the change outlives it.
    StationDriver(station).retention().holds = {{QDate(2026, 3, 1), QDate(2026, 3, 31)}};
    StationDriver(station).runRetention();
    StationDriver(station).finishRetention();
    // The second run finds the alarm already up and must not log it again, which the count of 1
    // below checks.
    StationDriver(station).runRetention();
    StationDriver(station).finishRetention();
    EXPECT_TRUE(station.alarmRaised(AlarmKind::DiskFloor)) << station.logWindowText().toStdString();
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("Kevés a szabad hely a felvételek lemezén")), 1);
    EXPECT_TRUE(std::filesystem::exists(media / "egy-20260322-100000-010000-R64.wmv"));
}

// Without disk_floor_action a real small disk under its floor keeps every
// recording, today's too, with a retention period or without one (then even
// with delete_oldest): the alarm says so and how much is left, and is cleared
// once space is back.
struct KeptCase {
    const char* name;
    // Lines for olvo-extra.ini, put directly in front of the floor setting, so each row's text has
    // to end in a line break.
    const char* extra;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

class FloorKeepsTheRecordTest : public ::testing::TestWithParam<KeptCase> {};

TEST_P(FloorKeepsTheRecordTest, NothingIsDeletedAndTheAlarmIsRaised) {
    coreApplication();
    test::FakeClock clock(QDateTime(QDate(2026, 3, 30), QTime(12, 0, 0)));
    TempDir folder;
    const auto media = folder / "Media";
    test::SmallDisk disk(media, 16u << 20);
    if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    writeFileBytes(folder / "olvo.ini", "Teszt\r\negy\r\n/bin/sh\r\n/bin/sh\r\n1\r\n" + media.string() + "\r\n");
    writeFileBytes(folder / "olvo-extra.ini", std::string(GetParam().extra) + "disk_floor = 6M\n");
    const std::string megabyte(1u << 20, 'x');
    // Despite the variable's name, two of the four are not of today. The oldest, of 1 March, is
    // still inside the 30 days, which reach back to 28 February. With an older date it would be
    // deleted as expired in the thirty-day row.
    const std::vector<std::string> today = {"egy-20260330-080000-010000-R64.wmv", "egy-20260330-090000-010000-R64.wmv",
                                            "egy-20260329-100000-010000-R64.wmv", "egy-20260301-100000-010000-R64.wmv"};
    for (const auto& name : today) writeFileBytes(media / name, megabyte + megabyte);
    disk.leaveFree(1u << 20);

    Station station(folder.path());
    ASSERT_TRUE(station.startUp());
    StationDriver(station).finishRetention();
    for (const auto& name : today) EXPECT_TRUE(std::filesystem::exists(media / name)) << name;
    EXPECT_FALSE(station.logWindowText().contains(QStringLiteral("törölve"))) << station.logWindowText().toStdString();
    ASSERT_TRUE(station.alarmRaised(AlarmKind::DiskFloor)) << station.logWindowText().toStdString();
    EXPECT_TRUE(station.alarmsUp().at(AlarmKind::DiskFloor).startsWith(QStringLiteral("Kevés a szabad hely a felvételek lemezén: ")));
    EXPECT_TRUE(station.alarmsUp().at(AlarmKind::DiskFloor).endsWith(QStringLiteral(", a határ 6.0 MB. Most nem íródik felvétel.")))
        << station.alarmsUp().at(AlarmKind::DiskFloor).toStdString();

    // The filler goes and the four recordings stay: about 8 of the 16 MB are then free, above the
    // 6 MB floor, so the next run clears the alarm without a deletion.
    std::filesystem::remove(media / "kitolto");
    StationDriver(station).runRetention();
    StationDriver(station).finishRetention();
    EXPECT_FALSE(station.alarmRaised(AlarmKind::DiskFloor));
    EXPECT_EQ(station.logWindowText().count(QStringLiteral("Ismét van elég szabad hely a felvételek lemezén.")), 1);
    for (const auto& name : today) EXPECT_TRUE(std::filesystem::exists(media / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FloorKeepsTheRecordTest,
    ::testing::Values(KeptCase{"KeepingAll", "retention_days = 0\n"}, KeptCase{"ThirtyDays", "retention_days = 30\n"},
                      KeptCase{"KeepingAllDeleteOldest", "retention_days = 0\ndisk_floor_action = delete_oldest\n"}),
    [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

// A setting that cannot be used is said in the log, and the value in use stays.
TEST(StationRetentionTest, UnusableSettingsAreLoggedAndKeepTheValueInUse) {
    coreApplication();
    test::FakeClock clock(QDateTime(QDate(2026, 3, 30), QTime(12, 0, 0)));
    TempDir folder;
    writeFileBytes(folder / "olvo.ini", "Teszt\r\negy\r\n/bin/sh\r\n/bin/sh\r\n1\r\n" + (folder / "Media").string() + "\r\n");
    writeFileBytes(folder / "olvo-extra.ini", "retention_days = sok\nlegal_hold = 2026-03-20..2026-03-14\ndisk_floor = két giga\n");
    Station station(folder.path());
    ASSERT_TRUE(station.startUp());
    const QString log = station.logWindowText();
    EXPECT_TRUE(log.contains(QStringLiteral("Az olvo-extra.ini retention_days értéke nem használható: \"sok\". A program ezzel fut: 0.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Az olvo-extra.ini legal_hold értéke nem használható: \"2026-03-20..2026-03-14\".")));
    EXPECT_TRUE(log.contains(QStringLiteral("Az olvo-extra.ini disk_floor értéke nem használható: \"két giga\".")));
    EXPECT_EQ(StationDriver(station).retention().days, 0);
    EXPECT_TRUE(StationDriver(station).retention().holds.empty());
    ASSERT_TRUE(StationDriver(station).retention().floor.has_value()) << "the default floor stays";
    EXPECT_EQ(StationDriver(station).retention().floor->bytes, kDefaultDiskFloor.bytes);
}

// The name a recording is made under is the name it is read back by, and
// only the station's own recordings are read as recordings.
TEST(RecordingName, IsReadBackAsItWasMadeAndOnlyForTheStationsOwnFiles) {
    const QDateTime start(QDate(2026, 3, 29), QTime(1, 59, 31));
    // The length is written as hhmmss. 90061 seconds are 25:01:01; the remainder over a day is
    // 3661 seconds, which appears as 010101 and is read back as 3661 below.
    const QString made = recordingFileName(QStringLiteral("/m"), QStringLiteral("egy"), start, 90061 % 86400);
    EXPECT_EQ(made, "/m/egy-20260329-015931-010101-R64.wmv");
    struct Case {
        const char* name;
        bool read;
        qint64 length;
    };
    // A copy number and the FIGYELEM ending do not hinder the reading. Subtitles, another
    // station's prefix, month 13 and a missing "R64" are refused.
    const Case cases[] = {{"egy-20260329-015931-010101-R64.wmv", true, 3661},
                          {"egy-20260329-015931-010101-R64-2.wmv", true, 3661},
                          {"egy-20260329-015931-010101-R64.wmv.FIGYELEM.wmv", true, 3661},
                          {"egy-20260329-015931-010101-R64.wmv.sub", false, 0},
                          {"ketto-20260329-015931-010101-R64.wmv", false, 0},
                          {"egy-20261399-015931-010101-R64.wmv", false, 0},
                          {"egy-20260329-015931-010101.wmv", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name = readRecordingName(QString::fromLatin1(c.name), QStringLiteral("egy"));
        ASSERT_EQ(name.has_value(), c.read);
        if (!name) continue;
        EXPECT_EQ(name->start, start);
        EXPECT_EQ(name->lengthSeconds, c.length);
    }
}

}  // namespace
}  // namespace olvo::recorder
