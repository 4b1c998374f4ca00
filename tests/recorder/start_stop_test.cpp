// The start/stop button: arming in the three modes, the refused length, the
// stop question and what a confirmed or cancelled stop leaves behind.
#include "platform/text/text_file.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/schedule_editor.h"
#include "tests/recorder/start_stop_test_support.h"
#include "tests/support/case_names.h"

#include <QProgressBar>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;
using platform::DialogAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

namespace {

using StartStopTest = RecordingControlTest;

// Compares every schedule control with the same expectation; the class name and tooltip in the
// message tell which one of the loop failed.
void expectLocked(const Form1& form, bool locked) {
    for (QWidget* control : scheduleControls(form))
        EXPECT_EQ(control->isEnabled(), !locked) << control->metaObject()->className() << " " << control->toolTip().toStdString();
}

TEST_F(StartStopTest, NowModeStartsTheEncoderLocksTheScheduleAndLogsTheSummary) {
    at("14:05:09");
    // The start time typed here must not be used: in this mode the click takes the current time.
    // File name and summary therefore carry 14:05:09, and the end is 14:35:09, half an hour later.
    schedule(Mode::Now, "08:00:00", "00:30:00");
    // Leftovers of an earlier recording, and below them a cleared start flag. They differ from
    // what is expected afterwards, so the checks pass only if the click itself resets the display
    // and sets the flag.
    form.lblSize->setText(QStringLiteral("12 Kb"));
    form.lblDuration->setText(QStringLiteral("00:01:00"));
    form.lblBitrate->setText(QStringLiteral("64 Kbps"));
    form.PrgBar1->setValue(7);
    StationDriver(form.station()).setStartArmed(false);

    click();

    ASSERT_EQ(startsMade(), 1u);
    EXPECT_EQ(encoder().startedNames, std::vector<std::string>{media("teszt-20240115-140509-003000-R64.wmv").string()});
    EXPECT_EQ(encoder().runState(), encoder::RunState::Running);
    EXPECT_TRUE(StationDriver(form.station()).startArmed());
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_EQ(form.windowTitle(), "Teszt Rádió");
    expectLocked(form, true);
    EXPECT_TRUE(form.lblSize->text().isEmpty());
    EXPECT_TRUE(form.lblDuration->text().isEmpty());
    EXPECT_TRUE(form.lblBitrate->text().isEmpty());
    EXPECT_EQ(form.PrgBar1->value(), 0);
    // The full list is compared, so the order counts too: first the encoder's start, then the
    // summary.
    EXPECT_EQ(logLines(form), (QStringList{
                                  "14:05:09: Encoder indítása - MOST",
                                  "14:05:09: Csatorna: teszt; Hangrögzítő eszköz: Teszt kártya; Kezdés: 14:05:09; "
                                  "Vége: 14:35:09; Hossz: 00:30:00.",
                              }));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(StartStopTest, OnceModeArmsTheMonitorWithoutStartingTheEncoder) {
    at("09:00:00");
    // The start is still an hour away, so the click only arms the monitor. The summary already
    // gives the planned times, with the end at 10:00:00 plus one hour, and no encoder line comes
    // before it.
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    EXPECT_EQ(startsMade(), 0u);
    EXPECT_TRUE(encoder().startedNames.empty());
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(caption(), "&Stop");
    expectLocked(form, true);
    EXPECT_EQ(logLines(form), QStringList{"09:00:00: Csatorna: teszt; Hangrögzítő eszköz: Teszt kártya; "
                                          "Kezdés: 10:00:00; Vége: 11:00:00; Hossz: 01:00:00."});
}

TEST_F(StartStopTest, DailyModeBreaksTheSummaryAfterStationAndCardInWindowAndFile) {
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    EXPECT_EQ(startsMade(), 0u);
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(caption(), "&Stop");
    expectLocked(form, true);
    // The summary contains line breaks of its own, so the raw text is compared; logLines would
    // split it into three entries.
    const QString summary = QStringLiteral("07:00:00: Csatorna: teszt;\r\n Hangrögzítő eszköz: Teszt kártya;\r\n"
                                           " Kezdés: 08:00:00; Vége: 09:00:00; Hossz: 01:00:00.\r\n");
    EXPECT_EQ(form.station().logWindowText(), summary);
    // The date is put once before the whole message; the continuation lines have none, in the file
    // as in the window.
    EXPECT_EQ(logFileText(), ansi("2024.01.15.-" + summary.toStdString()));
}

TEST_F(StartStopTest, AMissingLengthIsRefusedAfterTheLastStateWasSaved) {
    // Zero and an empty field both count as a missing length.
    for (const char* length : {"00:00:00", ""}) {
        SCOPED_TRACE(length);
        dialogs.shown.clear();
        // Removed in each round, so a file found afterwards can only come from this click.
        std::filesystem::remove(folder / "teszt.ini");
        at("09:00:00");
        schedule(Mode::Once, "10:00:00", "01:00:00");
        form.schedule().txtDuration->setText(QString::fromUtf8(length));
        // Cleared here and expected to be set below: the click arms the start before it looks at
        // the length, and a refusal does not take that back.
        StationDriver(form.station()).setStartArmed(false);

        click();

        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "Nincs megadva kódolási idő!");
        EXPECT_EQ(dialogs.shown[0].title, "Teszt Rádió");
        EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Warning);
        EXPECT_EQ(dialogs.shown[0].buttons, MessageButtons::Ok);
        EXPECT_TRUE(StationDriver(form.station()).startArmed());
        EXPECT_FALSE(StationDriver(form.station()).monitorOn());
        EXPECT_EQ(caption(), "&Start");
        expectLocked(form, false);
        EXPECT_TRUE(logLines(form).isEmpty());
        std::vector<std::string> saved;
        // readTextLines reports failure through its result, so false means that the file was read.
        ASSERT_FALSE(text::readTextLines((folder / "teszt.ini").string(), saved));
        ASSERT_EQ(saved.size(), 5u);
        EXPECT_EQ(saved[2], "10:00:00");
        // The length is saved just as it stands in the field, even when that is the empty text the
        // click then refuses.
        EXPECT_EQ(saved[4], length);
    }
}

TEST_F(StartStopTest, AMissingLengthAlsoRefusesTheStopWithoutTouchingTheRecording) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");
    click();
    // The start click has written this file. Without it, the last check can tell whether the
    // second click saves again.
    std::filesystem::remove(folder / "teszt.ini");
    form.schedule().txtDuration->setText(QString());

    click();

    // The only dialog is the one about the length: it is checked before the stop question, so the
    // operator is never asked and the recording goes on.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Nincs megadva kódolási idő!");
    EXPECT_EQ(encoder().stops, 0);
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_FALSE(std::filesystem::exists(folder / "teszt.ini")) << "a stop click saves no state";
}

TEST_F(StartStopTest, CancelOnStopLeavesTheRecordingRunningButClearsTheError) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");
    click();
    // Set by hand, because the recording itself goes well here. The click clears it even though
    // the answer is Cancel.
    StationDriver(form.station()).setRecordingInTrouble(true);
    dialogs.answers = {DialogAnswer::Cancel};
    at("14:06:00");

    click();

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Valóban le akarja allítani a kódolást?");
    EXPECT_EQ(dialogs.shown[0].title, "Teszt Rádió");
    EXPECT_EQ(dialogs.shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(dialogs.shown[0].buttons, MessageButtons::OkCancel);
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_EQ(encoder().stops, 0);
    EXPECT_EQ(encoder().runState(), encoder::RunState::Running);
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    expectLocked(form, true);
    // The two lines are those of the start: the encoder's start and the summary.
    EXPECT_EQ(logLines(form).size(), 2) << "nothing logged";
}

// Cancel leaves the start flag alone: the running once-mode recording is still
// reported when it ends, and the recorder does not wait for tomorrow.
TEST_F(StartStopTest, CancelDuringAOnceRecordingStillLetsItsEndBeReported) {
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "00:30:00");
    click();
    at("10:00:00");
    // The monitor's tick at the start time starts the encoder and uses up the start flag, which is
    // why the flag is off before the click.
    tick();
    ASSERT_EQ(startsMade(), 1u);
    ASSERT_FALSE(StationDriver(form.station()).startArmed());
    dialogs.answers = {DialogAnswer::Cancel};
    at("10:10:00");

    click();

    EXPECT_FALSE(StationDriver(form.station()).startArmed()) << "the state is as it was";
    EXPECT_EQ(encoder().stops, 0);
    at("10:30:00");
    // The state is changed directly instead of through a stop, as when a recording reaches its
    // length by itself. The next tick has to notice this and report the end.
    encoder().state = encoder::RunState::Stopped;
    tick();
    EXPECT_EQ(logLines(form).back(), QStringLiteral("10:30:00: Kódolás befejezve. Fájl neve: ") +
                                         QString::fromStdString(media("teszt-20240115-100000-003000-R64.wmv").string()));
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    expectLocked(form, false);
}

// Closing the file is the last write of a recording; when it fails the
// operator hears of it.
TEST_F(StartStopTest, AStopWhoseFileCannotBeFinishedReportsTheFailure) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");
    click();
    // Set while the recording runs, so the failure comes to light only when the click stops the
    // encoder. No answer is scripted; the test relies on the dialogs confirming by default.
    encoder().runFailure = encoder::EncoderError(encoder::kDiskFull, "The file cannot be finished: No space left on device");
    at("14:06:00");

    click();

    EXPECT_EQ(encoder().stops, 1);
    const QStringList lines = logLines(form);
    // The failure, then the cut file's finished line (and its subtitles'),
    // then the Stop's.
    const QString file = QString::fromStdString(media("teszt-20240115-140509-003000-R64.wmv").string());
    // Looks for the whole line, so time, file, cause and the encoder's own detail must all match.
    // The result is -1 when no line does.
    const qsizetype failure = lines.indexOf(
        QStringLiteral("14:06:00: Kódolási hiba! A(z) ") + file +
        QStringLiteral(" fájl írása megszakadt: betelt a lemez (-2147024784 There is not enough space on the "
                       "disk. The file cannot be finished: No space left on device)"));
    ASSERT_GE(failure, 0) << lines.join('\n').toStdString();
    // Also proves that the finished line exists: a missing one would give -1, which is not greater
    // than the failure's index.
    EXPECT_GT(lines.indexOf(QStringLiteral("14:06:00: Kódolás befejezve. Fájl neve: ") + file), failure);
    EXPECT_EQ(lines.back(), "14:06:00: Encoder leállítva!");
    EXPECT_TRUE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_EQ(caption(), "&Start");
}

TEST_F(StartStopTest, ConfirmedStopStopsTheRecordingAndUnlocksTheSchedule) {
    at("14:05:09");
    schedule(Mode::Now, "08:00:00", "00:30:00");
    click();
    at("14:06:00");

    click();

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(encoder().stops, 1);
    EXPECT_EQ(logLines(form).back(), "14:06:00: Encoder leállítva!");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(caption(), "&Start");
    expectLocked(form, false);
    // While armed the window bears the station's title; after the stop it goes back to the
    // program's own.
    EXPECT_EQ(form.windowTitle(), "Olvo Vezad");
}

TEST_F(StartStopTest, StopWhileOnceModeWaitsDoesNotAskTheEncoderToStop) {
    at("09:00:00");
    schedule(Mode::Once, "10:00:00", "01:00:00");
    click();
    // The tick comes before the start time, so the monitor is waiting and nothing is being
    // recorded.
    tick();  // the wait report
    at("09:30:00");

    click();

    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(encoder().stops, 0);
    // A different message from the one after a running recording: here only the waiting is ended,
    // and the encoder is left alone.
    EXPECT_EQ(logLines(form).back(), "09:30:00: Kódolási folyamat leállítva!");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    EXPECT_EQ(caption(), "&Start");
    expectLocked(form, false);
    EXPECT_EQ(form.windowTitle(), "Olvo Vezad");

    // The next start uses the same fields.
    at("09:31:00");
    click();
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_TRUE(form.schedule().opt1X->isChecked());
    EXPECT_EQ(form.schedule().txtStartTime->text(), "10:00:00");
}

// In daily mode a click exactly three seconds before the start time is the
// clock's pre-start call: it only arms the start and clears the error. At any
// other second the question comes, and Cancel leaves the start flag alone.
struct DailyStopCase {
    const char* now;
    // Whether the click brings up the stop question.
    bool asks;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. It makes a case print as "at 07:59:57".
void PrintTo(const DailyStopCase& c, std::ostream* os) { *os << "at " << c.now; }

// Adds the parameter to the same fixture the other tests use, so at, click and the scripted
// dialogs work as they do there.
class DailyStopTest : public RecordingControlTest, public ::testing::WithParamInterface<DailyStopCase> {};

TEST_P(DailyStopTest, OnlyTheSecondThreeBeforeTheStartAsksNothing) {
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    const QStringList before = logLines(form);
    // Both flags start opposite to what the silent case leaves behind. There the start flag
    // becomes set; where the question is asked it stays off. The trouble flag is cleared in either
    // case.
    StationDriver(form.station()).setStartArmed(false);
    StationDriver(form.station()).setRecordingInTrouble(true);
    // Used only by the cases that ask; in the silent case no dialog comes up and the answer stays
    // unused.
    dialogs.answers = {DialogAnswer::Cancel};
    at(GetParam().now);

    click();

    EXPECT_EQ(dialogs.shown.size(), GetParam().asks ? 1u : 0u);
    EXPECT_EQ(StationDriver(form.station()).startArmed(), !GetParam().asks);
    EXPECT_FALSE(StationDriver(form.station()).recordingInTrouble());
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    // Neither the silent click nor a cancelled question writes to the log.
    EXPECT_EQ(logLines(form), before);
}

// 08:00:00 less three seconds is 07:59:57. The seconds on either side show that only an exact
// match is silent, not a range, and the start time itself asks like any other.
INSTANTIATE_TEST_SUITE_P(Seconds, DailyStopTest,
                         ::testing::Values(DailyStopCase{"07:59:57", false}, DailyStopCase{"07:59:56", true},
                                           DailyStopCase{"07:59:58", true}, DailyStopCase{"08:00:00", true}),
                         PrintedCaseName());

TEST_F(StartStopTest, DailyStopOutsideThePreStartSecondStopsAfterConfirmation) {
    at("07:00:00");
    schedule(Mode::Daily, "08:00:00", "01:00:00");
    click();
    // The first tick of this test comes one second after the set time and must still start the
    // recording.
    at("08:00:01");
    tick();  // the daily start
    ASSERT_EQ(encoder().runState(), encoder::RunState::Running);
    // Ten minutes into the recording and far from 07:59:57, so the click is an ordinary stop with
    // its question.
    at("08:10:00");

    click();

    EXPECT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(encoder().stops, 1);
    EXPECT_EQ(logLines(form).back(), "08:10:00: Encoder leállítva!");
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
}

}  // namespace
