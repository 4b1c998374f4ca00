// The recording monitor: statistics, the scheduled starts of once and daily
// mode, the end of a recording in each mode, the wait report, and a missing
// encoder.
#include "recorder/core/texts.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/recorder/start_stop_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/event_counter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>

#include <tuple>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using olvo::recorder::texts::kWaitingForStart;
using encoder::RunState;
using platform::MessageIcon;

namespace {

using MonitorTest = RecordingControlTest;

// Drives the recording monitor by hand against a set clock and a scripted encoder. A test sets the
// time with at(), fills in the schedule and clicks Start, then changes the encoder's state, size
// or failure and calls tick(), after which the monitor's reaction is read from the window, the log
// and the number of starts. Nothing is noticed between ticks, so the time and the encoder's
// figures must be set before the tick that is to see them. The constant is the beginning of the
// log line for a finished recording, followed there by the file's path.
const QString kFinished = QStringLiteral("Kódolás befejezve. Fájl neve: ");

bool logHasWait(const Form1& form) { return form.station().logWindowText().contains(kWaitingForStart); }

// One row: what the encoder reports (bytes, milliseconds, bits per second) and what the window
// must then show.
struct StatisticsCase {
    std::int64_t size, milliseconds;
    std::int32_t bitrate;
    const char *shownSize, *shownDuration;
    int bar;
    const char* shownBitrate;
};

TEST_F(MonitorTest, StatisticsOfARunningRecording) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");  // bar maximum 18 000 tenths of a second
    click();
    // Kb and Kbps are thousands, not 1024s: 1,234,500 bytes are 1234.5, shown as 1234. Times are
    // cut, not rounded: 3,725,999 ms give 01:02:05, and 999 ms give 00:00:00 with the bar at 9
    // tenths. 90,000,000 ms are 25 hours, shown as 01:00:00.
    const StatisticsCase cases[] = {
        {1'234'500, 95'000, 64'500, "1234 Kb", "00:01:35", 950, "64 Kbps"},       // halves go to the even number
        {1'235'500, 3'725'999, 65'500, "1236 Kb", "01:02:05", 18000, "66 Kbps"},  // the bar stops at its maximum
        {499, 999, 499, "0 Kb", "00:00:00", 9, "0 Kbps"},
        {2'000'000'000, 90'000'000, 64'040, "2000000 Kb", "01:00:00", 18000, "64 Kbps"},  // hours modulo 24
    };
    for (const StatisticsCase& c : cases) {
        SCOPED_TRACE(c.shownSize);
        encoder().size = c.size;
        encoder().duration = c.milliseconds;
        encoder().audioBitrate = c.bitrate;
        tick();
        EXPECT_EQ(form.lblSize->text(), c.shownSize);
        EXPECT_EQ(form.lblDuration->text(), c.shownDuration);
        EXPECT_EQ(form.PrgBar1->value(), c.bar);
        EXPECT_EQ(form.lblBitrate->text(), c.shownBitrate);
        // The exact byte count is kept beside the rounded text; the check of the finished file
        // compares against it.
        EXPECT_EQ(StationDriver(form.station()).lastFileSize(), c.size);
    }
    // Once it has stopped the statistics stay as last shown.
    encoder().state = RunState::Stopped;
    // A size reported after the stop must reach neither the label nor the stored last size.
    encoder().size = 1;
    tick();
    EXPECT_EQ(form.lblSize->text(), "2000000 Kb");
    EXPECT_EQ(StationDriver(form.station()).lastFileSize(), 2'000'000'000);
}


// The figures change several times a second: their boxes keep the size the
// shown window gave them, so a new figure repaints its own box without the
// window being laid out again; a figure too wide for its box widens it.
TEST_F(MonitorTest, NewFiguresDoNotLayOutTheWindowAgainButAreShownWhole) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");
    // The window has to be shown and its events processed before measuring, otherwise the boxes do
    // not have their laid-out size yet.
    form.show();
    click();
    QCoreApplication::processEvents();
    const QSize sizeBox = form.lblSize->size();
    // Created only after the first layout has settled, so that the count covers nothing but what
    // the new figures cause.
    EventCounter layouts(QCoreApplication::instance(), QEvent::LayoutRequest);  // of every widget
    for (std::int64_t second = 1; second <= 3; ++second) {
        encoder().size = second * 123'456;
        encoder().duration = second * 1'000;
        encoder().audioBitrate = 60'000 + static_cast<std::int32_t>(second) * 1'000;
        tick();
        // Layout requests are posted events: without this call they would stay in the queue and
        // the counter would read 0 whatever happened.
        QCoreApplication::processEvents();
    }
    // The last round reported 3 x 123,456 = 370,368 bytes.
    EXPECT_EQ(form.lblSize->text(), "370 Kb");
    EXPECT_EQ(form.lblDuration->text(), "00:00:03");
    EXPECT_EQ(layouts.count, 0) << "a new figure laid the window out again";
    EXPECT_EQ(form.lblSize->size(), sizeBox);

    encoder().size = 99'000'000'000'000;  // far wider than the box was made for
    tick();
    QCoreApplication::processEvents();
    const QString wide = form.lblSize->text();
    EXPECT_EQ(wide, "99000000000 Kb");
    EXPECT_GE(form.lblSize->width(), form.lblSize->fontMetrics().horizontalAdvance(wide)) << "the figure is cut off";
    form.hide();
}

// The bar shows the share of the length recorded, however short the length.
TEST_F(MonitorTest, TheProgressBarShowsTheShareOfTheLengthRecorded) {
    // The share is the recorded time over the set length: 14.7 s of 15 s is 0.98, and 43,199.5 s
    // of 23:59:59 (86,399 s) is one half.
    struct Case {
        const char* length;
        std::int64_t milliseconds;
        double share;
    } cases[] = {
        {"00:00:15", 14'700, 0.98}, {"00:00:10", 5'000, 0.5}, {"00:00:12", 10'000, 10.0 / 12},
        {"00:00:01", 300, 0.3},     {"23:59:59", 43'199'500, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        at("14:05:09");
        schedule(Mode::Now, "08:00:00", c.length);
        click();
        encoder().duration = c.milliseconds;
        tick();
        // Value over maximum is compared, so the check does not depend on the unit the bar counts
        // in.
        EXPECT_NEAR(static_cast<double>(form.PrgBar1->value()) / form.PrgBar1->maximum(), c.share, 0.001);
        // Each recording is ended before the next case, because a click while one is running would
        // act as Stop.
        encoder().state = RunState::Stopped;
        tick();  // the end, back to "&Start"
    }
}

TEST_F(MonitorTest, OnceModeArmedAfterItsStartTimeWaitsForTheNextDay) {
    at("10:00:05");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    const QDate tuesday = kMonday.addDays(1);
    // The start time has already gone by five seconds when the schedule is armed. The times walk
    // through the rest of Monday, over midnight and up to the last second before Tuesday's start.
    const std::pair<const char*, QDate> waits[] = {
        {"10:00:05", kMonday}, {"15:00:00", kMonday}, {"23:59:59", kMonday}, {"00:00:00", tuesday}, {"09:59:59", tuesday},
    };
    for (const auto& [time, date] : waits) {
        at(time, date);
        tick();
        EXPECT_EQ(startsMade(), 0u) << time;
    }
    // Once mode starts in the very second of the start time; daily mode starts one second later at
    // the earliest.
    at("10:00:00", tuesday);
    tick();
    EXPECT_EQ(startsMade(), 1u);
}

// A finished file as found on disk, and whether its check must report trouble.
struct FileCheckCase {
    const char* name;
    bool present;
    std::size_t onDisk;  // bytes, the encoder last reported 100 000
    bool error;
};
// GoogleTest finds this function by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FileCheckCase& c, std::ostream* os) { *os << c.name; }

class OnceCompletionTest : public RecordingControlTest, public ::testing::WithParamInterface<FileCheckCase> {};

TEST_P(OnceCompletionTest, TheEndIsReportedTheWindowUnlockedAndTheFileChecked) {
    const FileCheckCase& c = GetParam();
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    at("10:00:00");
    tick();
    ASSERT_EQ(startsMade(), 1u);
    // This tick stores 100,000 as the last reported size, the figure the file on disk is measured
    // against at the end.
    encoder().size = 100'000;
    tick();
    ASSERT_EQ(StationDriver(form.station()).lastFileSize(), 100'000);
    const std::filesystem::path file = encoder().file().localFileName();
    if (c.present) writeFileBytes(file, std::string(c.onDisk, 'x'));
    // The flag is set to the opposite of the expected result, so the end of the recording must
    // really set it or clear it; an untouched flag fails in every case.
    StationDriver(form.station()).setRecordingInTrouble(!c.error);

    at("11:00:00");
    encoder().state = RunState::Stopped;
    tick();

    EXPECT_EQ(logLines(form).back(), QStringLiteral("11:00:00: ") + kFinished + QString::fromStdString(file.string()));
    EXPECT_EQ(caption(), "&Start");
    for (QWidget* control : scheduleControls(form)) EXPECT_TRUE(control->isEnabled());
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(StationDriver(form.station()).recordingInTrouble(), c.error);
    // Armed and monitored are separate states: after the end the start is armed again although the
    // monitor is off.
    EXPECT_TRUE(StationDriver(form.station()).startArmed());
    // The fields were committed again: 10:00:00 is now behind the clock.
    EXPECT_EQ(scheduleColour(form.schedule().txtStartTime), scheduleBlue);
    EXPECT_EQ(count(logLines(form), kFinished), 1);
}

// Against 100,000 reported bytes, 91,000 still pass and 90,000 do not, so a file with a tenth
// missing already counts as truncated. A larger file is no error, and a missing one is treated
// like an empty one.
INSTANTIATE_TEST_SUITE_P(Files, OnceCompletionTest,
                         ::testing::Values(FileCheckCase{"AsReported", true, 100'000, false},
                                           // The index and the last fraction of a second come after the last report.
                                           FileCheckCase{"Larger", true, 150'000, false},
                                           FileCheckCase{"SlightlySmaller", true, 91'000, false},
                                           FileCheckCase{"Truncated", true, 90'000, true},
                                           FileCheckCase{"Empty", true, 0, true},
                                           FileCheckCase{"Missing", false, 0, true}),
                         PrintedCaseName());

TEST_F(MonitorTest, TheWaitIsReportedOncePerWait) {
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    // Three ticks of the same wait must leave a single line, or the log would fill up until the
    // start time.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(logLines(form).back(), "09:00:00: Várakozás indításra.... ");
    EXPECT_EQ(count(logLines(form), QStringLiteral("Várakozás")), 1);
    EXPECT_TRUE(StationDriver(form.station()).startArmed());
    EXPECT_EQ(caption(), "&Stop");

    // Another line ends the wait's report; the next tick reports again.
    form.station().logEvent(QStringLiteral("Beállítások mentve."));
    // The first of these two ticks writes the line again and the second finds it in place, which
    // makes two in all.
    tick();
    tick();
    EXPECT_EQ(count(logLines(form), QStringLiteral("Várakozás")), 2);
}

TEST_F(MonitorTest, TheOnceWaitShowsTheWaitingPictureAsWindowIconWhileMinimised) {
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    // The cache key identifies an icon's content, so comparing keys shows whether the icon was
    // replaced.
    const qint64 normalIcon = form.windowIcon().cacheKey();
    tick();
    EXPECT_EQ(form.windowIcon().cacheKey(), normalIcon) << "not minimised: the icon stays";

    // The wait was already reported by the tick above. Another log line makes the next tick report
    // it afresh, this time with the window minimised.
    form.station().logEvent(QStringLiteral("Beállítások mentve."));
    form.setWindowState(Qt::WindowMinimized);
    tick();
    EXPECT_EQ(form.windowIcon().cacheKey(), form.statusPicture[3].cacheKey());
}

TEST_F(MonitorTest, NowModeEndReportsAndUnlocksAllButTheStartField) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:00:05");
    click();
    // Three seconds into a recording of five: a tick with the encoder still running changes
    // nothing on the button.
    at("14:05:12");
    tick();
    EXPECT_EQ(caption(), "&Stop");
    at("14:05:14");
    encoder().state = RunState::Stopped;
    tick();

    EXPECT_EQ(logLines(form).back(), QStringLiteral("14:05:14: ") + kFinished +
                                         QString::fromStdString(media("teszt-20240115-140509-000005-R64.wmv").string()));
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    // The start field stays locked because now mode does not use it; the recording was named by
    // the moment of the click, 14:05:09, and not by the 08:00:00 in the field.
    for (QWidget* control : scheduleControls(form))
        EXPECT_EQ(control->isEnabled(), control != form.schedule().txtStartTime) << control->toolTip().toStdString();
    EXPECT_EQ(count(logLines(form), QStringLiteral("Várakozás")), 0);
}

TEST_F(MonitorTest, NowModeWhoseStartFailsReportsTheEndAtTheNextTickAndDisarms) {
    // The scripted failures are used up one per start; with a single entry only the first start
    // fails.
    startFailures = {encoder::kCaptureDeviceUnusable};
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");
    click();
    ASSERT_EQ(startsMade(), 1u);
    EXPECT_EQ(dialogs.shown.size(), 1u) << "the sound card's message";
    EXPECT_TRUE(StationDriver(form.station()).monitorOn()) << "the start command enables the monitor anyway";
    EXPECT_EQ(caption(), "&Stop");

    // The monitor finds an encoder that is not running and handles it as the end of a recording:
    // the finished line is written, the button goes back and the monitor is switched off.
    tick();
    EXPECT_EQ(logLines(form).back(), QStringLiteral("14:05:09: ") + kFinished +
                                         QString::fromStdString(media("teszt-20240115-140509-003000-R64.wmv").string()));
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
}

// The daily start falls in the ten seconds after the start time, with no wrap
// at midnight.
struct DailyStartCase {
    // The start time, the moment of the only tick, whether that tick falls on the day after
    // arming, and whether it must start a recording.
    const char* start;
    const char* now;
    bool nextDay;
    bool starts;
};
void PrintTo(const DailyStartCase& c, std::ostream* os) {
    *os << "start " << c.start << " at " << c.now << (c.nextDay ? " next day" : "");
}

class DailyStartTest : public RecordingControlTest, public ::testing::WithParamInterface<DailyStartCase> {};

TEST_P(DailyStartTest, StartsOnlyOneToTenSecondsAfterTheStartTime) {
    const DailyStartCase& c = GetParam();
    // Noon lies outside the one-hour slots of all the start times used, so arming does not itself
    // begin the rest of a running slot. For the 08:00:00 cases the clock is then simply set back.
    at("12:00:00");
    schedule(Mode::Daily, c.start, "01:00:00");
    click();
    at(c.now, c.nextDay ? kMonday.addDays(1) : kMonday);
    tick();
    EXPECT_EQ(startsMade(), c.starts ? 1u : 0u);
    EXPECT_EQ(logLines(form).back().endsWith(QStringLiteral("Encoder indítása - NAPI")), c.starts);
    if (c.starts) {
        // The daily start line carries the date before the time, unlike the other lines, which
        // begin with the time alone.
        EXPECT_EQ(logLines(form).back(), olvo::recorder::dateText() + "-" + olvo::recorder::timeText() + ": Encoder indítása - NAPI");
    }
}

// The window runs from start + 1 s to start + 10 s: for 08:00:00 the seconds 08:00:01 and 08:00:10
// start, 08:00:00 and 08:00:11 do not. As it ends with the day, 23:59:55 leaves only 23:59:56 to
// 23:59:59.
INSTANTIATE_TEST_SUITE_P(
    Times, DailyStartTest,
    ::testing::Values(DailyStartCase{"08:00:00", "08:00:00", false, false}, DailyStartCase{"08:00:00", "08:00:01", false, true},
                      DailyStartCase{"08:00:00", "08:00:10", false, true}, DailyStartCase{"08:00:00", "08:00:11", false, false},
                      DailyStartCase{"08:00:00", "07:59:59", false, false},
                      DailyStartCase{"23:59:55", "23:59:55", false, false}, DailyStartCase{"23:59:55", "23:59:56", false, true},
                      DailyStartCase{"23:59:55", "23:59:59", false, true}, DailyStartCase{"23:59:55", "00:00:00", true, false},
                      DailyStartCase{"23:59:55", "00:00:05", true, false},
                      DailyStartCase{"23:59:59", "23:59:59", false, false}, DailyStartCase{"23:59:59", "00:00:00", true, false},
                      DailyStartCase{"23:59:59", "00:00:09", true, false}),
    PrintedCaseName());

TEST_F(MonitorTest, DailyRecordingEndsAndWaitsArmedForTheNextDay) {
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    at("08:00:01");
    tick();
    ASSERT_EQ(startsMade(), 1u);
    // Still inside the ten seconds of the start window, so only the running recording keeps this
    // tick from starting another.
    at("08:00:02");
    tick();
    EXPECT_EQ(startsMade(), 1u) << "no second start while recording";

    at("09:00:01");
    encoder().state = RunState::Stopped;
    tick();
    const QStringList lines = logLines(form);
    ASSERT_GE(lines.size(), 2);
    // One tick writes both lines, the finished file first and the new wait after it. The name
    // carries the scheduled 08:00:00, although the start came at 08:00:01.
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("09:00:01: ") + kFinished +
                                           QString::fromStdString(media("teszt-20240115-080000-010000-R64.wmv").string()));
    EXPECT_EQ(lines.back(), "09:00:01: Várakozás indításra.... ");
    EXPECT_TRUE(StationDriver(form.station()).startArmed());
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    // Daily mode remains armed between recordings, so the schedule stays locked, unlike after the
    // end in once or now mode.
    for (QWidget* control : scheduleControls(form)) EXPECT_FALSE(control->isEnabled());

    at("08:00:03", kMonday.addDays(1));
    tick();
    ASSERT_EQ(startsMade(), 2u);
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{media("teszt-20240116-080000-010000-R64.wmv").string()});
}

// A daily start that fails is said once (not at every tick of its window),
// tried again after 10, 20 and 40 s, and what gets going records the rest of
// the slot, named by its real start.
TEST_F(MonitorTest, DailyStartThatFailsIsSaidOnceAndTriedAgainAtASteadyPace) {
    startFailures = {encoder::kFail, encoder::kFail, encoder::kFail};
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    // The pause doubles after each failure: 08:00:01 + 10 s is 08:00:11, + 20 s is 08:00:31, + 40
    // s is 08:01:11. The ticks at 08:00:10 and 08:01:10 come one second early and must not try.
    // The later attempts lie outside the ten-second start window, which limits only the first.
    for (const char* time : {"08:00:01", "08:00:02", "08:00:05", "08:00:10", "08:00:11", "08:00:20", "08:00:31",
                             "08:01:10", "08:01:11"}) {
        at(time);
        tick();
    }
    EXPECT_EQ(startsMade(), 4u) << "at 08:00:01, 08:00:11, 08:00:31 and 08:01:11";
    EXPECT_EQ(encoder().runState(), RunState::Running) << "the fourth attempt starts";
    EXPECT_EQ(count(logLines(form), QStringLiteral("Ismeretlen hiba: ")), 1);
    EXPECT_EQ(count(logLines(form), QStringLiteral("Encoder indítása - NAPI")), 2) << "the first try and the one that went";
    EXPECT_EQ(count(logLines(form), kFinished), 0) << "no file was made before";
    // The slot ends at 09:00:00, so a start at 08:01:11 leaves 00:58:49. The end stays fixed and
    // the length shrinks.
    EXPECT_EQ(encoder().startedNames.back(), media("teszt-20240115-080111-005849-R64.wmv").string());
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(caption(), "&Stop");
}

// A full media folder at a daily start: one line with its cause, the status
// red, no "finished" line for a file that was never made.
TEST_F(MonitorTest, ADailyStartOnAFullDiskIsSaidOnceWithItsCause) {
    startFailures = {encoder::kDiskFull, encoder::kDiskFull};
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    for (const char* time : {"08:00:01", "08:00:02", "08:00:10", "08:00:11", "08:00:31"}) {
        at(time);
        tick();
        StationDriver(form.station()).clockTick();
    }
    EXPECT_EQ(startsMade(), 3u) << "at 08:00:01, 08:00:11 and 08:00:31";
    const QStringList lines = logLines(form);
    // The line names the file of the first attempt, with the scheduled start and the full length.
    // The second failure, at 08:00:11, must not add another.
    EXPECT_EQ(count(lines, QStringLiteral("Kódolási hiba! A napi felvétel nem indítható: ") +
                               QString::fromStdString(media("teszt-20240115-080000-010000-R64.wmv").string()) +
                               QStringLiteral(": betelt a lemez")),
              1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(count(lines, kFinished), 0);
    EXPECT_TRUE(form.station().alarmRaised(AlarmKind::WriteFailure));
    EXPECT_EQ(form.Image1->toolTip(), "Encoder hiba!") << "red while it cannot record";
    EXPECT_EQ(encoder().runState(), RunState::Running) << "the third try records the rest of the slot";
    // From 08:00:31 to the slot's end at 09:00:00 is 00:59:29.
    EXPECT_EQ(encoder().startedNames.back(), media("teszt-20240115-080031-005929-R64.wmv").string());
}

// A restart inside a daily slot (a power cut, a kill -9, then olvo --start)
// records the rest of the slot into a new file named by its real start, with
// its own length and subtitles; the recording of the run before is left as
// it is, and the schedule stays the operator's.
TEST_F(MonitorTest, ARestartInsideADailySlotRecordsItsRestUnderItsRealStart) {
    // 08:00:06 is still inside the ordinary ten-second start window and 08:00:15 is past it. Both
    // must take the real start for the name, and the rest is 09:00:00 less that time.
    for (const auto& [restart, name, rest] :
         {std::tuple{"08:00:06", "teszt-20240115-080006-005954-R64.wmv", "00:59:54"},
          std::tuple{"08:00:15", "teszt-20240115-080015-005945-R64.wmv", "00:59:45"}}) {
        SCOPED_TRACE(restart);
        // A second form plays the restarted program. It shares the media folder and the state file
        // with the first, as two runs of one station do.
        Form1 restarted;
        StationDriver(restarted.station()).settings().channelShortName = QStringLiteral("teszt");
        StationDriver(restarted.station()).settings().mediaDir = StationDriver(form.station()).settings().mediaDir;
        StationDriver(restarted.station()).settings().encVideo = StationDriver(form.station()).settings().encVideo;
        StationDriver(restarted.station()).stateFileName() = StationDriver(form.station()).stateFileName();
        audio.cards = {testCard()};
        restarted.soundCards().connectControls();
        restarted.soundCards().fillSoundCards();
        StationDriver(restarted.station()).openLog();
        StationDriver(restarted.station()).touchEncoder();
        Station& station = restarted.station();
        // Counted after touchEncoder, so that only encoders made from the start onwards are
        // measured.
        const auto before = encoders.size();
        at(restart);
        station.setStartMode(StartMode::Daily);
        station.setScheduleText(ScheduleField::Start, QStringLiteral("08:00:00"));
        station.setScheduleText(ScheduleField::Duration, QStringLiteral("01:00:00"));
        // Setting the text only fills the field; the commits take the values over, and they must
        // come before start().
        station.commitStartTime();
        station.commitDuration();
        (void)station.start();
        StationDriver(station).monitorTick();
        ASSERT_EQ(encoders.size(), before + 1) << "the rest is started at once";
        auto& recording = static_cast<encoder::ScriptedEncoder&>(*StationDriver(station).encoder());
        EXPECT_EQ(recording.startedNames, std::vector<std::string>{media(name).string()});
        // The length is in milliseconds: 00:59:54 is 3,594 s, so 3,594,000. Keeping the full hour
        // would run past the slot's end.
        EXPECT_EQ(recording.file().recordLength(), timeOfDaySeconds(QString::fromLatin1(rest)).value() * 1000);
        EXPECT_EQ(station.startTime(), "08:00:00") << "the schedule is kept for tomorrow";
        EXPECT_EQ(station.duration(), "01:00:00");
        EXPECT_TRUE(logLines(restarted).join('\n').contains(
            QStringLiteral("A 08:00:00-kor kezdődő napi felvétel megszakadt; a hátralévő része %1-től új fájlba kerül (%2).")
                .arg(QString::fromLatin1(restart), QString::fromLatin1(rest))));
        // Ended at the slot's end: said once, and not started again that day.
        recording.state = RunState::Stopped;
        // The recording stops exactly at the end of the slot. No rest is left, so neither this
        // tick nor the one five seconds later may make another encoder or repeat the finished
        // line.
        at("09:00:00");
        StationDriver(station).monitorTick();
        at("09:00:05");
        StationDriver(station).monitorTick();
        EXPECT_EQ(encoders.size(), before + 1);
        EXPECT_EQ(count(logLines(restarted), kFinished + QString::fromStdString(media(name).string())), 1);
        StationDriver(station).closeLog();
    }
}

// A daily recording that a full disk ends records the rest of the slot once
// writing works again, in a new file named by its real start.
TEST_F(MonitorTest, ADailyRecordingEndedByAFailureRecordsTheRestOfItsSlot) {
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    at("08:00:01");
    tick();
    ASSERT_EQ(startsMade(), 1u);
    at("08:20:00");
    // The failure is set together with the stopped state and before the tick; the monitor reads
    // both to tell a broken recording from one that ran its length.
    encoder().runFailure = encoder::EncoderError(encoder::kDiskFull, "scripted");
    encoder().state = RunState::Stopped;
    tick();
    EXPECT_EQ(count(logLines(form), QStringLiteral("Kódolási hiba!")), 1);
    // The pause counts from the failure noticed at 08:20:00, so the first new attempt is due at
    // 08:20:10.
    at("08:20:05");
    tick();
    EXPECT_EQ(startsMade(), 1u) << "tried again after 10 s, not at once";
    at("08:20:10");
    tick();
    ASSERT_EQ(startsMade(), 2u);
    // 09:00:00 less 08:20:10 leaves 00:39:50. The new start time also gives a new name, so the
    // part recorded before the failure is not overwritten.
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{media("teszt-20240115-082010-003950-R64.wmv").string()});
    EXPECT_TRUE(logLines(form).join('\n').contains(QStringLiteral(
        "A 08:00:00-kor kezdődő napi felvétel megszakadt; a hátralévő része 08:20:10-től új fájlba kerül (00:39:50).")));
}

TEST_F(MonitorTest, AnEncoderThatCannotBeMadeEndsTheProgramWithAMessage) {
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    // With the encoder gone and the libraries marked as missing, the next tick has to make a new
    // one and cannot.
    StationDriver(form.station()).dropEncoder();
    encodingLibrariesMissing = true;
    tick();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Windows Media Encoder nincs telepítve! A program kilép.");
    EXPECT_EQ(dialogs.shown[0].title, "Teszt Rádió");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Critical);
    // The end of the program is only counted here, which lets the test go on and check that no
    // wait was reported after the message.
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(logHasWait(form));
}

TEST_F(MonitorTest, AMissingEncoderObjectIsMadeOnFirstUse) {
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    // The same lost encoder as in the case before, but with the libraries present: the tick makes
    // a new one and carries on with the wait.
    StationDriver(form.station()).dropEncoder();
    tick();
    EXPECT_NE(StationDriver(form.station()).encoder(), nullptr);
    EXPECT_EQ(programEnds, 0);
    EXPECT_TRUE(logHasWait(form));
}

// ---- a recording that a failure ended ---------------------------------------------------

const encoder::EncoderError kDiskFullFailure(encoder::kDiskFull, "Writing the file failed: No space left on device");

// The expected log line without its time: the file, the cause in Hungarian, then in brackets the
// error code, its system text and the encoder's own detail.
QString failureLine(const std::filesystem::path& file) {
    return QStringLiteral("Kódolási hiba! A(z) ") + QString::fromStdString(file.string()) +
           QStringLiteral(" fájl írása megszakadt: betelt a lemez (-2147024784 There is not enough space on the disk. "
                          "Writing the file failed: No space left on device)");
}

// A schedule mode and whether it goes on waiting after a failed recording, which decides both the
// button's caption and the monitor's state.
struct FailedEndCase {
    const char* name;
    Mode mode;
    bool staysArmed;
};
void PrintTo(const FailedEndCase& c, std::ostream* os) { *os << c.name; }

class FailedEndTest : public RecordingControlTest, public ::testing::WithParamInterface<FailedEndCase> {};

TEST_P(FailedEndTest, TheFailureIsLoggedWithTheFileNameAndTheStatusTurnsRed) {
    const FailedEndCase& c = GetParam();
    at("07:59:00");
    schedule(c.mode, "08:00:00", "01:00:00");
    click();
    // Daily mode needs the second after the start time, once mode the start time itself. In now
    // mode this tick only finds the recording already running.
    at(c.mode == Mode::Daily ? "08:00:01" : "08:00:00");  // now mode started at the click
    tick();
    ASSERT_EQ(startsMade(), 1u);
    const std::filesystem::path file = encoder().file().localFileName();
    writeFileBytes(file, "felvétel a hibáig");  // what was written before the disk filled up
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble());

    at("08:20:00");
    encoder().runFailure = kDiskFullFailure;
    encoder().state = RunState::Stopped;
    tick();

    const QStringList lines = logLines(form);
    // The failure must come directly before the finished line of the same file, so that the log
    // gives the cause first. The assertion on the index guards the access to the line after it.
    const qsizetype failure = lines.indexOf(QStringLiteral("08:20:00: ") + failureLine(file));
    ASSERT_GE(failure, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[failure + 1], QStringLiteral("08:20:00: ") + kFinished + QString::fromStdString(file.string()));
    EXPECT_EQ(count(lines, QStringLiteral("Kódolási hiba!")), 1);
    EXPECT_TRUE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_TRUE(StationDriver(form.station()).startArmed());
    EXPECT_EQ(caption(), c.staysArmed ? "&Stop" : "&Start");
    EXPECT_EQ(StationDriver(form.station()).monitorOn(), c.staysArmed);

    // The clock still stands at 08:20:00, so these ticks fall within the ten-second pause before a
    // new attempt and start nothing.
    if (c.staysArmed) {
        // The red status stays while the monitor waits; the failure is told once.
        for (int i = 0; i < 3; ++i) tick();
        EXPECT_EQ(count(logLines(form), QStringLiteral("Kódolási hiba!")), 1);
        EXPECT_TRUE(StationDriver(form.station()).recordingInTrouble());
        at("08:00:02", kMonday.addDays(1));
        tick();
        EXPECT_EQ(startsMade(), 2u) << "the next day records again";
    }
}

// Now and once mode are over after one recording, even a failed one; daily mode stays on for the
// next day.
INSTANTIATE_TEST_SUITE_P(Modes, FailedEndTest,
                         ::testing::Values(FailedEndCase{"Now", Mode::Now, false},
                                           FailedEndCase{"Once", Mode::Once, false},
                                           FailedEndCase{"Daily", Mode::Daily, true}),
                         PrintedCaseName());

// ---- the daily start fires once a day ----------------------------------------------------

TEST_F(MonitorTest, ADailyRecordingShorterThanItsStartWindowIsNotStartedAgainThatDay) {
    at("07:00:00");
    // Three seconds of recording end at 08:00:04, while the start window stays open until
    // 08:00:10.
    schedule(Mode::Daily, "08:00:00", "00:00:03");
    click();
    at("08:00:01");
    tick();
    ASSERT_EQ(startsMade(), 1u);
    const std::vector<std::string> firstName = encoder().startedNames;

    at("08:00:04");
    encoder().state = RunState::Stopped;
    tick();
    EXPECT_EQ(count(logLines(form), kFinished), 1);
    // These times all satisfy the window, and no recording is running. Only the memory of having
    // started today prevents a second start, which would get the same name, as a daily name is
    // built from the scheduled time.
    for (const char* time : {"08:00:05", "08:00:07", "08:00:10"}) {
        at(time);
        tick();
        tick();
    }
    EXPECT_EQ(startsMade(), 1u) << "the first file must not be recorded over";
    EXPECT_EQ(count(logLines(form), QStringLiteral("Encoder indítása - NAPI")), 1);
    EXPECT_EQ(count(logLines(form), kFinished), 1);

    // The new date allows the start again and also changes the file's name, so Monday's recording
    // is kept.
    at("08:00:01", kMonday.addDays(1));
    tick();
    ASSERT_EQ(startsMade(), 2u) << "the next day's start";
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{media("teszt-20240116-080000-000003-R64.wmv").string()});
    EXPECT_NE(encoder().startedNames, firstName);
}

}  // namespace
