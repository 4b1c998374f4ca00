// When a daily schedule records, on chosen moments: the slot the clock is
// in, the start window, and the rest of a slot after a restart or a failure;
// and when continuous logging records: its first file and its retries.

#include "recorder/core/continuous_planner.h"
#include "recorder/core/daily_planner.h"

#include <gtest/gtest.h>

namespace olvo::recorder {
namespace {

// Every moment in these tests is this date plus a time of day, so nothing depends on the machine's
// clock.
const QDate kDay(2024, 1, 15);
// The text must be in full HH:mm:ss form, as fromString gives an invalid time for anything else. A
// slot past midnight needs daysLater = 1.
QDateTime at(const char* time, int daysLater = 0) {
    return QDateTime(kDay.addDays(daysLater), QTime::fromString(QString::fromUtf8(time), QStringLiteral("HH:mm:ss")));
}
Schedule daily(const char* start, const char* length) {
    return Schedule{QString::fromUtf8(start), {}, QString::fromUtf8(length), StartMode::Daily};
}

// The planner gets the moment as an argument. At 00:30 the slot found must carry the start of the
// day before, not of the day the clock shows.
TEST(DailyPlannerTest, TheSlotIsTodaysOrYesterdaysPastMidnightAndNoneOutside) {
    const Schedule night = daily("23:00:00", "02:00:00");
    // An empty start means that no slot is expected at that moment.
    struct Case { QDateTime now; std::optional<QDateTime> start; };
    const Case cases[] = {
        {at("23:30:00"), at("23:00:00")},
        {at("00:30:00", 1), at("23:00:00")},  // the slot begun the day before
        {at("01:00:00", 1), std::nullopt},    // its end is not in it
        {at("22:59:59"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto slot = DailyPlanner::slotAt(night, c.now);
        // ASSERT leaves the test when only one side holds a value, so c.start can be dereferenced
        // below whenever slot is set.
        ASSERT_EQ(slot.has_value(), c.start.has_value()) << c.now.toString().toStdString();
        if (slot) {
            EXPECT_EQ(slot->start, *c.start);
        }
    }
    EXPECT_FALSE(DailyPlanner::slotAt(daily("08:00:00", "00:00:00"), at("08:00:00"))) << "no length, no slot";
}

// The window runs from 08:00:01 to 08:00:10, both included. Asking does not use the start up:
// startDue stays true until startedFor marks the slot as taken.
TEST(DailyPlannerTest, TheStartFallsInTheTenSecondsAfterItsTimeOnceADay) {
    const Schedule morning = daily("08:00:00", "01:00:00");
    DailyPlanner planner;
    planner.armed(at("07:00:00"));
    EXPECT_FALSE(planner.startDue(morning, at("08:00:00"))) << "the monitor starts it after its second";
    EXPECT_TRUE(planner.startDue(morning, at("08:00:01")));
    EXPECT_TRUE(planner.startDue(morning, at("08:00:10")));
    EXPECT_FALSE(planner.startDue(morning, at("08:00:11")));
    planner.startedFor(*DailyPlanner::slotAt(morning, at("08:00:01")));
    EXPECT_FALSE(planner.startDue(morning, at("08:00:05"))) << "a short recording does not start again over its file";
    EXPECT_TRUE(planner.startDue(morning, at("08:00:05", 1))) << "tomorrow's slot";

    DailyPlanner restarted;
    // Armed three seconds past the start, so startDue refuses even inside its window, while
    // restDue agrees at once because no failure has set a wait.
    restarted.armed(at("08:00:03"));
    EXPECT_FALSE(restarted.startDue(morning, at("08:00:05"))) << "armed inside the slot: its rest is recorded instead";
    EXPECT_TRUE(restarted.restDue(*DailyPlanner::slotAt(morning, at("08:00:05")), at("08:00:05"), false));
}

TEST(DailyPlannerTest, TheRestOfAFailedSlotWaitsForTheRetryAndADoneSlotIsDone) {
    const Schedule morning = daily("08:00:00", "01:00:00");
    const DailySlot slot = *DailyPlanner::slotAt(morning, at("08:00:01"));
    DailyPlanner planner;
    planner.armed(at("07:00:00"));
    planner.startedFor(slot);
    // The first wait is ten seconds, counted from the moment passed in: a failure at 08:10:00
    // makes the rest due at 08:10:10.
    EXPECT_TRUE(planner.recordingEnded(true, morning, at("08:10:00"))) << "a failure: the rest after a wait";
    EXPECT_FALSE(planner.restDue(slot, at("08:10:09"), false));
    EXPECT_TRUE(planner.restDue(slot, at("08:10:09"), true)) << "space came back: at once";
    EXPECT_TRUE(planner.restDue(slot, at("08:10:10"), false));
    // The second wait is twenty seconds, again from the given moment: 08:10:10 gives 08:10:30.
    planner.retryLater(at("08:10:10"));
    EXPECT_FALSE(planner.restDue(slot, at("08:10:29"), false)) << "the wait doubles";
    EXPECT_TRUE(planner.restDue(slot, at("08:10:30"), false));
    // The wait ended long ago here; the slot ends at 09:00:00, so the single second left is what
    // refuses it.
    EXPECT_FALSE(planner.restDue(slot, at("08:59:59"), false)) << "less than two seconds of the slot left";

    EXPECT_FALSE(planner.recordingEnded(false, morning, at("08:59:59"))) << "recorded to its end";
    // Half an hour of the slot would be left and the last argument lifts any wait, so only the
    // done mark can make this false.
    EXPECT_FALSE(planner.restDue(slot, at("08:30:00"), true)) << "a done slot is never recorded over";
}

TEST(ContinuousPlannerTest, TheFirstFileRunsFromItsSecondToTheNextBoundary) {
    // The milliseconds are dropped from the start. The next ten-minute boundary after 14:20:05 is
    // 14:30:00, which leaves 595 seconds.
    const auto first = ContinuousPlanner::firstFile(QDateTime(kDay, QTime(14, 20, 5, 700)), std::chrono::seconds(600));
    EXPECT_EQ(first.start, at("14:20:05"));
    EXPECT_EQ(first.length, 9 * 60 + 55);
    EXPECT_EQ(ContinuousPlanner::firstFile(at("14:30:00"), std::chrono::seconds(600)).length, 600)
        << "a start on a boundary runs a whole period";
}

TEST(ContinuousPlannerTest, AFailedRecordingIsTriedAgainAtAGrowingPaceUntilAFileIsCompleted) {
    ContinuousPlanner plan;
    plan.armed();
    plan.failed(at("10:00:00"));
    EXPECT_FALSE(plan.retryDue(at("10:00:09"), false));
    EXPECT_TRUE(plan.retryDue(at("10:00:09"), true)) << "space came back: at once";
    EXPECT_TRUE(plan.retryDue(at("10:00:10"), false));
    plan.failed(at("10:00:10"));
    EXPECT_FALSE(plan.retryDue(at("10:00:29"), false)) << "twice as long";
    // Enough failures in a row to reach the ceiling. The last one is at 10:00:30, so the longest
    // wait of 300 seconds ends at 10:05:30.
    for (int i = 0; i < 10; ++i) plan.failed(at("10:00:30"));
    EXPECT_FALSE(plan.retryDue(at("10:05:29"), false));
    EXPECT_TRUE(plan.retryDue(at("10:05:30"), false)) << "five minutes at the most";
    plan.fileCompleted();
    // Without the reset by fileCompleted this failure would wait the full five minutes, until
    // 11:05:00, and not ten seconds.
    plan.failed(at("11:00:00"));
    EXPECT_TRUE(plan.retryDue(at("11:00:10"), false)) << "a completed file starts the waits over";
}

}  // namespace
}  // namespace olvo::recorder
