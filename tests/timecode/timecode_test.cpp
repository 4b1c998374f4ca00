/*
 * Checks the timecode functions against fixed texts: seconds to text and back, subtitle names,
 * whole cue files, and the wall clock across Budapest's clock changes. The conversions run as
 * value tables. The file tests write through a Recording, whose media file must exist before the
 * writer agrees to work, and read the subtitle back as raw bytes. The daylight saving tests run in
 * a fixture that switches the process's time zone, because the writer gets its offsets from
 * localtime_r; they compare the shown date and clock with fixed texts or with the system's own
 * answer.
 */
#include "timecode/timecode.h"
#include "tests/support/midnight_example.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace olvo::timecode;
using namespace std::chrono;
using olvo::test::readFileBytes;
using olvo::test::TempDir;
using olvo::test::writeFileBytes;

namespace {

// The usual start date; a cue that passes midnight must show 2006.02.15.
constexpr year_month_day kDate{year{2006}, month{2}, day{14}};

using olvo::test::kMidnightExample;

// A media file to write subtitles for, in its own temporary folder.
struct Recording {
    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of declaration.
    TempDir dir;
    // The writer checks that this path exists and is not a folder; it does not read the content.
    std::string media = (dir / "rec.wmv").string();
    // Has to match what subtitleNamesFor makes of media, the last four characters replaced by
    // ".sub", or subtitle() reads a different file.
    std::string sub = (dir / "rec.sub").string();
    Recording() { writeFileBytes(media, "media"); }
    std::string subtitle() const { return readFileBytes(sub); }
};

// Meant for positive numbers such as cue numbers; a minus sign would count as a digit.
int decimalDigits(long long n) { return static_cast<int>(std::to_string(n).size()); }

}  // namespace

struct TimecodeCase {
    int seconds;
    const char* text;
    // gtest finds this by argument-dependent lookup and prints the seconds in a failure instead of
    // the struct's raw bytes.
    friend void PrintTo(const TimecodeCase& c, std::ostream* os) { *os << c.seconds; }
};

class SecondsToTimecodeTable : public testing::TestWithParam<TimecodeCase> {};

TEST_P(SecondsToTimecodeTable, WritesHoursMinutesSecondsAndZeroMilliseconds) {
    EXPECT_EQ(SecondsToTimecode(GetParam().seconds), GetParam().text);
}

// An hour above 23 loses 24 once, not modulo 24: 172800 s is 48 h and gives 24, 360000 s is 100 h
// and gives 76. INT_MAX is 596523 h, 14 min and 7 s, so 596499 is written.
INSTANTIATE_TEST_SUITE_P(
    Values, SecondsToTimecodeTable,
    testing::Values(TimecodeCase{0, "00:00:00.000"}, TimecodeCase{9, "00:00:09.000"},
                    TimecodeCase{61, "00:01:01.000"}, TimecodeCase{3599, "00:59:59.000"},
                    TimecodeCase{36000, "10:00:00.000"}, TimecodeCase{86399, "23:59:59.000"},
                    // the single fold at 24 hours
                    TimecodeCase{86400, "00:00:00.000"}, TimecodeCase{90061, "01:01:01.000"},
                    TimecodeCase{172799, "23:59:59.000"}, TimecodeCase{172800, "24:00:00.000"},
                    TimecodeCase{360000, "76:00:00.000"}, TimecodeCase{INT_MAX, "596499:14:07.000"}));

// An empty `seconds` means the text must be refused, which is different from a valid 0.
struct ParseCase {
    const char* text;
    std::optional<int> seconds;
    // The quotes keep the empty text visible in the test output.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class TimecodeToSecondsTable : public testing::TestWithParam<ParseCase> {};

TEST_P(TimecodeToSecondsTable, ReadsHoursMinutesAndSeconds) {
    EXPECT_EQ(TimecodeToSeconds(GetParam().text), GetParam().seconds) << GetParam().text;
}

// The parser drops the colons, then reads the first two characters as hours, the next two as
// minutes and the last two as seconds. "0:09:30" becomes "00930": hours 00, minutes 93, seconds
// 30, so 5580 + 30 = 5610. There is no range check on minutes, and "12" fails because nothing is
// left for them.
INSTANTIATE_TEST_SUITE_P(
    Texts, TimecodeToSecondsTable,
    testing::Values(ParseCase{"08:30:00", 30600}, ParseCase{"083000", 30600}, ParseCase{"23:59:59", 86399},
                    ParseCase{"00:00:00", 0},
                    // shorter texts: the parts overlap
                    ParseCase{"0:09:30", 5610}, ParseCase{"930", 93 * 3600 + 0 * 60 + 30},
                    ParseCase{"1234", 12 * 3600 + 34 * 60 + 34},
                    // empty or non-numeric parts fail
                    ParseCase{"", std::nullopt}, ParseCase{"5", std::nullopt}, ParseCase{"12", std::nullopt},
                    ParseCase{"::", std::nullopt}, ParseCase{"ab:cd:ef", std::nullopt},
                    ParseCase{"08:3x:00", std::nullopt}, ParseCase{"-1:00:00", std::nullopt},
                    ParseCase{"08 30 00", std::nullopt}));

TEST(SubtitleNames, ReplaceTheLastFourCharacters) {
    const auto names = subtitleNamesFor("/m/teszt-20240115-080000-010000-R64.wmv");
    // Stops here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(names);
    EXPECT_EQ(names->subtitle, "/m/teszt-20240115-080000-010000-R64.sub");
    EXPECT_EQ(names->startMarker, "/m/teszt-20240115-080000-010000-R64.startsub");
    EXPECT_EQ(names->stopMarker, "/m/teszt-20240115-080000-010000-R64.stopsub");
    // characters, not bytes
    EXPECT_EQ(subtitleNamesFor("/m/felvétel.wmő")->subtitle, "/m/felvétel.sub");
    // Four characters are the least that works and leave an empty base; with three the count runs
    // out before the ending is removed.
    EXPECT_EQ(subtitleNamesFor(".wmv")->subtitle, ".sub");
    EXPECT_FALSE(subtitleNamesFor("wmv"));
    // The sound formats' files: the whole ending goes, however long.
    for (const char* ending : {".flac", ".opus", ".FLAC", ".mp3", ".wav"})
        EXPECT_EQ(subtitleNamesFor(std::string("/m/r-20240115-080000-010000-R64") + ending)->subtitle,
                  "/m/r-20240115-080000-010000-R64.sub")
            << ending;
}

// Three cues, at 23:59:58, 23:59:59 and 00:00:00 of the next day. With a one-digit number and a
// two-character channel a cue takes 67 bytes, hence 201.
TEST(WriteTimecodeFile, MidnightExampleIsByteExact) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 86398, 2, kDate, "R1"));
    const std::string file = rec.subtitle();
    EXPECT_EQ(file, kMidnightExample);
    EXPECT_EQ(file.size(), 201u);
    EXPECT_EQ(file.find('\r'), std::string::npos);
}

// A duration of D seconds gives D + 1 cues, so zero still gives one.
TEST(WriteTimecodeFile, ZeroDurationGivesOneCueAtTheStartClock) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 30600, 0, kDate, "teszt"));
    EXPECT_EQ(rec.subtitle(), "1\n00:00:00.000 --> 00:00:01.000\nCh:teszt, D: 2006.02.14, T: 08:30:00\n\n");
}

// The loop over the seconds never starts, which counts as success; the old text is gone because
// the file is opened with truncation first.
TEST(WriteTimecodeFile, NegativeDurationLeavesAnEmptyFile) {
    Recording rec;
    writeFileBytes(rec.sub, "old subtitles");
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 30600, -5, kDate, "teszt"));
    EXPECT_EQ(rec.subtitle(), "");
}

// The new text has 201 bytes, so without truncation the rest of the 10000 would remain behind it.
TEST(WriteTimecodeFile, ReplacesALongerExistingFile) {
    Recording rec;
    writeFileBytes(rec.sub, std::string(10000, 'x'));
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 86398, 2, kDate, "R1"));
    EXPECT_EQ(rec.subtitle(), kMidnightExample);
}

TEST(WriteTimecodeFile, OneHourHas3601CuesOfTheDocumentedSize) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 28800, 3600, kDate, "R1"));
    const std::string file = rec.subtitle();
    long long expected = 0;
    // A cue has 64 fixed bytes, the digits of its number and the channel, here the 2 bytes of
    // "R1". The digits add up to 13297, so the file has 3601 * 66 + 13297 = 250963 bytes.
    for (int k = 1; k <= 3601; ++k) expected += 64 + decimalDigits(k) + 2;
    EXPECT_EQ(static_cast<long long>(file.size()), expected);
    // The timing counts from the start of the file, the clock from 08:00:00. The blank line in
    // front makes sure the number is 10 and not the end of a longer one.
    EXPECT_NE(file.find("\n\n10\n00:00:09.000 --> 00:00:10.000\nCh:R1, D: 2006.02.14, T: 08:00:09\n\n"),
              std::string::npos);
    const std::string lastCue = "3601\n01:00:00.000 --> 01:00:01.000\nCh:R1, D: 2006.02.14, T: 09:00:00\n\n";
    EXPECT_EQ(file.substr(file.size() - lastCue.size()), lastCue);
    EXPECT_EQ(file.find('\r'), std::string::npos);
}

// In both halves the second cue is the first second of the next day. The second write replaces the
// first file, so its search cannot find the earlier date.
TEST(WriteTimecodeFile, DateAdvancesAcrossMonthYearAndLeapDay) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 86399, 1, year_month_day{year{2006}, month{12}, day{31}}, "X"));
    EXPECT_NE(rec.subtitle().find("D: 2007.01.01, T: 00:00:00"), std::string::npos);
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 86399, 1, year_month_day{year{2024}, month{2}, day{28}}, "X"));
    EXPECT_NE(rec.subtitle().find("D: 2024.02.29, T: 00:00:00"), std::string::npos);
}

// 172799 s is 47:59:59, shown as 23:59:59 one day on. The next second is hour 48, which the single
// fold turns into 24, while the date already moves to the second day after the start.
TEST(WriteTimecodeFile, ClockPastTwoDaysKeepsHoursOfTwentyFour) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 172799, 1, kDate, "X"));
    EXPECT_EQ(rec.subtitle(),
              "1\n00:00:00.000 --> 00:00:01.000\nCh:X, D: 2006.02.15, T: 23:59:59\n\n"
              "2\n00:00:01.000 --> 00:00:02.000\nCh:X, D: 2006.02.16, T: 24:00:00\n\n");
}

TEST(WriteTimecodeFile, ChannelIsWrittenInTheAnsiCodePage) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 0, 0, kDate, "Rádió1"));
    // The literal is split because a \x escape takes in as many hex digits as follow: the "d" and
    // the "1" would become part of the character before them.
    EXPECT_NE(rec.subtitle().find("Ch:R\xE1" "di\xF3" "1, D:"), std::string::npos);
}

// The media file is looked for before the subtitle is opened, so a failure leaves the folder
// empty.
TEST(WriteTimecodeFile, MissingMediaCreatesNothing) {
    TempDir dir;
    const auto ec = WriteTimecodeFile((dir / "gone.wmv").string(), 0, 10, kDate, "R1");
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(olvo::test::listFolder(dir.path()).empty());
}

// This path does not exist either; the error shows that the name is judged before the file is
// looked for.
TEST(WriteTimecodeFile, MediaPathShorterThanFourCharactersFails) {
    EXPECT_EQ(WriteTimecodeFile("a.b", 0, 10, kDate, "R1"), std::errc::invalid_argument);
}

TEST(WriteTimecodeFile, OverflowIsAnError) {
    Recording rec;
    EXPECT_EQ(WriteTimecodeFile(rec.media, INT_MAX, 1, kDate, "R1"), std::errc::value_too_large);
    EXPECT_EQ(rec.subtitle(), "");  // created, then abandoned before the first cue
    // a date past year 9999 cannot be written either; the cues before it stay
    EXPECT_EQ(WriteTimecodeFile(rec.media, 86398, 2, year_month_day{year{9999}, month{12}, day{31}}, "R1"),
              std::errc::value_too_large);
    // Two cues of 67 bytes, for 23:59:58 and 23:59:59; the third would fall in the year 10000.
    EXPECT_EQ(rec.subtitle().size(), 134u);
}

// The hook runs after a cue was written successfully, with that cue's number and the total, which
// is the duration plus one.
TEST(WriteTimecodeFile, ProgressHookSeesEveryCue) {
    Recording rec;
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 0, 4, kDate, "R1",
                                   [&](std::int64_t written, std::int64_t total) { calls.emplace_back(written, total); }));
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected{{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}};
    EXPECT_EQ(calls, expected);
}

TEST(WriteTimecodeFile, SubtitleThatCannotBeCreatedIsReported) {
    Recording rec;
    std::filesystem::create_directory(rec.sub);  // a folder where the file should go
    EXPECT_EQ(WriteTimecodeFile(rec.media, 0, 10, kDate, "R1"), std::errc::is_a_directory);
}

TEST(WriteTimecodeFile, FullDiskIsReported) {
    Recording rec;
    // On Linux this device opens normally but refuses writes with ENOSPC, so the failure comes
    // after the open. The writer returns an error from a cue's write as well as one from the
    // closing.
    std::filesystem::create_symlink("/dev/full", rec.sub);
    EXPECT_EQ(WriteTimecodeFile(rec.media, 0, 3600, kDate, "R1"), std::errc::no_space_on_device);
}

TEST(WriteTimecodeFile, PartWrittenBeforeAFailureStaysOnDisk) {
    Recording rec;
    constexpr rlim_t kLimit = 100000;  // the file may not grow past this
    // A resource limit holds for the whole process, so the limited write runs in a child and the
    // parent can still write the full file afterwards.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The signal's default action would kill the child at the limit; ignored, it lets the
        // write fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        const auto ec = WriteTimecodeFile(rec.media, 0, 3600, kDate, "R1");
        // Leaves at once, so that the child does not go on through the parent's remaining checks,
        // rec's destructors and gtest's report. The exit code carries the result.
        _exit(ec == std::errc::file_too_large ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The exit status has a meaning only when the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with EFBIG";

    const std::string partial = rec.subtitle();
    // The limit cuts in the middle of the data: the bytes that still fit are written, so the size
    // is exact and need not end at a cue.
    EXPECT_EQ(partial.size(), kLimit);
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 0, 3600, kDate, "R1"));
    EXPECT_EQ(rec.subtitle().substr(0, partial.size()), partial);
}

// Daylight saving in Budapest, 2026: on 29 March the clock goes from 01:59:59
// CET to 03:00:00 CEST, on 25 October from 02:59:59 CEST back to 02:00:00 CET.
namespace {

// Puts the process in Budapest's zone for one test and restores the former setting after it. TZ is
// shared by the whole process, so tests that need other zones must not run beside these in
// threads.
class BudapestTime : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, because the setenv below may invalidate the pointer from getenv.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Budapest", 1);
        ::tzset();
    }
    // gtest calls this after a failed assertion too, so the zone does not leak into later tests.
    void TearDown() override {
        // A TZ that was not set is removed again, since an empty TZ does not mean the same as
        // none.
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    std::optional<std::string> saved_;
};

// Both changes happen at 01:00 UTC, so 00:59:31 UTC is 29 seconds before either of them and cue 30
// is the first one after it.
constexpr year_month_day kSpringDay{year{2026}, month{3}, day{29}};
constexpr year_month_day kAutumnDay{year{2026}, month{10}, day{25}};

// A moment by its UTC date and time.
sys_seconds utc(year_month_day date, int hours, int minutes, int seconds) {
    return sys_days{date} + std::chrono::hours{hours} + std::chrono::minutes{minutes} + std::chrono::seconds{seconds};
}

// The "D: …, T: …" of every cue, in order.
std::vector<std::string> shownTimes(const std::string& cues) {
    std::vector<std::string> times;
    // Takes the text from "D: " to the end of the line. The channel must not contain "D: " itself,
    // or there would be extra entries.
    for (std::size_t at = cues.find("D: "); at != std::string::npos; at = cues.find("D: ", at + 1))
        times.push_back(cues.substr(at, cues.find('\n', at) - at));
    return times;
}

// What the system's own local time says of a moment.
std::string localTimeOf(sys_seconds moment) {
    const time_t t = moment.time_since_epoch().count();
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    // The same layout as in a cue, so the two can be compared as text; its 26 characters and the
    // closing zero fit the buffer.
    std::strftime(text, sizeof text, "D: %Y.%m.%d, T: %H:%M:%S", &local);
    return text;
}

}  // namespace

struct ChangeCase {
    const char* name;
    std::optional<sys_seconds> moment;  // given to the writer, or the local date and time below
    // Seconds after midnight of `date`; both are ignored when `moment` is set.
    int start;
    year_month_day date;
    int duration;
    std::vector<std::pair<int, std::string>> cues;  // cue number and what it shows
};

TEST_F(BudapestTime, CuesShowTheWallClockOfEverySecondAcrossTheChanges) {
    // The local starts are 7171 = 01:59:31, 9000 = 02:30:00 and 10771 = 02:59:31. The writer adds
    // the change of offset to the clock: in spring cue 30 is 7171 + 29 + 3600 = 10800, or
    // 03:00:00; in autumn it is 10771 + 29 - 3600 = 7200, or 02:00:00. In the four-hour case the
    // last two cues listed are an hour apart and both show 02:00:00.
    const ChangeCase cases[] = {
        {"spring, local start", {}, 7171, kSpringDay, 60,
         {{1, "D: 2026.03.29, T: 01:59:31"}, {29, "D: 2026.03.29, T: 01:59:59"},
          {30, "D: 2026.03.29, T: 03:00:00"}, {61, "D: 2026.03.29, T: 03:00:31"}}},
        {"spring, moment", utc(kSpringDay, 0, 59, 31), 0, {}, 60,
         {{1, "D: 2026.03.29, T: 01:59:31"}, {30, "D: 2026.03.29, T: 03:00:00"}}},
        // a time the change skips is read with winter time: it was 03:30 summer time
        {"spring, skipped time", {}, 9000, kSpringDay, 1,
         {{1, "D: 2026.03.29, T: 03:30:00"}, {2, "D: 2026.03.29, T: 03:30:01"}}},
        // a local start in the repeated hour is its first pass
        {"autumn, local start", {}, 10771, kAutumnDay, 60,
         {{1, "D: 2026.10.25, T: 02:59:31"}, {29, "D: 2026.10.25, T: 02:59:59"},
          {30, "D: 2026.10.25, T: 02:00:00"}, {61, "D: 2026.10.25, T: 02:00:31"}}},
        {"autumn, first pass", utc(kAutumnDay, 0, 59, 31), 0, {}, 60,
         {{1, "D: 2026.10.25, T: 02:59:31"}, {30, "D: 2026.10.25, T: 02:00:00"}}},
        {"autumn, second pass", utc(kAutumnDay, 1, 59, 31), 0, {}, 60,
         {{1, "D: 2026.10.25, T: 02:59:31"}, {30, "D: 2026.10.25, T: 03:00:00"}}},
        // begun the evening before, over midnight and the change
        {"autumn, over midnight", utc(year_month_day{year{2026}, month{10}, day{24}}, 21, 0, 0), 0, {}, 4 * 3600,
         {{1, "D: 2026.10.24, T: 23:00:00"}, {3601, "D: 2026.10.25, T: 00:00:00"},
          {3 * 3600 + 1, "D: 2026.10.25, T: 02:00:00"}, {4 * 3600 + 1, "D: 2026.10.25, T: 02:00:00"}}},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cues = c.moment ? TimecodeCuesFrom(*c.moment, c.duration, "R1")
                                   : TimecodeCues(c.start, c.duration, c.date, "R1");
        ASSERT_TRUE(cues);
        const auto times = shownTimes(*cues);
        // Must hold before the indexing below, which has no bounds check.
        ASSERT_EQ(times.size(), static_cast<std::size_t>(c.duration + 1));
        // Cue numbers start at 1, the vector at 0.
        for (const auto& [k, shown] : c.cues) EXPECT_EQ(times[k - 1], shown) << "cue " << k;
    }
}

TEST_F(BudapestTime, AMomentOutsideTheYearsOneTo9999HasNoCues) {
    // The last second of 9999 and, below, the first of year 1, both in UTC. They are refused as
    // well, because the writer keeps a day's margin at either end for the zone's offset.
    EXPECT_FALSE(TimecodeCuesFrom(sys_seconds{std::chrono::seconds{253402300799}}, 1, "R1"));
    EXPECT_FALSE(TimecodeCuesFrom(sys_seconds{std::chrono::seconds{-62135596800}}, 1, "R1"));
    Recording rec;
    EXPECT_EQ(WriteTimecodeFileFrom(rec.media, sys_seconds{std::chrono::seconds{999999999999999999}}, 1, "R1"),
              std::errc::value_too_large);
    // The file is opened before the moment is checked, so it exists but is empty.
    EXPECT_EQ(rec.subtitle(), "");
}

// The day-long file of the spring day begun just before the change: every
// cue agrees with the system's own local time of its second.
TEST_F(BudapestTime, DayLongFileAgreesWithTheLocalTimeOfEverySecond) {
    Recording rec;
    ASSERT_FALSE(WriteTimecodeFile(rec.media, 7171, 86400, kSpringDay, "R1"));
    const auto times = shownTimes(rec.subtitle());
    ASSERT_EQ(times.size(), 86401u);
    // 7171 s after midnight is 01:59:31 winter time, one hour ahead of UTC.
    const sys_seconds start = utc(kSpringDay, 0, 59, 31);
    for (int k = 0; k < 86401; ++k) {
        // ASSERT stops at the first wrong cue; EXPECT could print a message for thousands of them.
        ASSERT_EQ(times[k], localTimeOf(start + std::chrono::seconds{k})) << "cue " << k + 1;
    }
    // 86400 real seconds later the wall clock has moved 25 hours, from 01:59:31 to 02:59:31 of the
    // next day.
    EXPECT_EQ(times.back(), "D: 2026.03.30, T: 02:59:31");
}

// A 30 s file ends with the cue of the second its successor starts with, as
// every file does (its D + 1 cues); at a change it shows that successor's
// name time, not an hour that never comes.
TEST_F(BudapestTime, ThirtySecondFileEndsWithItsSuccessorsFirstSecond) {
    struct Case {
        const char* name;
        sys_seconds start;
        const char* last;
    };
    // The starts lie 30 seconds before a full UTC hour. For the second autumn pass that hour is
    // 02:00 UTC, after the change, so the clock runs on to 03:00:00.
    const Case cases[] = {
        {"spring", utc(kSpringDay, 0, 59, 30), "D: 2026.03.29, T: 03:00:00"},
        {"autumn, first pass", utc(kAutumnDay, 0, 59, 30), "D: 2026.10.25, T: 02:00:00"},
        {"autumn, second pass", utc(kAutumnDay, 1, 59, 30), "D: 2026.10.25, T: 03:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two recordings with a folder each, so the equal file names do not collide.
        Recording rec, next;
        ASSERT_FALSE(WriteTimecodeFileFrom(rec.media, c.start, 30, "R1"));
        ASSERT_FALSE(WriteTimecodeFileFrom(next.media, c.start + std::chrono::seconds{30}, 30, "R1"));
        const auto times = shownTimes(rec.subtitle());
        ASSERT_EQ(times.size(), 31u);
        EXPECT_EQ(times.back(), c.last);
        // Only the shown date and clock can be equal: the successor numbers its cues from 1 and
        // its timing from zero again.
        EXPECT_EQ(times.back(), shownTimes(next.subtitle()).front());
    }
}
