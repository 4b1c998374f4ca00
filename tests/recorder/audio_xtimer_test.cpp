// The periodic timer: its table of system timers, re-entry and failing ticks
// against scripted system timers, and real ticks from the event loop.

#include "recorder/window/xtimer.h"
#include "tests/recorder/recorder_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace {

// System timers that the test fires by hand.
class ScriptedTimers final : public SystemTimers {
public:
    // Registers itself on construction, so the timers made during a test ask this object for their
    // ids; the destructor takes the pointer back before it could dangle.
    ScriptedTimers() { XTimerS::setSystemTimers(this); }
    ~ScriptedTimers() override { XTimerS::setSystemTimers(nullptr); }

    // Hands out ids from 100 upwards and returns 0 for failure. A failed request still counts in
    // made.
    std::uint32_t SetTimer(std::uint32_t ms) override {
        ++made;
        lastInterval = ms;
        if (exhausted) return 0;
        running.insert(nextId);
        return nextId++;
    }
    // Every request is kept in killed, even for an id that was never handed out; erasing such an
    // id from running does nothing.
    void KillTimer(std::uint32_t id) override {
        killed.push_back(id);
        running.erase(id);
    }
    // Calls the timer procedure directly without looking at running, so a test can also deliver a
    // tick for a dead or unknown timer.
    void fire(std::uint32_t id) { XTimerS::TimerProc(0, 0x113, id, 0); }

    std::uint32_t nextId = 100;
    int made = 0;
    std::uint32_t lastInterval = 0;
    bool exhausted = false;
    std::set<std::uint32_t> running;
    std::vector<std::uint32_t> killed;
};

class XtimerTest : public ::testing::Test {
protected:
    // The table is static and would carry over between tests. The member timers exists before this
    // body runs and after the destructor's body ends, so both resets work against the scripted
    // timers.
    XtimerTest() { XTimerS::reset(); }
    ~XtimerTest() override { XTimerS::reset(); }
    ScriptedTimers timers;

    // The timer's system timer: the one table entry that holds it.
    static std::uint32_t idOf(const std::shared_ptr<Xtimer>& t) {
        for (const auto& e : XTimerS::timerTable())
            if (e.timer == t) return e.id;
        // 0 can mean "not in the table" because SetTimer returns 0 only when it fails.
        return 0;
    }
};

TEST_F(XtimerTest, EnablingWithoutIntervalStartsNothingUntilAnIntervalIsWritten) {
    auto t = Xtimer::create();
    t->setEnabled(true);
    EXPECT_EQ(timers.made, 0);
    t->setInterval(10);
    EXPECT_EQ(timers.made, 1);
    EXPECT_EQ(timers.lastInterval, 10u);
    EXPECT_NE(idOf(t), 0u);
}

TEST_F(XtimerTest, WritingTheSameValueAgainChangesNothing) {
    auto t = Xtimer::create();
    t->setInterval(10);
    t->setEnabled(true);
    std::uint32_t id = idOf(t);
    // Writing an equal value must not restart the system timer, as that would begin its interval
    // anew: made stays at 1 and the id is unchanged.
    t->setEnabled(true);
    t->setInterval(10);
    EXPECT_EQ(timers.made, 1);
    EXPECT_TRUE(timers.killed.empty());
    EXPECT_EQ(idOf(t), id);
    // A new interval restarts the system timer.
    t->setInterval(20);
    EXPECT_EQ(timers.made, 2);
    EXPECT_EQ(timers.killed, std::vector<std::uint32_t>{id});
    EXPECT_EQ(timers.lastInterval, 20u);
}

TEST_F(XtimerTest, ManyTimersRunSideBySideAndAStoppedOneIsLetGo) {
    std::vector<std::shared_ptr<Xtimer>> all;
    std::vector<int> ticks(6);
    for (int i = 0; i < 6; ++i) {
        all.push_back(Xtimer::create());
        // The index is captured by value and the counters by reference; ticks has its full size
        // beforehand, so its elements do not move.
        all.back()->Timer = [&ticks, i] { ++ticks[i]; };
        all.back()->setInterval(10);
        all.back()->setEnabled(true);
    }
    for (const auto& t : all) timers.fire(idOf(t));
    EXPECT_EQ(ticks, std::vector<int>(6, 1));

    std::weak_ptr<Xtimer> stopped = all[2];
    all[2]->setEnabled(false);
    // Drops the test's own reference. The weak pointer then expires only if the table has let go
    // as well.
    all[2].reset();
    EXPECT_TRUE(stopped.expired()) << "the table lets go of a stopped timer";
    // Created after an entry in the middle of the table was given up, so its tick must be found
    // whatever place it gets.
    auto late = Xtimer::create();
    int lateTicks = 0;
    late->Timer = [&] { ++lateTicks; };
    late->setInterval(10);
    late->setEnabled(true);
    timers.fire(idOf(late));
    EXPECT_EQ(lateTicks, 1);
}

TEST_F(XtimerTest, EachTickRaisesTheEventOfItsOwnTimer) {
    auto a = Xtimer::create(), b = Xtimer::create();
    int ticksA = 0, ticksB = 0;
    a->Timer = [&] { ++ticksA; };
    b->Timer = [&] { ++ticksB; };
    for (auto& t : {a, b}) {
        t->setInterval(10);
        t->setEnabled(true);
    }
    // Fired against the order of creation and in unequal numbers, 2 and 1, so that swapped
    // handlers would show.
    timers.fire(idOf(b));
    timers.fire(idOf(b));
    timers.fire(idOf(a));
    EXPECT_EQ(ticksA, 1);
    EXPECT_EQ(ticksB, 2);
}

TEST_F(XtimerTest, ATickArrivingWhileTheLastOneRunsIsDropped) {
    auto t = Xtimer::create();
    int ticks = 0;
    t->setInterval(10);
    t->setEnabled(true);
    const std::uint32_t id = idOf(t);
    t->Timer = [&] {
        ++ticks;
        // The condition limits the nesting to one level: if the inner tick were not dropped, the
        // count would be 2 instead of an endless recursion.
        if (ticks == 1) timers.fire(id);  // messages processed inside the handler
    };
    timers.fire(id);
    EXPECT_EQ(ticks, 1);
    timers.fire(id);
    EXPECT_EQ(ticks, 2) << "the busy flag is cleared after the tick";
}

TEST_F(XtimerTest, AFailingTickStopsItsTimerUntilItIsEnabledAgain) {
    auto t = Xtimer::create();
    int ticks = 0;
    t->Timer = [&] {
        ++ticks;
        throw std::runtime_error("handler failed");
    };
    t->setInterval(10);
    t->setEnabled(true);
    const std::uint32_t id = idOf(t);
    // The handler's exception must not come out of the timer procedure; a tick that let it through
    // would fail the test here.
    timers.fire(id);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(timers.running.count(id), 0u) << "the system timer is destroyed";
    EXPECT_EQ(idOf(t), 0u) << "the table entry is free";
    EXPECT_TRUE(t->Enabled());
    timers.fire(id);  // a stray tick of the dead timer
    EXPECT_EQ(ticks, 1);
    // Enabled() is still true after the failure, and writing the same value again changes nothing,
    // so the timer has to be switched off before it can be started again.
    t->setEnabled(false);
    t->Timer = [&] { ++ticks; };
    t->setEnabled(true);
    timers.fire(idOf(t));
    EXPECT_EQ(ticks, 2);
}

TEST_F(XtimerTest, AHandlerThatDisablesItsOwnTimerEndsCleanly) {
    auto t = Xtimer::create();
    std::weak_ptr<Xtimer> watch = t;
    t->setInterval(10);
    t->setEnabled(true);
    const std::uint32_t id = idOf(t);
    Xtimer* raw = t.get();
    // A raw pointer, because a shared one stored in the timer's own handler would keep the timer
    // alive for good. Disabling gives up the table's reference while this handler is still
    // running, so the timer has to survive until the handler returns.
    t->Timer = [raw] { raw->setEnabled(false); };
    t.reset();  // only the table holds it now
    timers.fire(id);
    EXPECT_TRUE(watch.expired()) << "released once its tick was over";
    EXPECT_EQ(timers.running.count(id), 0u);
}

TEST_F(XtimerTest, ATickOfAnUnknownTimerDestroysThatTimer) {
    timers.fire(4711);
    EXPECT_EQ(timers.killed, std::vector<std::uint32_t>{4711});
}

TEST_F(XtimerTest, NoSystemTimerRaisesTheGermanErrorToTheWriter) {
    timers.exhausted = true;
    auto t = Xtimer::create();
    // Raises nothing yet, since the timer is not enabled; the system timer is first asked for in
    // setEnabled, and there the error reaches the caller.
    t->setInterval(10);
    try {
        t->setEnabled(true);
        FAIL() << "no error raised";
    } catch (const XtimerError& e) {
        EXPECT_EQ(e.number(), XtimerError::noTimers);
        EXPECT_STREQ(e.what(), "Keine Zeitgeber verfügbar.");
    }
    // The property keeps the written value although no timer runs and no table entry is left
    // behind.
    EXPECT_TRUE(t->Enabled());
    EXPECT_EQ(XTimerS::timerCount(), 0);
}

TEST(XtimerEventLoop, ARealTimerTicksOnTheWindowThread) {
    olvo::test::testApplication();
    // No scripted timers are installed here, so the ticks come from the event loop.
    XTimerS::reset();
    auto t = Xtimer::create();
    int ticks = 0;
    const Qt::HANDLE uiThread = QThread::currentThreadId();
    bool elsewhere = false;
    t->Timer = [&] {
        ++ticks;
        elsewhere |= QThread::currentThreadId() != uiThread;
    };
    t->setInterval(10);
    t->setEnabled(true);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t->setEnabled(false);
    const int atStop = ticks;
    clock.restart();
    while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // 500 ms at 10 ms would give about 50 ticks. The low bound leaves room for a busy machine, the
    // upper one catches a timer that runs faster than asked.
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 60);
    EXPECT_EQ(ticks, atStop) << "no tick after disabling";
    EXPECT_FALSE(elsewhere);
    XTimerS::reset();
}

}  // namespace
