// Cuewright as the recorder meets it: a real process with an argument vector,
// whose only answers are the files it leaves beside the media file.
#include "cuewright/run_command.h"
#include "tests/support/midnight_example.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using olvo::test::listFolder;
using olvo::test::readFileBytes;
using olvo::test::runProcess;
using olvo::test::TempDir;
using olvo::test::writeFileBytes;
namespace fs = std::filesystem;

namespace {

// OLVO_BIN_DIR is pasted in as a string literal at compile time, so these tests start the program
// from that folder and not whatever PATH would find.
const std::string kCuewright = std::string(OLVO_BIN_DIR) + "/cuewright";

using olvo::test::kMidnightExample;

using Files = std::vector<std::string>;

// Takes the arguments by value because the program's own path is put in front of them as argv[0].
// Tests whose arguments name no folder pass workDir, so that a file left in the current folder
// would show up in their listing.
olvo::test::ProcessResult cuewright(std::vector<std::string> args, const fs::path& workDir = {}) {
    args.insert(args.begin(), kCuewright);
    return runProcess(args, workDir);
}

// A recording "rec.wmv" in a fresh folder.
struct Folder {
    // Must stay declared before media: members are initialised in declaration order, and media's
    // initialiser uses dir.
    TempDir dir;
    std::string media = (dir / "rec.wmv").string();
    Folder() { writeFileBytes(media, "media"); }
    // Reads the folder afresh at each call. Comparing the whole listing with an exact set of names
    // proves absence as well as presence: a marker too many fails the test just as a missing one
    // does. The expected names are written in alphabetical order.
    Files files() const { return listFolder(dir.path()); }
};

}  // namespace

// 86398 is 23:59:58, so a length of two seconds runs from the last moments of one day to 00:00:00
// of the next, and the date has to change within the file. The missing rec.startsub in the listing
// shows that the start marker does not outlive a successful run.
TEST(Cuewright, MidnightExampleLeavesTheSubtitleAndOnlyTheStopMarker) {
    Folder f;
    const auto run = cuewright({f.media, "86398", "2", "2006.02.14.", "R1"});
    EXPECT_EQ(run.exitStatus, olvo::cuewright::Finished);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(f.files(), (Files{"rec.stopsub", "rec.sub", "rec.wmv"}));
    EXPECT_EQ(readFileBytes(f.dir / "rec.sub"), kMidnightExample);
    EXPECT_EQ(fs::file_size(f.dir / "rec.stopsub"), 0u);
}

TEST(Cuewright, AcceptsTheThreeDateForms) {
    for (const char* date : {"2006.02.14.", "2006.02.14", "2006-02-14"}) {
        // Each form needs its own folder: the stop marker left by the run before would make the
        // next one end with StopMarkerFailed.
        Folder f;
        EXPECT_EQ(cuewright({f.media, "86398", "2", date, "R1"}).exitStatus, 0) << date;
        EXPECT_EQ(readFileBytes(f.dir / "rec.sub"), kMidnightExample) << date;
    }
}

// The quotes, the semicolon and $(x) would be split or expanded by a shell. The expected names
// show that they reach the program unchanged and that the markers keep everything before the
// extension.
TEST(Cuewright, PathMayHoldSpacesAndAnyCharacter) {
    TempDir dir;
    const fs::path folder = dir / "Rádió 1 'felvételek' $(x)";
    fs::create_directory(folder);
    const std::string media = (folder / "a b;c.wmv").string();
    writeFileBytes(media, "media");
    ASSERT_EQ(cuewright({media, "86398", "2", "2006.02.14.", "R1"}).exitStatus, 0);
    EXPECT_EQ(listFolder(folder), (Files{"a b;c.stopsub", "a b;c.sub", "a b;c.wmv"}));
    EXPECT_EQ(readFileBytes(folder / "a b;c.sub"), kMidnightExample);
}

// Holds for plain words only. An argument after the fifth that begins with --start-utc= is read,
// as the daylight saving tests below show.
TEST(Cuewright, ArgumentsAfterTheFifthAreIgnored) {
    Folder f;
    EXPECT_EQ(cuewright({f.media, "86398", "2", "2006.02.14.", "R1", "extra", "more"}).exitStatus, 0);
    EXPECT_EQ(readFileBytes(f.dir / "rec.sub"), kMidnightExample);
}

TEST(Cuewright, NoArgumentsCreatesNothing) {
    TempDir dir;
    const auto run = cuewright({}, dir.path());
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// A first argument that starts with "--" is never a media path: no marker and
// no subtitle, neither in the current folder nor beside the named file.
TEST(Cuewright, DoubleDashFirstArgumentIsNeverAMediaPath) {
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        const char* printed;  // the start of standard output, then of standard error
        const char* complained;
    };
    // The second row shows that --help wins even with a full set of fields behind it. The fourth
    // shows that a bare "--" is refused as an unknown option and does not mark the end of the
    // options.
    const Case cases[] = {
        {{"--help"}, 0, "Használat: cuewright MÉDIA KEZDÉS HOSSZ DÁTUM CSATORNA\n", ""},
        {{"--help", "86398", "2", "2006.02.14.", "R1"}, 0, "Használat: cuewright", ""},
        {{"--version"}, 0, "cuewright ", ""},
        {{"--", "86398", "2", "2006.02.14.", "R1"}, olvo::cuewright::UnknownOption, "",
         "cuewright: ismeretlen kapcsoló: --\n"},
        {{"--rec.wmv", "86398", "2", "2006.02.14.", "R1"}, olvo::cuewright::UnknownOption, "",
         "cuewright: ismeretlen kapcsoló: --rec.wmv\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        TempDir dir;
        const auto run = cuewright(c.args, dir.path());
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        // Only the beginnings are compared, so the version number and the rest of the help can
        // change without touching the table. An empty expectation matches whatever was printed.
        EXPECT_TRUE(run.out.starts_with(c.printed)) << run.out;
        EXPECT_TRUE(run.err.starts_with(c.complained)) << run.err;
        // A refused option is answered with the usage on standard error, whereas --help prints it
        // on standard output.
        if (c.exitStatus != 0) {
            EXPECT_NE(run.err.find("Használat: cuewright"), std::string::npos);
        }
        EXPECT_TRUE(listFolder(dir.path()).empty());
    }
}

// The recording is absent but its folder exists, so both markers can be made. The run skips the
// subtitle and still reports 0; a missing folder, tested further down, ends it at the start
// marker.
TEST(Cuewright, MissingMediaStillEndsWithTheStopMarker) {
    TempDir dir;
    EXPECT_EQ(cuewright({(dir / "gone.wmv").string(), "0", "10", "2006.02.14.", "R1"}).exitStatus, 0);
    EXPECT_EQ(listFolder(dir.path()), (Files{"gone.stopsub"}));
}

// A length of n seconds gives n + 1 cues, as the start second itself is shown too. So 0 gives one
// cue, at 30600 s = 08:30:00, and -3 gives none: the subtitle file is created but stays empty, and
// the run still counts as finished.
TEST(Cuewright, ZeroAndNegativeDurationsFinish) {
    Folder zero;
    EXPECT_EQ(cuewright({zero.media, "30600", "0", "2006.02.14.", "R1"}).exitStatus, 0);
    EXPECT_EQ(readFileBytes(zero.dir / "rec.sub"),
              "1\n00:00:00.000 --> 00:00:01.000\nCh:R1, D: 2006.02.14, T: 08:30:00\n\n");
    Folder negative;
    EXPECT_EQ(cuewright({negative.media, "30600", "-3", "2006.02.14.", "R1"}).exitStatus, 0);
    EXPECT_EQ(negative.files(), (Files{"rec.stopsub", "rec.sub", "rec.wmv"}));
    EXPECT_EQ(fs::file_size(negative.dir / "rec.sub"), 0u);
}

TEST(Cuewright, StartMarkerLeftByAFailedRunIsReplaced) {
    Folder f;
    writeFileBytes(f.dir / "rec.startsub", "left over");
    EXPECT_EQ(cuewright({f.media, "86398", "2", "2006.02.14.", "R1"}).exitStatus, 0);
    EXPECT_EQ(f.files(), (Files{"rec.stopsub", "rec.sub", "rec.wmv"}));
    // Zero bytes here means that the old marker's text was not carried over into the stop marker.
    EXPECT_EQ(fs::file_size(f.dir / "rec.stopsub"), 0u);
}

// The subtitle is written before the stop marker is attempted, so it is complete although the run
// fails. The start marker stays beside the old stop marker, whose text must survive unchanged.
TEST(Cuewright, ExistingStopMarkerIsNeverReplaced) {
    Folder f;
    writeFileBytes(f.dir / "rec.stopsub", "the recorder has not seen this yet");
    EXPECT_EQ(cuewright({f.media, "86398", "2", "2006.02.14.", "R1"}).exitStatus,
              olvo::cuewright::StopMarkerFailed);
    EXPECT_EQ(f.files(), (Files{"rec.startsub", "rec.stopsub", "rec.sub", "rec.wmv"}));
    EXPECT_EQ(readFileBytes(f.dir / "rec.stopsub"), "the recorder has not seen this yet");
    EXPECT_EQ(readFileBytes(f.dir / "rec.sub"), kMidnightExample);
}

// Failures after the start marker: it stays, no stop marker and no subtitle.
struct BadFieldsCase {
    const char* name;
    std::vector<std::string> fieldsAfterPath;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
    // bytes of the struct.
    friend void PrintTo(const BadFieldsCase& c, std::ostream* os) { *os << c.name; }
};

class CuewrightBadFields : public testing::TestWithParam<BadFieldsCase> {};

TEST_P(CuewrightBadFields, LeaveOnlyTheStartMarker) {
    Folder f;
    std::vector<std::string> args{f.media};
    args.insert(args.end(), GetParam().fieldsAfterPath.begin(), GetParam().fieldsAfterPath.end());
    // The media path is good in every row, so the status can only come from the fields after it.
    const auto run = cuewright(args);
    EXPECT_EQ(run.exitStatus, olvo::cuewright::BadFields);
    EXPECT_EQ(run.out + run.err, "");
    EXPECT_EQ(f.files(), (Files{"rec.startsub", "rec.wmv"}));
}

// The names become parts of test names, so they must be unique and hold only letters, digits and
// underscores. 2147483648 is one more than a 32-bit signed integer can hold. The closing dot is
// allowed after a dotted date but not after a hyphenated one.
INSTANTIATE_TEST_SUITE_P(
    Rows, CuewrightBadFields,
    testing::Values(BadFieldsCase{"FourFields", {"86398", "2", "2006.02.14."}},
                    BadFieldsCase{"OnlyThePath", {}},
                    // an empty argument is an empty field and shifts the rest
                    BadFieldsCase{"EmptyFieldShifts", {"", "86398", "2", "2006.02.14.", "R1"}},
                    BadFieldsCase{"StartNotANumber", {"8h", "2", "2006.02.14.", "R1"}},
                    BadFieldsCase{"DurationNotANumber", {"86398", "two", "2006.02.14.", "R1"}},
                    BadFieldsCase{"DurationTooLarge", {"86398", "2147483648", "2006.02.14.", "R1"}},
                    BadFieldsCase{"SlashDate", {"86398", "2", "2006/02/14", "R1"}},
                    BadFieldsCase{"DayFirstDate", {"86398", "2", "14.02.2006", "R1"}},
                    BadFieldsCase{"ShortMonth", {"86398", "2", "2006.2.14", "R1"}},
                    BadFieldsCase{"NoSuchDay", {"86398", "2", "2006.02.30", "R1"}},
                    BadFieldsCase{"MixedSeparators", {"86398", "2", "2006.02-14", "R1"}},
                    BadFieldsCase{"HyphenDateWithDot", {"86398", "2", "2006-02-14.", "R1"}},
                    BadFieldsCase{"EmptyDate", {"86398", "2", "", "R1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "a.b" has three characters. This is checked before the start marker is made, so unlike a bad
// field it leaves no trace in the folder.
TEST(Cuewright, MediaPathShorterThanFourCharactersCreatesNoMarker) {
    TempDir dir;
    EXPECT_EQ(cuewright({"a.b", "0", "1", "2006.02.14.", "R1"}, dir.path()).exitStatus,
              olvo::cuewright::MediaPathTooShort);
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

TEST(Cuewright, MissingFolderEndsBeforeWritingAnything) {
    TempDir dir;
    const auto run = cuewright({(dir / "nope" / "rec.wmv").string(), "0", "1", "2006.02.14.", "R1"});
    EXPECT_EQ(run.exitStatus, olvo::cuewright::StartMarkerFailed);
    EXPECT_TRUE(listFolder(dir.path()).empty());
}

// A directory already holding the name makes creating the file fail, whatever rights the test runs
// with. The exit status stays 0, so the status alone does not tell that a subtitle was written.
TEST(Cuewright, SubtitleWriteFailureStillMakesTheStopMarker) {
    Folder f;
    fs::create_directory(f.dir / "rec.sub");  // the subtitle file cannot be created
    EXPECT_EQ(cuewright({f.media, "0", "5", "2006.02.14.", "R1"}).exitStatus, 0);
    EXPECT_EQ(f.files(), (Files{"rec.stopsub", "rec.sub", "rec.wmv"}));
    // The listing gives names only; this tells the directory from a subtitle file that replaced
    // it.
    EXPECT_TRUE(fs::is_directory(f.dir / "rec.sub"));
}

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

// Calls the parser directly, without a process. Both ends of the 32-bit range are accepted and
// 2147483648, one past the top, is not. A plus sign is allowed but a leading space is not, and the
// twenty nines would overflow 64 bits too.
TEST(CuewrightFields, IntegerTable) {
    const IntegerCase cases[] = {{"0", 0},          {"86398", 86398},           {"-3", -3},
                                 {"+7", 7},         {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
                                 {"", std::nullopt}, {"-", std::nullopt},       {"1.5", std::nullopt},
                                 {"2147483648", std::nullopt}, {" 1", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(olvo::cuewright::parseIntegerField(c.text), c.value) << c.text;
}

// Daylight saving in Budapest, 2026 (29 March 02:00 CET -> 03:00 CEST,
// 25 October 03:00 CEST -> 02:00 CET), with the zone given to Cuewright
// through its environment.
namespace {

class CuewrightInBudapest : public testing::Test {
protected:
    void SetUp() override {
        // Copied into a string at once, because the pointer from getenv may no longer be valid
        // after setenv. An empty optional means TZ was not set, which TearDown restores by
        // unsetting it.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        ::setenv("TZ", "Europe/Budapest", 1);
    }
    void TearDown() override {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
    }
    std::optional<std::string> saved_;
};

// "T: hh:mm:ss" of cue k (from 1) of a subtitle file.
std::string clockOfCue(const std::string& cues, int k) {
    const std::string head = "\n" + std::to_string(k) + "\n";
    // A later cue's number follows the blank line that closes the cue before it, so "\n\n30\n" is
    // searched for cue 30. The first cue has nothing before it and starts at 0.
    std::size_t at = k == 1 ? 0 : cues.find("\n" + head);
    if (at == std::string::npos) return {};
    at = cues.find("T: ", at);
    // Eleven characters are "T: " and the eight of hh:mm:ss.
    return cues.substr(at, 11);
}

}  // namespace

TEST_F(CuewrightInBudapest, FiveFieldsStepThroughTheChange) {
    Folder f;
    // 01:59:31 on the spring day, for a minute
    ASSERT_EQ(cuewright({f.media, "7171", "60", "2026.03.29.", "R1"}).exitStatus, 0);
    EXPECT_EQ(f.files(), (Files{"rec.stopsub", "rec.sub", "rec.wmv"}));
    const std::string cues = readFileBytes(f.dir / "rec.sub");
    // Cue k shows the start plus k - 1 seconds. Cue 29 is 01:59:31 + 28 s = 01:59:59; one second
    // later the clock jumps to 03:00:00, and cue 61, a full minute after the start, reads
    // 03:00:31.
    EXPECT_EQ(clockOfCue(cues, 1), "T: 01:59:31");
    EXPECT_EQ(clockOfCue(cues, 29), "T: 01:59:59");
    EXPECT_EQ(clockOfCue(cues, 30), "T: 03:00:00");
    EXPECT_EQ(clockOfCue(cues, 61), "T: 03:00:31");
}

// The same local text names either pass of the repeated hour; the moment
// tells them apart, and the five fields alone mean the first one.
TEST_F(CuewrightInBudapest, StartMomentChoosesThePassOfTheRepeatedHour) {
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        const char* thirtieth;
    };
    constexpr long long kFirstPass = 1792889971;  // 2026-10-25 00:59:31 UTC, 02:59:31 CEST
    // 10771 s is 02:59:31, and the thirtieth cue is 29 seconds later. In the first pass the clock
    // then falls back to 02:00:00; in the second, 3600 s later, it goes on to 03:00:00. The last
    // row shows that the option is found among arguments that are ignored.
    const Case cases[] = {
        {"five fields", {}, "T: 02:00:00"},
        {"first pass", {"--start-utc=" + std::to_string(kFirstPass)}, "T: 02:00:00"},
        {"second pass", {"--start-utc=" + std::to_string(kFirstPass + 3600)}, "T: 03:00:00"},
        {"other arguments ignored", {"extra", "--start-utc=" + std::to_string(kFirstPass + 3600), "more"}, "T: 03:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folder f;
        std::vector<std::string> args{f.media, "10771", "30", "2026.10.25.", "R1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = cuewright(args);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out + run.err, "");
        EXPECT_EQ(f.files(), (Files{"rec.stopsub", "rec.sub", "rec.wmv"}));
        const std::string cues = readFileBytes(f.dir / "rec.sub");
        // The same in each row, since both passes begin with the same local time; only the
        // thirtieth cue tells them apart.
        EXPECT_EQ(clockOfCue(cues, 1), "T: 02:59:31");
        EXPECT_EQ(clockOfCue(cues, 30), c.thirtieth);
        // Thirty seconds give exactly 31 cues even when the clock goes back an hour: the length
        // counts elapsed seconds, not the difference between clock times.
        EXPECT_NE(cues.find("\n31\n"), std::string::npos);
        EXPECT_EQ(cues.find("\n32\n"), std::string::npos);
    }
}

// A moment that cannot be read is a bad field: the start marker stays, as
// for any other field Cuewright cannot read.
TEST_F(CuewrightInBudapest, UnreadableStartMomentIsABadField) {
    // In turn: no digits, a letter after digits, a fraction, and a number beyond the signed 64-bit
    // range. The other five fields are valid, so the option alone causes the failure.
    for (const char* option : {"--start-utc=", "--start-utc=12a", "--start-utc=1.5", "--start-utc=9999999999999999999"}) {
        SCOPED_TRACE(option);
        Folder f;
        const auto run = cuewright({f.media, "10771", "30", "2026.10.25.", "R1", option});
        EXPECT_EQ(run.exitStatus, olvo::cuewright::BadFields);
        EXPECT_EQ(f.files(), (Files{"rec.startsub", "rec.wmv"}));
    }
}

TEST(Cuewright, HelpNamesTheStartMoment) {
    const auto run = cuewright({"--help"});
    EXPECT_NE(run.out.find("--start-utc=EPOCH"), std::string::npos);
}
