// Enter on a focused button presses it: "type the length, Enter, Enter"
// arms the recording from the keyboard alone.
#include "recorder/window/schedule_editor.h"
#include "tests/recorder/start_stop_test_support.h"

#include <QApplication>
#include <QTest>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Types a length into the window and presses Enter twice, then checks that a recording was
// started. The first Enter must move the focus to the Start button, and the second goes to
// whatever has the focus, as it would for an operator.
class EnterKeyTest : public RecordingControlTest {};

TEST_F(EnterKeyTest, TypingTheLengthAndEnterTwiceStartsTheRecording) {
    at("09:00:00");
    form.schedule().optMost->setChecked(true);
    form.show();
    form.activateWindow();
    // Focus can be given and checked only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.schedule().txtDuration->setFocus(Qt::TabFocusReason);
    form.schedule().txtDuration->selectAll();
    // Replaces the selected text, so an earlier length does not mix in.
    QTest::keyClicks(form.schedule().txtDuration, "00:00:05");
    QTest::keyClick(form.schedule().txtDuration, Qt::Key_Return);
    ASSERT_EQ(QApplication::focusWidget(), form.schedule().cmdStartEncode) << "the first Enter moves on to Start";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(caption(), "&Stop");
    ASSERT_EQ(startsMade(), 1u);
    EXPECT_EQ(encoders.back()->startedNames.back(), folder.str("Media/teszt-20240115-090000-000005-R64.wmv"));
}

}  // namespace
