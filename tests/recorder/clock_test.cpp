// The clock and watchdog tick: levels, clock and date, the status table, the
// daily pre-start call, the log size rule, and a missing encoder.
#include "recorder/window/level_meter_panel.h"
#include "recorder/core/station_driver.h"
#include "tests/recorder/start_stop_test_support.h"
#include "tests/support/case_names.h"

#include "recorder/core/time_text.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>

#include <cstdlib>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using encoder::RunState;
using platform::MessageIcon;

namespace {

// Calls the window's clock tick by hand and checks its effect on the sliders, labels, status
// picture, log and program ending. A test sets the scripted clock, mixer or encoder state, calls
// clockTick and reads the window, so nothing has to wait for real seconds. The constructor checks
// that a control is selected in both lists, because a tick stops early without one. The last test
// stands apart: it needs no window and checks the time helpers through the autumn clock change,
// with the process's time zone switched meanwhile.
class ClockTest : public RecordingControlTest {
protected:
    ClockTest() {
        EXPECT_GE(form.soundCards().List2->currentRow(), 0);
        EXPECT_GE(form.soundCards().List3->currentRow(), 0);
    }
    void clockTick() { StationDriver(form.station()).clockTick(); }

    QImage shownPicture() const { return form.Image1->pixmap().toImage(); }
    QImage picture(int index) const {
        // Rendered at the label's own size, so the two images can be compared pixel by pixel.
        return form.statusPicture[static_cast<std::size_t>(index)].pixmap(form.Image1->size()).toImage();
    }
};

TEST_F(ClockTest, ClockAndDateAreTwentyFourHourTimeAndTheShortDate) {
    // The last case shows that the 999 ms are cut off and not rounded up to midnight.
    for (const auto& [time, shown] : {std::pair{QTime(7, 5, 9), "07:05:09"}, std::pair{QTime(17, 0, 0), "17:00:00"},
                                      std::pair{QTime(23, 59, 59, 999), "23:59:59"}}) {
        clock.set(QDateTime(QDate(2024, 3, 9), time));
        clockTick();
        EXPECT_EQ(form.lblTime->text(), shown);
        EXPECT_EQ(form.lblDate->text(), "2024.03.09.");
    }
}

// A list that has rows but no usable selection stops the tick; an empty list does not, as the next
// test shows.
TEST_F(ClockTest, WithoutASelectedControlTheRestOfTheTickIsSkipped) {
    struct Case {
        const char* what;
        std::function<void(Form1&)> spoil;
    } cases[] = {
        {"no input control", [](Form1& f) { f.soundCards().List2->setCurrentRow(-1); }},
        {"no destination control", [](Form1& f) { f.soundCards().List3->setCurrentRow(-1); }},
        {"input control beyond the table",
         [](Form1& f) {
             // Adds rows 1 to 21 after the existing row 0 and selects row 21, one past a table of
             // 21 controls numbered 0 to 20.
             for (int i = 1; i < 22; ++i) f.soundCards().List2->addItem(QString::number(i));
             f.soundCards().List2->setCurrentRow(21);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds the list for each case, as the last one leaves extra rows in it.
        form.soundCards().List2->clear();
        form.soundCards().List2->addItem(QStringLiteral("Volume"));
        form.soundCards().List2->setCurrentRow(0);
        form.soundCards().List3->setCurrentRow(0);
        c.spoil(form);
        // Marks that a full tick would overwrite; finding them unchanged proves that it stopped
        // before the labels.
        form.lblTime->setText(QStringLiteral("--"));
        form.Image1->setToolTip(QStringLiteral("--"));
        // 32001 characters are enough to set off the size rule in a complete tick, so an unchanged
        // length means the rule was not reached.
        StationDriver(form.station()).setLogWindowText(QString(32001, QChar('x')));
        StationDriver(form.station()).dropEncoder();  // would end the program if it were reached
        encodingLibrariesMissing = true;

        clockTick();

        EXPECT_EQ(form.lblTime->text(), "--");
        EXPECT_EQ(form.Image1->toolTip(), "--");
        EXPECT_EQ(form.station().logWindowLength(), 32001) << "the size rule did not run";
        EXPECT_EQ(programEnds, 0);
        // The libraries have to be back before touchEncoder, which makes the dropped encoder again
        // for the next case.
        encodingLibrariesMissing = false;
        StationDriver(form.station()).touchEncoder();
    }
}

TEST_F(ClockTest, ACardWithoutMixerControlsKeepsTheClockGoing) {
    at("14:05:09");
    for (QListWidget* list : {form.soundCards().List2, form.soundCards().List3}) {
        SCOPED_TRACE(list == form.soundCards().List2 ? "no input controls" : "no destination controls");
        // Clearing a list also drops its current row, and adding an item does not select it, so
        // both rows are chosen anew in each pass.
        form.soundCards().List2->setCurrentRow(0);
        form.soundCards().List3->setCurrentRow(0);
        list->clear();
        form.lblTime->clear();
        StationDriver(form.station()).setLogWindowText(QString(32001, QChar('x')));
        clockTick();
        EXPECT_EQ(form.lblTime->text(), "14:05:09");
        EXPECT_EQ(form.Image1->toolTip(), "Encoder inaktív");
        // The log holds the one line about its clearing in place of the 32001 characters.
        EXPECT_EQ(logLines(form).size(), 1) << "the size rule ran";
        form.soundCards().List2->addItem(QStringLiteral("Volume"));
        form.soundCards().List3->addItem(QStringLiteral("Select"));
    }
}

TEST_F(ClockTest, TheLevelSlidersFollowTheMixer) {
    // Levels changed outside the program show up at the next tick.
    SoundCardPanel& cards = form.soundCards();
    MixerScript& mixer = *audio.cards[0].mixer;
    // A row in List2 has the same index in sourceControls, whose dwControlID leads to the control
    // in the mixer script. List3 and destControls go together in the same way.
    ScriptedControl* level = mixer.find(cards.sourceControls[static_cast<std::size_t>(cards.List2->currentRow())].dwControlID);
    ScriptedControl* selector = mixer.find(cards.destControls[static_cast<std::size_t>(cards.List3->currentRow())].dwControlID);
    ASSERT_NE(level, nullptr);
    ASSERT_NE(selector, nullptr);
    // The selector starts at item 0, so the 1 expected later must come from the change.
    ASSERT_EQ(form.soundCards().Slider2->value(), 0);
    level->values = {12345};
    clockTick();
    EXPECT_EQ(form.soundCards().Slider1->value(), 12345);
    // One flag per item: the second flag is item 1, and that number is what Slider2 shows.
    selector->values = {0, 1};  // the other input chosen in the system's mixer
    clockTick();
    EXPECT_EQ(form.soundCards().Slider2->value(), 1);
    EXPECT_EQ(form.lblTime->text(), "09:00:00");
}

// The error comes before everything else, and a running encoder shows picture 4 with or without
// the monitor. The monitor matters for a stopped encoder: picture 3 when it is on, 0 when it is
// off.
struct StatusCase {
    const char* name;
    bool error;
    RunState state;
    bool monitorOn;
    int picture;
    const char* tip;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusTest : public ClockTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, PictureAndToolTipFollowTheTable) {
    const StatusCase& c = GetParam();
    StationDriver(form.station()).setRecordingInTrouble(c.error);
    encoder().state = c.state;
    if (c.monitorOn) StationDriver(form.station()).monitorTimer()->start();
    // Emptied first, so that the picture and the tip checked below come from this tick.
    form.Image1->clear();
    form.Image1->setToolTip(QString());
    clockTick();
    EXPECT_EQ(form.Image1->toolTip(), c.tip);
    EXPECT_EQ(shownPicture(), picture(c.picture));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusTest,
    ::testing::Values(StatusCase{"Inactive", false, RunState::Stopped, false, 0, "Encoder inaktív"},
                      StatusCase{"Waiting", false, RunState::Stopped, true, 3, "Nincs felvétel"},
                      StatusCase{"Recording", false, RunState::Running, true, 4, "Felvétel"},
                      StatusCase{"RecordingWithoutMonitor", false, RunState::Running, false, 4, "Felvétel"},
                      StatusCase{"ErrorWhileRecording", true, RunState::Running, true, 2, "Encoder hiba!"},
                      StatusCase{"ErrorWhileIdle", true, RunState::Stopped, false, 2, "Encoder hiba!"}),
    PrintedCaseName());

TEST_F(ClockTest, OtherRunStatesLeaveTheStatusAsItWas) {
    // Gives the status a known value first; the states that follow have no entry of their own in
    // the table and must not change it.
    encoder().state = RunState::Running;
    clockTick();
    ASSERT_EQ(form.Image1->toolTip(), "Felvétel");
    for (RunState other : {RunState::Starting, RunState::Paused, RunState::Stopping}) {
        encoder().state = other;
        clockTick();
        EXPECT_EQ(form.Image1->toolTip(), "Felvétel") << static_cast<int>(other);
        EXPECT_EQ(shownPicture(), picture(4));
    }
}

TEST_F(ClockTest, AnEncoderThatCannotBeMadeEndsTheProgramUnlessTheErrorIsUp) {
    StationDriver(form.station()).dropEncoder();
    encodingLibrariesMissing = true;
    // While the error is up a tick shows the error status without asking for the encoder, so its
    // absence goes unnoticed. Two ticks show that this holds beyond the first.
    StationDriver(form.station()).setRecordingInTrouble(true);
    clockTick();
    clockTick();
    EXPECT_EQ(programEnds, 0) << "the encoder is not touched while the error is up";
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form.Image1->toolTip(), "Encoder hiba!");

    // With the error gone the next tick tries to make the encoder, fails, shows the message and
    // asks once for the program to end.
    StationDriver(form.station()).setRecordingInTrouble(false);
    clockTick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Windows Media Encoder nincs telepítve! A program kilép.");
    EXPECT_EQ(dialogs.shown[0].title, "Teszt Rádió");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Critical);
    EXPECT_EQ(programEnds, 1);
}

TEST_F(ClockTest, AMissingEncoderObjectIsMadeOnFirstUse) {
    // Here the libraries are present, so the tick makes a new encoder, which is stopped and shows
    // as inactive.
    StationDriver(form.station()).dropEncoder();
    clockTick();
    ASSERT_NE(StationDriver(form.station()).encoder(), nullptr);
    EXPECT_EQ(programEnds, 0);
    EXPECT_EQ(form.Image1->toolTip(), "Encoder inaktív");
}

TEST_F(ClockTest, TheLogWindowIsClearedOverItsLimit) {
    StationDriver(form.station()).setLogWindowText(QString(32001, QChar('x')));
    clockTick();
    // Compared to the letter, with the log file's name and the length before clearing. The old
    // text is gone and this line is all that remains.
    EXPECT_EQ(logLines(form),
              QStringList{QStringLiteral("09:00:00: Log ablak, 32k méret korlát miatt törlődött. A tartlama mentve lett "
                                         "a(z)  ") +
                          StationDriver(form.station()).logFileName() + QStringLiteral(" fájlba. 32001 byte.")});
}

// The daily pre-start call is observed through what the start/stop command
// does with it: it arms the start (startArmed) and asks nothing.
struct PreStartCase {
    // The call is due when now is exactly three seconds before start on the same day: 00:00:03 is
    // called at 00:00:00. The distance does not wrap round midnight, so a start at 00:00:00 gets
    // no call at 23:59:57.
    const char* start;
    const char* now;
    bool called;
};
void PrintTo(const PreStartCase& c, std::ostream* os) { *os << "start " << c.start << " at " << c.now; }

class PreStartTest : public ClockTest, public ::testing::WithParamInterface<PreStartCase> {};

TEST_P(PreStartTest, CalledOnlyThreeSecondsBeforeTheDailyStart) {
    const PreStartCase& c = GetParam();
    // The schedule is armed at noon, far from the seconds under test.
    at("12:00:00");
    schedule(Mode::Daily, c.start, "01:00:00");
    click();
    ASSERT_FALSE(form.schedule().txtStartTime->isEnabled()) << "the start field is locked while armed";
    // Cleared after arming, so that a true value below can come from the tick alone.
    StationDriver(form.station()).setStartArmed(false);
    at(c.now);
    clockTick();
    EXPECT_EQ(StationDriver(form.station()).startArmed(), c.called);
    EXPECT_TRUE(dialogs.shown.empty());
    // The pre-start call leaves the schedule armed; it must not act as a press of Stop.
    EXPECT_EQ(caption(), "&Stop");
}

INSTANTIATE_TEST_SUITE_P(Seconds, PreStartTest,
                         ::testing::Values(PreStartCase{"08:00:00", "07:59:57", true}, PreStartCase{"08:00:00", "07:59:56", false},
                                           PreStartCase{"08:00:00", "07:59:58", false}, PreStartCase{"08:00:00", "08:00:00", false},
                                           PreStartCase{"00:00:03", "00:00:00", true}, PreStartCase{"00:00:00", "23:59:57", false},
                                           PreStartCase{"00:00:01", "23:59:58", false}, PreStartCase{"00:00:02", "23:59:59", false}),
                         PrintedCaseName());

TEST_F(ClockTest, NoPreStartCallOutsideAnArmedDailySchedule) {
    struct Case {
        const char* what;
        Mode mode;
        bool arm;
        bool error;
    } cases[] = {
        {"once mode", Mode::Once, true, false},
        {"not armed", Mode::Daily, false, false},
        {"error status up", Mode::Daily, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        at("12:00:00");
        schedule(c.mode, "08:00:00", "01:00:00");
        if (c.arm) click();
        StationDriver(form.station()).setStartArmed(false);
        StationDriver(form.station()).setRecordingInTrouble(c.error);
        // The one second at which an armed daily schedule starting at 08:00:00 would get its call,
        // so what holds it back is the case's own condition.
        at("07:59:57");
        clockTick();
        EXPECT_FALSE(StationDriver(form.station()).startArmed());
        EXPECT_EQ(StationDriver(form.station()).recordingInTrouble(), c.error);
        // Back to idle for the next case.
        at("12:00:00");
        // An answer stands ready in case stopping asks for one. The case that was not armed still
        // shows "&Start" and needs no click.
        dialogs.answers = {platform::DialogAnswer::Ok};
        if (caption() == "&Stop") click();
        ASSERT_EQ(caption(), "&Start");
    }
}

// Both timers together over a daily start: the clock's call at 07:59:57 asks
// nothing, and the monitor starts once, at 08:00:01.
TEST_F(ClockTest, ADailyStartRunsThroughTheClockAndTheMonitor) {
    at("07:59:50");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    QDateTime now(kMonday, QTime(7, 59, 50));
    // Plays 25 seconds in steps of 100 ms, from 07:59:50 to 08:00:14.9. The monitor runs every 300
    // ms and the clock every 1000 ms, so both the early call and the start fall inside.
    for (int ms = 0; ms < 25'000; ms += 100, now = now.addMSecs(100)) {
        clock.set(now);
        if (ms % 300 == 0) tick();
        if (ms % 1000 == 0) clockTick();
    }
    // The monitor runs at 11100, 11400 and 11700 ms, three times within the second 08:00:01, and
    // still starts the encoder once.
    EXPECT_EQ(startsMade(), 1u);
    const QStringList lines = logLines(form);
    EXPECT_EQ(count(lines, QStringLiteral("Encoder indítása - NAPI")), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("2024.01.15.-08:00:01: Encoder indítása - NAPI")));
    EXPECT_EQ(form.Image1->toolTip(), "Felvétel");
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace

// Budapest, 25 October 2026: 02:00:00 to 02:59:59 come twice, first in
// summer time (from 00:00:00 UTC), then in winter time (from 01:00:00 UTC).
// A local date and time read back alone names the second pass.
TEST(RepeatedAutumnHour, MomentsStayInThePassTheClockIsIn) {
    const char* savedZone = std::getenv("TZ");
    // Copied into a string, because setenv can invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = savedZone ? std::optional<std::string>(savedZone) : std::nullopt;
    ::setenv("TZ", "Europe/Budapest", 1);
    ::tzset();
    // Builds the moment from UTC, which is unambiguous; a local 02:30 could mean either pass.
    const auto at = [](qint64 utcSeconds, int ms = 0) { return QDateTime::fromMSecsSinceEpoch(utcSeconds * 1000 + ms); };
    constexpr qint64 kFirst0230 = 1792888200;  // 02:30:00 CEST
    // The same reading on the clock an hour later, at 01:30 UTC, now in winter time.
    constexpr qint64 kSecond0230 = kFirst0230 + 3600;
    const QDate day(2026, 10, 25);

    // The 750 ms are cut off, not rounded, and the result stays in its own pass. Rebuilding it
    // from local date and time would move the first pass to the second.
    EXPECT_EQ(wholeSecondOf(at(kFirst0230, 750)), at(kFirst0230));
    EXPECT_EQ(wholeSecondOf(at(kSecond0230, 750)), at(kSecond0230));

    struct Case {
        // now is the present moment and named the 02:30 expected for it: the latest one already
        // reached, or the first pass when neither has been.
        const char* name;
        qint64 now;
        qint64 named;
    };
    const Case cases[] = {
        {"first pass, five seconds later", kFirst0230 + 5, kFirst0230},
        {"second pass, five seconds later", kSecond0230 + 5, kSecond0230},
        {"between the passes", kFirst0230 + 1800, kFirst0230},
        {"not yet reached", kFirst0230 - 60, kFirst0230},
    };
    // The time of day goes in as seconds since midnight: 2 * 3600 + 30 * 60 = 9000. Between the
    // passes, at 02:00 winter time, the second 02:30 is still half an hour ahead, so the first is
    // named.
    for (const Case& c : cases)
        EXPECT_EQ(passOfClock(day, 2 * 3600 + 30 * 60, at(c.now)), at(c.named)) << c.name;
    // An ordinary day has one pass.
    EXPECT_EQ(passOfClock(QDate(2026, 10, 26), 9000, at(kFirst0230)), QDateTime(QDate(2026, 10, 26), QTime(2, 30)));

    // The time zone belongs to the whole process, so it is put back for later tests, or removed if
    // it was not set. The checks above are EXPECTs, and a failed one still gets here.
    if (saved) ::setenv("TZ", saved->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}
