// The schedule fields and start modes: rewriting typed times, keeping start,
// end and length consistent, the blue next-day colour, focus and Enter.

#include "recorder/core/time_text.h"
#include "recorder/window/main_window.h"
#include "recorder/window/schedule_editor.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// One spelling of a typed time and the text that normalizeTimeText() turns it into. Both are
// compared as UTF-8 bytes.
struct NormalizeCase {
    const char* typed;
    const char* expected;
};

// Googletest finds this printer by argument-dependent lookup, so it has to stay in the same
// namespace as NormalizeCase. The quotes keep the empty input visible in a failure message.
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << '"' << c.typed << '"'; }

class NormalizeTimeText : public ::testing::TestWithParam<NormalizeCase> {};

// The function is pure text in, text out, so this suite needs neither an application nor a clock.
// The result becomes a std::string first, which makes the comparison with the const char* one of
// content and not of pointers.
TEST_P(NormalizeTimeText, RewritesTypedTimes) {
    EXPECT_EQ(normalizeTimeText(QString::fromUtf8(GetParam().typed)).toStdString(), GetParam().expected);
}

// Bare digits are split into pairs from the right and padded: "93000" is read as 9, 30, 00 and
// gives "09:30:00". Extra digits stay with the hours, so "1234567" gives "123:45:67", and no range
// is checked here, so "99" gives "00:00:99". With colons the first part is the hours, so "8:5" is
// five past eight. Text that does not form a time, such as "12:75" or "12:3x", comes back as
// typed, and refusing it is left to the commit methods.
INSTANTIATE_TEST_SUITE_P(Examples, NormalizeTimeText,
                         ::testing::Values(NormalizeCase{"1230", "00:12:30"}, NormalizeCase{"93000", "09:30:00"},
                                           NormalizeCase{"5", "00:00:05"}, NormalizeCase{"8:5", "08:05:00"},
                                           NormalizeCase{"8:5:3", "08:05:03"}, NormalizeCase{"23:59:59", "23:59:59"},
                                           NormalizeCase{"0093000", "09:30:00"},
                                           NormalizeCase{"1234567", "123:45:67"},
                                           NormalizeCase{"250000", "25:00:00"}, NormalizeCase{"99", "00:00:99"},
                                           NormalizeCase{"25:00:00", "25:00:00"}, NormalizeCase{"12:75", "12:75"},
                                           NormalizeCase{"abc", "abc"}, NormalizeCase{"12:3x", "12:3x"},
                                           NormalizeCase{"", ""}, NormalizeCase{"-5", "-5"}));

// One step the operator or the program takes on the fields.
enum class Kind { CommitStart, CommitEnd, CommitDuration, ChooseMost, Choose1X, ChooseNapi, TypeEnd, TypeLength };
// One entry of a case's script. The text matters for TypeEnd and TypeLength alone; the other kinds
// leave it empty.
struct Step {
    Kind kind;
    const char* typed = "";
};
// These share their names with the enumerators, which is possible because Kind is a scoped enum.
// They stand above kCommitCases because the table copies them, and objects in one source file are
// initialised in the order of their definitions.
const Step CommitStart{Kind::CommitStart}, CommitEnd{Kind::CommitEnd}, CommitDuration{Kind::CommitDuration},
    ChooseMost{Kind::ChooseMost}, Choose1X{Kind::Choose1X}, ChooseNapi{Kind::ChooseNapi};
// The step keeps the pointer and not a copy of the text, so pass a string literal or something
// else that outlives the table.
Step typeEnd(const char* text) { return {Kind::TypeEnd, text}; }
Step typeLength(const char* text) { return {Kind::TypeLength, text}; }

// A whole scenario: the time of day, the raw texts the fields begin with, the steps taken, then
// the texts and colours expected at the end.
struct CommitCase {
    const char* name;
    // Decides the colour of a committed start: at 08:00 a start of 00:12:30 has already passed
    // today and turns blue, while a start equal to the current minute stays black.
    QTime now;
    // The three starting texts are put in as they are, with no commit, so "1230" stays "1230"
    // until a step rewrites it.
    const char* start;
    const char* end;
    const char* duration;
    // Run in order, and the order changes the result. Committing 10:00:00 and then an end of
    // 09:00:00 makes the end blue; a length of one hour committed afterwards moves the end to
    // 11:00:00 but leaves it blue.
    std::vector<Step> steps;
    const char* wantStart;
    const char* wantEnd;
    const char* wantDuration;
    bool startBlue;
    // True when the end falls on the next day, either because it lies before the start (22:00:00
    // to 02:00:00) or because the start itself is already tomorrow's (07:00:00 to 07:30:00, set at
    // 08:00). Committing a length does not recolour the end: 23:30:00 plus one hour gives
    // 00:30:00, still black.
    bool endBlue;
};

void PrintTo(const CommitCase& c, std::ostream* os) { *os << c.name; }

// The sums to keep in mind when adding a case: committing an end sets length = end - start, plus a
// day if negative, so 22:00:00 to 02:00:00 is 04:00:00 and equal times give zero, not a full day.
// Committing a length sets end = start + length. A length such as 25:00:00 or 99 seconds is reset
// to 00:00:00 and the end stays put. An unreadable end becomes midnight and leaves the length as
// it was.
const CommitCase kCommitCases[] = {
    {"digits fill from the seconds", {8, 0}, "1230", "00:00:00", "00:00:00", {CommitStart},
     "00:12:30", "00:00:00", "00:00:00", true, false},
    {"later start is black", {8, 0}, "93000", "00:00:00", "00:00:00", {CommitStart},
     "09:30:00", "00:00:00", "00:00:00", false, false},
    {"start equal to now is black", {8, 5}, "8:5", "00:00:00", "00:00:00", {CommitStart},
     "08:05:00", "00:00:00", "00:00:00", false, false},
    {"unreadable start becomes midnight, tomorrow's", {8, 0}, "99:99:99", "00:00:00", "00:00:00", {CommitStart},
     "00:00:00", "00:00:00", "00:00:00", true, false},
    {"letters in the start become midnight, tomorrow's", {8, 0}, "reggel", "00:00:00", "00:00:00", {CommitStart},
     "00:00:00", "00:00:00", "00:00:00", true, false},
    {"unreadable start at midnight is black", {0, 0}, "reggel", "00:00:00", "00:00:00", {CommitStart},
     "00:00:00", "00:00:00", "00:00:00", false, false},
    {"end after an unreadable start is blue", {8, 0}, "reggel", "10:00:00", "00:00:00", {CommitStart, CommitEnd},
     "00:00:00", "10:00:00", "10:00:00", true, true},
    {"end past midnight is blue", {8, 0}, "22:00:00", "02:00:00", "00:00:00", {CommitStart, CommitEnd},
     "22:00:00", "02:00:00", "04:00:00", false, true},
    {"half an hour", {8, 0}, "10:45:00", "11:15:00", "00:00:00", {CommitStart, CommitEnd},
     "10:45:00", "11:15:00", "00:30:00", false, false},
    {"equal start and end", {8, 0}, "10:00:00", "10:00:00", "01:00:00", {CommitStart, CommitEnd},
     "10:00:00", "10:00:00", "00:00:00", false, false},
    {"end after a blue start is blue", {8, 0}, "07:00:00", "7:30", "00:00:00", {CommitStart, CommitEnd},
     "07:00:00", "07:30:00", "00:30:00", true, true},
    {"unreadable end becomes midnight", {8, 0}, "10:00:00", "25:00:00", "01:00:00", {CommitEnd},
     "10:00:00", "00:00:00", "01:00:00", false, false},
    {"end in the immediate mode leaves the length", {8, 0}, "10:00:00", "11:00:00", "00:05:00",
     {ChooseMost, typeEnd("1100"), CommitEnd}, "10:00:00", "00:11:00", "00:05:00", false, true},
    {"length wraps past midnight", {8, 0}, "23:30:00", "00:00:00", "01:00:00", {CommitDuration},
     "23:30:00", "00:30:00", "01:00:00", false, false},
    {"length keeps the end's colour", {8, 0}, "10:00:00", "09:00:00", "",
     {CommitStart, CommitEnd, typeLength("01:00:00"), CommitDuration},
     "10:00:00", "11:00:00", "01:00:00", false, true},
    {"length over a day is refused", {8, 0}, "10:00:00", "11:00:00", "25:00:00", {CommitDuration},
     "10:00:00", "11:00:00", "00:00:00", false, false},
    {"six digits over a day are refused", {8, 0}, "10:00:00", "11:00:00", "250000", {CommitDuration},
     "10:00:00", "11:00:00", "00:00:00", false, false},
    {"99 seconds are refused", {8, 0}, "10:00:00", "11:00:00", "99", {CommitDuration},
     "10:00:00", "11:00:00", "00:00:00", false, false},
    {"immediate mode: end is now plus length, black", {14, 5, 9}, "22:00:00", "02:00:00", "00:30:00",
     {CommitStart, CommitEnd, typeLength("00:30:00"), ChooseMost}, "22:00:00", "14:35:09", "00:30:00", false, false},
    {"once mode recomputes from the start", {14, 5, 9}, "16:00:00", "02:00:00", "00:30:00",
     {ChooseMost, Choose1X}, "16:00:00", "16:30:00", "00:30:00", false, false},
    {"daily mode recomputes nothing", {14, 5, 9}, "16:00:00", "02:00:00", "00:30:00",
     {ChooseMost, ChooseNapi}, "16:00:00", "14:35:09", "00:30:00", false, false},
};

class ScheduleCommits : public ::testing::TestWithParam<CommitCase> {
protected:
    // Runs before the test body builds its Form1, since Qt does not allow a widget to be created
    // before the application object exists.
    ScheduleCommits() { testApplication(); }
    FakeClock clock;
    ScriptedDialogs dialogs;
};

// The form is never shown here, so focus events play no part. Commits are called directly on the
// station, which tests the arithmetic apart from the keyboard handling covered by ScheduleFocus.
TEST_P(ScheduleCommits, KeepStartEndAndLengthConsistent) {
    const CommitCase& c = GetParam();
    // Set before the form is built, so that the form does not see any other time, not even while
    // it is being constructed.
    clock.setTime(c.now);
    Form1 form;
    form.schedule().txtStartTime->setText(c.start);
    form.schedule().txtEnd->setText(c.end);
    form.schedule().txtDuration->setText(c.duration);
    for (Step step : c.steps) {
        switch (step.kind) {
        case Kind::CommitStart: form.station().commitStartTime(); break;
        case Kind::CommitEnd: form.station().commitEndTime(); break;
        case Kind::CommitDuration: form.station().commitDuration(); break;
        // click() goes through the button's own signals, so the recomputation tied to the mode
        // runs as it would for the operator: at 14:05:09 with a length of 00:30:00 the end becomes
        // 14:35:09.
        case Kind::ChooseMost: form.schedule().optMost->click(); break;
        case Kind::Choose1X: form.schedule().opt1X->click(); break;
        case Kind::ChooseNapi: form.schedule().optNapi->click(); break;
        case Kind::TypeEnd: form.schedule().txtEnd->setText(step.typed); break;
        case Kind::TypeLength: form.schedule().txtDuration->setText(step.typed); break;
        }
    }
    EXPECT_EQ(form.schedule().txtStartTime->text().toStdString(), c.wantStart);
    EXPECT_EQ(form.schedule().txtEnd->text().toStdString(), c.wantEnd);
    EXPECT_EQ(form.schedule().txtDuration->text().toStdString(), c.wantDuration);
    EXPECT_EQ(scheduleColour(form.schedule().txtStartTime), c.startBlue ? scheduleBlue : scheduleBlack);
    EXPECT_EQ(scheduleColour(form.schedule().txtEnd), c.endBlue ? scheduleBlue : scheduleBlack);
    // The length has no day of its own, so it is expected to be black in all the cases, even where
    // the end is blue.
    EXPECT_EQ(scheduleColour(form.schedule().txtDuration), scheduleBlack);
}

INSTANTIATE_TEST_SUITE_P(Examples, ScheduleCommits, ::testing::ValuesIn(kCommitCases), PrintedCaseName());

// Focus and keys need a shown, active window.
class ScheduleFocus : public ::testing::Test, WithApplication {
protected:
    // The form is a member and so already exists when this body runs. The WithApplication base is
    // constructed ahead of the members, which is why the application is not left to the call below
    // alone.
    ScheduleFocus() {
        testApplication();
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    // Handling one event may queue another, as a focus change does, so a single pass could return
    // too early.
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Types as an operator would, with real key events, and finishes with Enter. Selecting first
    // makes the new text replace the old one instead of being added to it.
    void enterIn(QLineEdit* field, const QString& typed) {
        field->setFocus(Qt::TabFocusReason);
        settle();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }

    // The clock and the dialogs are declared before the form so that they are constructed first
    // and destroyed last; the form can rely on them for its whole life.
    FakeClock clock;
    ScriptedDialogs dialogs;
    Form1 form;
};

// With Enter the focus moves on even when the value was reset. The start falls back to midnight,
// so the end 00:10:30 gives a length of the same 00:10:30. The last entry, 250000, means 25 hours
// and is refused, yet the focus still reaches the start button.
TEST_F(ScheduleFocus, EnterCommitsAndMovesOnEvenAfterAReset) {
    enterIn(form.schedule().txtStartTime, "99:99:99");
    EXPECT_EQ(form.schedule().txtStartTime->text(), "00:00:00");
    EXPECT_TRUE(form.schedule().txtEnd->hasFocus());

    enterIn(form.schedule().txtEnd, "1030");
    EXPECT_EQ(form.schedule().txtEnd->text(), "00:10:30");
    EXPECT_EQ(form.schedule().txtDuration->text(), "00:10:30");
    EXPECT_TRUE(form.schedule().txtDuration->hasFocus());

    enterIn(form.schedule().txtDuration, "250000");
    EXPECT_EQ(form.schedule().txtDuration->text(), "00:00:00");
    EXPECT_TRUE(form.schedule().cmdStartEncode->hasFocus());
}

// The counterpart of the Enter test: leaving with Tab after a refused length brings the focus
// back.
TEST_F(ScheduleFocus, RefusedLengthKeepsTheFocusWithItsTextSelected) {
    form.schedule().txtDuration->setFocus(Qt::TabFocusReason);
    settle();
    form.schedule().txtDuration->selectAll();
    QTest::keyClicks(form.schedule().txtDuration, "25:00:00");
    QTest::keyClick(form.schedule().txtDuration, Qt::Key_Tab);
    settle();
    EXPECT_EQ(form.schedule().txtDuration->text(), "00:00:00");
    EXPECT_TRUE(form.schedule().txtDuration->hasFocus());
    EXPECT_EQ(form.schedule().txtDuration->selectedText(), "00:00:00");
    // typing now replaces the whole text
    QTest::keyClicks(form.schedule().txtDuration, "2");
    EXPECT_EQ(form.schedule().txtDuration->text(), "2");
}

// No time is set here, so the black colour holds only as long as the fake clock starts at 09:30:00
// or earlier.
TEST_F(ScheduleFocus, LeavingAFieldCommitsIt) {
    form.schedule().txtStartTime->setFocus(Qt::TabFocusReason);
    settle();
    form.schedule().txtStartTime->selectAll();
    QTest::keyClicks(form.schedule().txtStartTime, "93000");
    form.schedule().txtEnd->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_EQ(form.schedule().txtStartTime->text(), "09:30:00");
    EXPECT_EQ(scheduleColour(form.schedule().txtStartTime), scheduleBlack);
    EXPECT_TRUE(form.schedule().txtEnd->hasFocus());
}

TEST_F(ScheduleFocus, EnteringAFieldSelectsItsWholeText) {
    form.schedule().txtEnd->setText("12:34:56");
    form.schedule().txtEnd->setFocus(Qt::MouseFocusReason);
    settle();
    EXPECT_EQ(form.schedule().txtEnd->selectedText(), "12:34:56");
}

// The start may not be empty even during typing. The midnight text is expected straight after the
// key press with no settle(), so the replacement has to happen while the key is handled and not on
// leaving the field.
TEST_F(ScheduleFocus, EmptiedStartShowsMidnightAtOnce) {
    form.schedule().txtStartTime->setText("12:00:00");
    form.schedule().txtStartTime->setFocus(Qt::TabFocusReason);
    settle();
    form.schedule().txtStartTime->selectAll();
    QTest::keyClick(form.schedule().txtStartTime, Qt::Key_Backspace);
    EXPECT_EQ(form.schedule().txtStartTime->text(), "00:00:00");
    EXPECT_TRUE(form.schedule().txtStartTime->hasFocus());
    // the other fields may be emptied while typing
    form.schedule().txtEnd->setFocus(Qt::TabFocusReason);
    settle();
    form.schedule().txtEnd->selectAll();
    QTest::keyClick(form.schedule().txtEnd, Qt::Key_Backspace);
    EXPECT_EQ(form.schedule().txtEnd->text(), "");
}

// The immediate mode takes its start from the clock, so the start field is disabled and the end is
// 14:05:09 plus 00:30:00. Going back to opt1X uses the start still standing in the field: 16:00:00
// plus 00:30:00.
TEST_F(ScheduleFocus, ModeButtonsKeepExactlyOneDownAndSwitchTheStartField) {
    clock.setTime(QTime(14, 5, 9));
    form.schedule().txtStartTime->setText("16:00:00");
    form.schedule().txtDuration->setText("00:30:00");
    QTest::mouseClick(form.schedule().optMost, Qt::LeftButton);
    EXPECT_TRUE(form.schedule().optMost->isChecked());
    EXPECT_FALSE(form.schedule().optNapi->isChecked());
    EXPECT_FALSE(form.schedule().txtStartTime->isEnabled());
    EXPECT_EQ(form.schedule().txtEnd->text(), "14:35:09");
    // pressing the button that is down changes nothing
    QTest::mouseClick(form.schedule().optMost, Qt::LeftButton);
    EXPECT_TRUE(form.schedule().optMost->isChecked());

    QTest::mouseClick(form.schedule().opt1X, Qt::LeftButton);
    EXPECT_TRUE(form.schedule().opt1X->isChecked());
    EXPECT_FALSE(form.schedule().optMost->isChecked());
    EXPECT_TRUE(form.schedule().txtStartTime->isEnabled());
    EXPECT_EQ(form.schedule().txtEnd->text(), "16:30:00");
    EXPECT_EQ(form.schedule().txtDuration->text(), "00:30:00");

    QTest::mouseClick(form.schedule().optNapi, Qt::LeftButton);
    EXPECT_TRUE(form.schedule().optNapi->isChecked());
    EXPECT_FALSE(form.schedule().opt1X->isChecked());
    EXPECT_TRUE(form.schedule().txtStartTime->isEnabled());
}

}  // namespace
