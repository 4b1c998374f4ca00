// The schedule's rules without a window or a station: what each commit
// rewrites, in which order the fields change, and what a chosen mode asks.

#include "recorder/core/schedule.h"

#include <gtest/gtest.h>

namespace olvo::recorder {
namespace {

using Kind = ScheduleStep::Kind;

Schedule make(const char* start, const char* end, const char* length, StartMode mode = StartMode::Once) {
    return Schedule{QString::fromUtf8(start), QString::fromUtf8(end), QString::fromUtf8(length), mode};
}

// The steps as "S=08:00:00" (a field shown) and "S+" / "S-" (its commit accepted or not).
std::vector<std::string> stepsOf(const ScheduleEdit& edit) {
    std::vector<std::string> shown;
    for (const ScheduleStep& step : edit.steps) {
        const char name = step.field == ScheduleField::Start ? 'S' : step.field == ScheduleField::End ? 'E' : 'L';
        // The text is read only from a step that shows a field, and accepted only from a commit
        // step.
        shown.push_back(step.kind == Kind::Shown ? std::string(1, name) + "=" + step.text.toStdString()
                                                 : std::string(1, name) + (step.accepted ? "+" : "-"));
    }
    return shown;
}

struct CommitCase {
    const char* name;
    Schedule schedule;
    ScheduleField field;
    std::vector<std::string> steps;
    Schedule after;
};

class ScheduleCommitTest : public ::testing::TestWithParam<CommitCase> {};

TEST_P(ScheduleCommitTest, RewritesTheFieldAndMakesTheOthersAgreeInOrder) {
    const CommitCase& c = GetParam();
    // The commit rewrites the schedule it is given, so it works on a copy of the shared, constant
    // parameter.
    Schedule schedule = c.schedule;
    constexpr int kTenPast = 10 * 3600 + 10 * 60;  // 10:10:00, for now mode
    // Only the length's commit is given the time of day, as in now mode the end is counted from
    // it.
    const ScheduleEdit edit = c.field == ScheduleField::Start ? commitStart(schedule)
                              : c.field == ScheduleField::End ? commitEnd(schedule)
                                                              : commitDuration(schedule, kTenPast);
    EXPECT_EQ(stepsOf(edit), c.steps);
    EXPECT_EQ(schedule, c.after);
    // A refused commit has a last step ending in "-", so the expected answer is taken from the
    // steps: "E-" is a refusal, "S+" is not. A shown time such as "L=02:30:00" ends in a digit.
    const bool rejected = !c.steps.empty() && c.steps.back().back() == '-';
    EXPECT_EQ(edit.accepted, !rejected);
}

// An end before the start falls on the next day: 01:30 + 24:00 - 23:00 is 02:30. "300" is 3
// minutes and 0 seconds, not 300 seconds. In now mode the length first gives 09:00 + 1:00 = 10:00
// and then, from the present 10:10, 11:10. A refused end is reset to midnight and leaves the
// length alone.
INSTANTIATE_TEST_SUITE_P(
    Commits, ScheduleCommitTest,
    ::testing::Values(
        CommitCase{"StartTypedShort", make("8:5", "00:00:00", "00:00:00"), ScheduleField::Start,
                   {"S=08:05:00", "S+"}, make("08:05:00", "00:00:00", "00:00:00")},
        CommitCase{"StartNoTimeIsMidnight", make("abc", "", ""), ScheduleField::Start,
                   {"S=00:00:00", "S+"}, make("00:00:00", "", "")},
        CommitCase{"StartOutOfRangeIsReset", make("25:00:00", "", ""), ScheduleField::Start,
                   {"S=00:00:00", "S+"}, make("00:00:00", "", "")},
        CommitCase{"EndGivesTheLengthPastMidnight", make("23:00:00", "1:30", "00:00:00"), ScheduleField::End,
                   {"E=01:30:00", "L=02:30:00", "E+", "L=02:30:00"}, make("23:00:00", "01:30:00", "02:30:00")},
        CommitCase{"EndInNowModeKeepsTheLength", make("09:00:00", "11:00:00", "0:45", StartMode::Now),
                   ScheduleField::End, {"E=11:00:00", "E+", "L=00:45:00"},
                   make("09:00:00", "11:00:00", "00:45:00", StartMode::Now)},
        CommitCase{"EndNoTimeIsReset", make("09:00:00", "x", "00:10:00"), ScheduleField::End,
                   {"E=x", "E=00:00:00", "E-"}, make("09:00:00", "00:00:00", "00:10:00")},
        CommitCase{"LengthGivesTheEnd", make("22:00:00", "00:00:00", "300"), ScheduleField::Duration,
                   {"L=00:03:00", "E=22:03:00", "L+"}, make("22:00:00", "22:03:00", "00:03:00")},
        CommitCase{"LengthInNowModeEndsFromNow", make("09:00:00", "00:00:00", "1:00", StartMode::Now),
                   ScheduleField::Duration, {"L=01:00:00", "E=10:00:00", "E=11:10:00", "L+"},
                   make("09:00:00", "11:10:00", "01:00:00", StartMode::Now)},
        CommitCase{"LengthNoTimeIsReset", make("09:00:00", "00:00:00", "later"), ScheduleField::Duration,
                   {"L=later", "L=00:00:00", "L-"}, make("09:00:00", "00:00:00", "00:00:00")}),
    [](const ::testing::TestParamInfo<CommitCase>& info) { return std::string(info.param.name); });

TEST(ScheduleModeTest, EachModeAsksWhatItNeedsOfTheFields) {
    constexpr int kNine = 9 * 3600;
    // This end does not agree with the start and the length, which would give 08:30, and daily
    // mode must leave even that alone.
    Schedule daily = make("08:00:00", "07:00:00", "00:30:00", StartMode::Daily);
    EXPECT_TRUE(agreeWithMode(daily, kNine).steps.empty()) << "daily leaves the fields as they are";
    EXPECT_EQ(daily.end, "07:00:00");

    Schedule now = make("08:00:00", "07:00:00", "00:30:00", StartMode::Now);
    // The end is shown twice: first from the start, 08:00 + 0:30, then from the present time,
    // 09:00 + 0:30, which is the one that stays.
    EXPECT_EQ(stepsOf(agreeWithMode(now, kNine)), (std::vector<std::string>{"L=00:30:00", "E=08:30:00", "E=09:30:00", "L+"}));

    Schedule once = make("08:00:00", "07:00:00", "00:30:00", StartMode::Once);
    // Once mode commits the length and then the end. The first three steps give 08:30 as the end;
    // the other four work the length out again from that end, so the fields agree whichever is
    // taken as given.
    EXPECT_EQ(stepsOf(agreeWithMode(once, kNine)),
              (std::vector<std::string>{"L=00:30:00", "E=08:30:00", "L+", "E=08:30:00", "L=00:30:00", "E+", "L=00:30:00"}));
    EXPECT_EQ(once, make("08:00:00", "08:30:00", "00:30:00", StartMode::Once));
}

TEST(ScheduleModeTest, NoLengthIsAMissingLength) {
    // A zero length and an empty one both count as missing; a single second is already a length.
    EXPECT_TRUE(make("08:00:00", "08:00:00", "00:00:00").lengthMissing());
    EXPECT_TRUE(make("08:00:00", "08:00:00", "").lengthMissing());
    EXPECT_FALSE(make("08:00:00", "08:00:01", "00:00:01").lengthMissing());
}

}  // namespace
}  // namespace olvo::recorder
