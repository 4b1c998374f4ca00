// Stampwell's window driven as a user drives it: real focus changes and key
// presses on an offscreen display, the open-file dialog and the message boxes
// answered by a script, real files written and compared with real Cuewright.
#include "stampwell/form1.h"
#include "tests/support/fake_clock.h"
#include "tests/support/midnight_example.h"
#include "tests/support/process.h"
#include "tests/support/scripted_dialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "tests/stampwell/qstring_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

using olvo::platform::MessageIcon;
using olvo::stampwell::Form1;
using olvo::test::readFileBytes;
using olvo::test::runProcess;
using olvo::test::TempDir;
using olvo::test::writeFileBytes;
namespace fs = std::filesystem;

namespace {

// Drives a Form1 through clicks, key presses and focus changes, then checks its fields, its
// messages and the subtitle files it leaves on disk. A test usually creates a recording, picks it
// through the scripted dialog, adjusts the fields and presses Start. The fixture gives each test a
// new window, clock, dialog script and temporary folder, so nothing carries over between tests.
// The last test runs the program named here on the same recordings and compares the bytes. Many
// steps end by letting queued events run, because focus and selection may settle only after the
// key press or click has returned.
const std::string kCuewright = std::string(OLVO_BIN_DIR) + "/cuewright";

using olvo::test::kMidnightExample;

// Widgets need a QApplication first. It keeps references to argc and argv for its whole life, so
// these are static, and the object is left alive for the rest of the process. An existing
// application is reused.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "stampwell_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// Expected messages are built from the system's own text, so the comparisons do not depend on its
// wording or language.
QString systemErrorText(int number) { return QString::fromLocal8Bit(std::strerror(number)); }

// Each cue ends with an empty line, so the count is that of "\n\n" pairs. Stepping on by two keeps
// a pair from being counted twice where newlines run together.
int countCues(const std::string& bytes) {
    int cues = 0;
    for (size_t at = bytes.find("\n\n"); at != std::string::npos; at = bytes.find("\n\n", at + 2)) ++cues;
    return cues;
}

// GoogleTest builds this fixture anew for each test. The window is created in SetUp without being
// handed the clock or the dialogs, so both have to exist by then; as members they do.
class StampwellWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override {
        window = std::make_unique<Form1>();
        window->show();
        window->activateWindow();
        // Focus changes reach the fields only in an active window. If activation fails, the fatal
        // check ends SetUp and the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Looks a control up by both its object name and its type. A miss is recorded as a failure
    // that names the control, and null is returned.
    template <class Widget>
    Widget* control(const char* name) {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        if (!widget) ADD_FAILURE() << "no control " << name;
        return widget;
    }
    QLineEdit* field(const char* name) { return control<QLineEdit>(name); }
    QPushButton* button(const char* name) { return control<QPushButton>(name); }
    QProgressBar* bar() { return control<QProgressBar>("PrgBar1"); }

    // A recording file in the test's folder (sub-folders created as needed).
    QString recording(const std::string& relativePath) {
        const fs::path path = dir / relativePath;
        fs::create_directories(path.parent_path());
        // The content is a placeholder, not video: these tests depend on the recording's name,
        // place and existence.
        writeFileBytes(path, "media");
        return QString::fromStdString(path.string());
    }

    // The answer is queued before the click because the dialog is asked for during it. With
    // nothing queued, the script answers as if the user had cancelled.
    void choose(const QString& path) {
        dialogs.files.push_back(path);
        QTest::mouseClick(button("Command1"), Qt::LeftButton);
    }

    // Handling one event can post another, such as a focus change followed by a selection, so a
    // single round might stop too early.
    void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Focus the field (its text is then selected), type over it, and leave with Tab.
    void typeAndLeave(QLineEdit* edit, const QString& text) {
        // Focus gained with the Tab reason makes a QLineEdit select its text, so the typed keys
        // replace the old value instead of being added to it.
        edit->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
        settle();
    }

    // Sets the texts without moving the focus, so the checks made on leaving a field do not run.
    // This allows values that typing would not keep, such as a length of 24:00:00.
    void setFields(const QString& channel, const QString& start, const QString& length, const QString& date) {
        field("Text1")->setText(channel);
        field("Text2")->setText(start);
        field("Text3")->setText(length);
        field("Text4")->setText(date);
    }

    void start() {
        QTest::mouseClick(button("Command2"), Qt::LeftButton);
        settle();
    }

    // Lists files in sub-folders too, as paths relative to the test folder. Directory order is
    // unspecified, so the names are sorted before they are compared with a fixed list.
    std::vector<std::string> folderFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir.path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The count covers the whole test, so a test that presses Start repeatedly must clear the list
    // in between. If nothing was shown, an empty request is returned and the caller's checks fail
    // in the ordinary way. The reference otherwise points into the list, so use it before the list
    // changes.
    const olvo::platform::MessageRequest& onlyMessage() {
        static const olvo::platform::MessageRequest none;
        EXPECT_EQ(dialogs.shown.size(), 1u);
        return dialogs.shown.empty() ? none : dialogs.shown.back();
    }

    // A fixed moment makes "today" 2024-01-15 on whichever day the tests run; the default date in
    // the checks below is this one.
    olvo::test::FakeClock clock{QDateTime(QDate(2024, 1, 15), QTime(8, 0, 0))};
    olvo::test::ScriptedDialogs dialogs;
    TempDir dir;
    // Declared last, so it is destroyed first, while the clock, the dialogs and the folder still
    // exist.
    std::unique_ptr<Form1> window;
};

TEST_F(StampwellWindow, OpensAsASmallFixedWindowWithItsControls) {
    EXPECT_EQ(window->windowTitle(), "Stampwell");
    // Equal smallest and largest sizes are what keep the window from being resized.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(window->windowIcon().availableSizes().contains(QSize(32, 32)));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The tolerance of ten pixels leaves room for rounding and for the window frame, which
    // geometry() does not include.
    EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 10);

    EXPECT_EQ(button("Command1")->text(), QString::fromUtf8("Megnyítás..."));
    EXPECT_EQ(button("Command2")->text(), "Start");
    EXPECT_EQ(control<QLabel>("Label2")->text(), "Csatorna neve:");
    EXPECT_EQ(control<QLabel>("Label3")->text(), QString::fromUtf8("Kezdési idő:"));
    EXPECT_EQ(control<QLabel>("Label4")->text(), "Hossz:");
    EXPECT_EQ(control<QLabel>("Label5")->text(), QString::fromUtf8("Kezdési dátum:"));
    EXPECT_TRUE(control<QLabel>("Label1")->text().contains("Stampwell"));
    EXPECT_LE(control<QLabel>("Label1")->font().pointSizeF(), 7.0);
    for (const char* name : {"Text1", "Text2", "Text3", "Text4"}) {
        EXPECT_EQ(field(name)->alignment() & Qt::AlignHCenter, Qt::AlignHCenter) << name;
        EXPECT_EQ(field(name)->parentWidget(), control<QGroupBox>("Frame1")) << name;
    }

    EXPECT_EQ(field("Text1")->text(), "");
    EXPECT_EQ(field("Text2")->text(), "00:00:00");
    EXPECT_EQ(field("Text3")->text(), "00:00:00");
    EXPECT_EQ(field("Text4")->text(), "2024-01-15");  // today, by the program's clock
    EXPECT_EQ(bar()->minimum(), 0);
    EXPECT_EQ(bar()->maximum(), 100);
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_TRUE(control<QPlainTextEdit>("txtMedia")->isReadOnly());
    EXPECT_EQ(control<QPlainTextEdit>("txtMedia")->toPlainText(), "");
}

TEST_F(StampwellWindow, TabWalksTheControlsInTheirOrder) {
    button("Command1")->setFocus(Qt::TabFocusReason);
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Seven steps from the first button visit the other six controls and return to it, so the
    // order is checked as a closed circle. The key goes to whichever control has the focus, which
    // means that txtMedia has to pass Tab on as well.
    for (int i = 0; i < 7; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        visited << QApplication::focusWidget()->objectName();
    }
    // the progress bar takes no focus, so Tab passes over it
    EXPECT_EQ(visited, QStringList({"Command1", "Text1", "Text2", "Text3", "Text4", "txtMedia", "Command2",
                                    "Command1"}));
}

TEST_F(StampwellWindow, RecordingInTheRecordersFormFillsTheFieldsAndStartWritesItsCues) {
    const QString media = recording("abc-20060214-080000-010000-R64.wmv");
    choose(media);

    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].filters, QStringList{QString::fromUtf8("Video fájl (*.wmv)")});
    EXPECT_EQ(dialogs.fileRequests[0].defaultSuffix, "wmv");
    EXPECT_EQ(control<QPlainTextEdit>("txtMedia")->toPlainText(), media);
    EXPECT_EQ(control<QPlainTextEdit>("txtMedia")->toolTip(), media);
    EXPECT_EQ(field("Text1")->text(), "abc");
    EXPECT_EQ(field("Text2")->text(), "08:00:00");
    EXPECT_EQ(field("Text3")->text(), "01:00:00");
    EXPECT_EQ(field("Text4")->text(), "2006-02-14");

    start();
    const std::string sub = readFileBytes(dir / "abc-20060214-080000-010000-R64.sub");
    // One cue per second with both ends included: an hour has 3600 seconds, so the cues for 0 to
    // 3600 make 3601.
    EXPECT_EQ(countCues(sub), 3601);
    // The first cue is 68 bytes long: 2 for its number line, 30 for the time line and 36 for the
    // text with its empty line.
    EXPECT_EQ(sub.substr(0, 68), "1\n00:00:00.000 --> 00:00:01.000\nCh:abc, D: 2006.02.14, T: 08:00:00\n\n");
    // Cue n starts n - 1 seconds into the recording, so cue 3601 starts at 01:00:00 and shows
    // 08:00:00 plus 3600 seconds, which is 09:00:00.
    EXPECT_NE(sub.find("\n3601\n01:00:00.000 --> 01:00:01.000\nCh:abc, D: 2006.02.14, T: 09:00:00\n\n"),
              std::string::npos);
    EXPECT_EQ(sub.find('\r'), std::string::npos);

    const auto& done = onlyMessage();
    EXPECT_EQ(done.title, "Stampwell");
    EXPECT_EQ(done.text, QString::fromUtf8("A timecode elkészült: abc-20060214-080000-010000-R64.sub"));
    EXPECT_EQ(done.icon, MessageIcon::None);
    EXPECT_EQ(done.buttons, olvo::platform::MessageButtons::Ok);
    // The bar is scaled in seconds of length, not in cues, so it ends at 3600 although 3601 cues
    // were written.
    EXPECT_EQ(bar()->maximum(), 3600);
    EXPECT_EQ(bar()->value(), 3600);
    EXPECT_TRUE(button("Command2")->isEnabled());
}

TEST_F(StampwellWindow, OnlyRecordersNamesGiveFieldsOtherFilesGiveTheDefaults) {
    // Every hyphen of the whole path counts, the test folder's own among them.
    struct Case {
        std::string path;
        const char* channel;
        const char* start;
        const char* length;
        const char* date;
    } const cases[] = {
        {"felvetel.wmv", "", "00:00:00", "00:00:00", "2024-01-15"},
        {"hir-ado/R1-20060214-235958-000002.wmv", "R1", "23:59:58", "00:00:02", "2006-02-14"},  // folder's hyphen counts
        {"a-b/c-d/e-f/felvetel.wmv", "", "00:00:00", "00:00:00", "2024-01-15"},  // no short name in the name
        {"x-y/x-2006-0800", "x", "00:00:00", "00:00:00", "2006-080"},  // fields missing from the name refill
    };
    for (const auto& c : cases) {
        // Values found in no expected row, and a bar at 50, show that choosing a file replaces
        // what was there. Without them, a field left untouched could pass as one set to its
        // default.
        setFields("old", "11:11:11", "22:22:22", "1999-09-09");
        bar()->setValue(50);
        // The last row has only three hyphens of its own, so it reaches the needed four when the
        // test folder's path adds at least one. Its empty start and length then become 00:00:00,
        // while the odd date text stays as it is.
        const QString media = recording(c.path);
        choose(media);
        EXPECT_EQ(control<QPlainTextEdit>("txtMedia")->toPlainText(), media) << c.path;
        EXPECT_EQ(field("Text1")->text(), c.channel) << c.path;
        EXPECT_EQ(field("Text2")->text(), c.start) << c.path;
        EXPECT_EQ(field("Text3")->text(), c.length) << c.path;
        EXPECT_EQ(field("Text4")->text(), c.date) << c.path;
        EXPECT_EQ(bar()->value(), 0) << c.path;
    }
}

TEST_F(StampwellWindow, ThreeHyphensInTheWholePathAreNotARecordersName) {
    const std::string folder = dir.path().string();
    const auto folderHyphens = std::count(folder.begin(), folder.end(), '-');
    ASSERT_LE(folderHyphens, 3) << "the temporary folder's path holds too many hyphens for this test";
    // a recorder's name cut short so that the path holds exactly three hyphens
    std::string name = "abc";
    const char* const parts[] = {"-20060214", "-080000", "-010000"};
    // The name supplies the hyphens the folder's path lacks. With one in the path, two parts are
    // added and the name is abc-20060214-080000.wmv; with three, it is just abc.wmv.
    for (int i = 0; i < 3 - folderHyphens; ++i) name += parts[i];
    name += ".wmv";
    setFields("old", "11:11:11", "22:22:22", "1999-09-09");
    choose(recording(name));
    EXPECT_EQ(field("Text1")->text(), "");
    EXPECT_EQ(field("Text2")->text(), "00:00:00");
    EXPECT_EQ(field("Text3")->text(), "00:00:00");
    EXPECT_EQ(field("Text4")->text(), "2024-01-15");

    // one hyphen more, in a folder's name, and the fields come from the name
    choose(recording("x-y/" + name));
    // Only the channel is checked, because how many of the other fields the name holds depends on
    // the folder's path. With three hyphens there, the folder x-y brings the fourth but the name
    // has none to measure from.
    EXPECT_EQ(field("Text1")->text(), "abc");
}

TEST_F(StampwellWindow, AFileWithoutFieldsStaysChosen) {
    choose(recording("felvetel.wmv"));
    // Leaving the field turns "2" into 00:00:02, and two seconds give the three cues expected
    // below.
    typeAndLeave(field("Text3"), "2");
    start();
    EXPECT_EQ(countCues(readFileBytes(dir / "felvetel.sub")), 3);
    EXPECT_EQ(onlyMessage().text, QString::fromUtf8("A timecode elkészült: felvetel.sub"));
}

TEST_F(StampwellWindow, CancellingTheDialogKeepsTheRecordingAndReadsItsNameAgain) {
    const QString media = recording("abc-20060214-080000-010000-R64.wmv");
    choose(media);
    // These edits differ from what the name holds, so the checks at the end show that the name was
    // read again and the edits were overwritten.
    field("Text1")->setText("abc2");
    field("Text3")->setText("00:00:05");
    QTest::mouseClick(button("Command1"), Qt::LeftButton);  // no file in the script: cancelled
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    // The second dialog opens in the folder of the recording chosen before.
    EXPECT_EQ(dialogs.fileRequests[1].folder, QString::fromStdString(dir.path().string()));
    EXPECT_EQ(control<QPlainTextEdit>("txtMedia")->toPlainText(), media);
    EXPECT_EQ(field("Text1")->text(), "abc");
    EXPECT_EQ(field("Text3")->text(), "01:00:00");
}

TEST_F(StampwellWindow, CancellingTheFirstDialogLeavesTheDefaults) {
    field("Text1")->setText("xyz");
    QTest::mouseClick(button("Command1"), Qt::LeftButton);  // cancelled, nothing chosen before
    EXPECT_EQ(control<QPlainTextEdit>("txtMedia")->toPlainText(), "");
    EXPECT_EQ(field("Text1")->text(), "");
    EXPECT_EQ(field("Text2")->text(), "00:00:00");
    start();
    // Length and recording are both missing here, and the message is about the length: that check
    // comes first.
    EXPECT_EQ(onlyMessage().text, QString::fromUtf8("A Hossz mező nem lehet 00:00:00 !"));
}

TEST_F(StampwellWindow, LeavingATimeFieldTidiesItOrPutsTheUserBack) {
    struct Case {
        const char* typed;
        const char* result;
        bool putBack;
    } const cases[] = {
        {"930", "00:09:30", false}, {"8:5", "08:05:00", false},   {"93000", "09:30:00", false},
        {"5", "00:00:05", false},   {"25:00:00", "00:00:00", true}, {"12:60:00", "00:00:00", true},
        {"abc", "00:00:00", false},
    };
    for (const char* name : {"Text2", "Text3"}) {
        QLineEdit* edit = field(name);
        for (const auto& c : cases) {
            typeAndLeave(edit, c.typed);
            EXPECT_EQ(edit->text(), c.result) << name << " " << c.typed;
            if (c.putBack) {
                EXPECT_EQ(QApplication::focusWidget(), edit) << name << " " << c.typed;
                // The selection also serves the next row. The field still has the focus, so
                // setFocus changes nothing there, and the new keys replace the old text only
                // because it is selected.
                EXPECT_EQ(edit->selectedText(), edit->text()) << name << " " << c.typed;
            } else {
                EXPECT_NE(QApplication::focusWidget(), edit) << name << " " << c.typed;
            }
        }
    }
}

TEST_F(StampwellWindow, EmptiedFieldsAreRefilledAtOnce) {
    QLineEdit* time = field("Text2");
    // Gives the field a value other than its default, so that the refill can be seen.
    typeAndLeave(time, "930");
    time->setFocus(Qt::TabFocusReason);
    QTest::keyClick(time, Qt::Key_Delete);  // the whole text is selected
    // No Tab and no pause come before this check: the refill happens on the change itself, not on
    // leaving the field.
    EXPECT_EQ(time->text(), "00:00:00");

    QLineEdit* date = field("Text4");
    date->setText("2006-02-14");
    date->setFocus(Qt::TabFocusReason);
    QTest::keyClick(date, Qt::Key_Backspace);
    EXPECT_EQ(date->text(), "2024-01-15");
}

TEST_F(StampwellWindow, LeavingTheDateFieldKeepsADateAndReplacesAnythingElseWithToday) {
    QLineEdit* date = field("Text4");
    typeAndLeave(date, "2006.02.14.");
    // A readable date stays exactly as typed, dots included; leaving the field does not rewrite it
    // with hyphens.
    EXPECT_EQ(date->text(), "2006.02.14.");
    typeAndLeave(date, "2006-02-30");
    EXPECT_EQ(date->text(), "2024-01-15");
}

TEST_F(StampwellWindow, EnterChecksTheFieldAndMovesOn) {
    field("Text1")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field("Text1"), Qt::Key_Return);
    // Checked without letting events run: Enter moves the focus before the key press returns.
    EXPECT_EQ(QApplication::focusWidget(), field("Text2"));

    QTest::keyClicks(field("Text2"), "930");
    QTest::keyClick(field("Text2"), Qt::Key_Return);
    EXPECT_EQ(field("Text2")->text(), "00:09:30");
    EXPECT_EQ(QApplication::focusWidget(), field("Text3"));
    settle();
    EXPECT_EQ(field("Text3")->selectedText(), "00:00:00");

    QTest::keyClicks(field("Text3"), "25:00:00");
    QTest::keyClick(field("Text3"), Qt::Key_Enter);
    // If leaving the field had queued a return to it, that would run here, so the next focus check
    // shows that Enter does not put the user back as Tab does.
    settle();
    EXPECT_EQ(field("Text3")->text(), "00:00:00");
    EXPECT_EQ(QApplication::focusWidget(), field("Text4"));  // reset, and Enter still moves on

    field("Text3")->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClicks(field("Text3"), "1:0");
    QTest::keyClick(field("Text3"), Qt::Key_Return);
    EXPECT_EQ(field("Text3")->text(), "01:00:00");
    EXPECT_EQ(QApplication::focusWidget(), field("Text4"));

    QTest::keyClicks(field("Text4"), "2006-02-31");
    QTest::keyClick(field("Text4"), Qt::Key_Return);
    EXPECT_EQ(field("Text4")->text(), "2024-01-15");
    EXPECT_EQ(QApplication::focusWidget(), button("Command2"));

    QTest::keyClick(button("Command2"), Qt::Key_Return);  // and Enter there presses Start
    // The length is still 01:00:00 from the steps above, so Start passes that check and stops at
    // the missing recording.
    EXPECT_EQ(onlyMessage().text, QString::fromUtf8("Nincs kijelölve a felvétel!"));
}

TEST_F(StampwellWindow, AClickIntoAFieldSelectsItsWholeText) {
    field("Text3")->setText("01:00:00");
    // A mouse press places the cursor and drops a selection, so the whole text has to be selected
    // after the press has been handled.
    QTest::mouseClick(field("Text3"), Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), field("Text3"));
    EXPECT_EQ(field("Text3")->selectedText(), "01:00:00");
}

TEST_F(StampwellWindow, ZeroLengthIsRefusedBeforeAnythingIsWritten) {
    choose(recording("abc-20060214-080000-000000-R64.wmv"));
    start();
    const auto& refusal = onlyMessage();
    EXPECT_EQ(refusal.title, "Stampwell");
    EXPECT_EQ(refusal.text, "A Hossz mező nem lehet 00:00:00 !");
    EXPECT_EQ(refusal.icon, MessageIcon::Warning);
    // The recording is the sole file in the folder: no subtitle file was created, not even an
    // empty one.
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"abc-20060214-080000-000000-R64.wmv"});
}

TEST_F(StampwellWindow, StartWithoutARecordingIsRefused) {
    // A length of 01:00:00 gets past the zero-length check, which would otherwise answer first and
    // hide this refusal.
    typeAndLeave(field("Text3"), "1:0");
    start();
    const auto& refusal = onlyMessage();
    EXPECT_EQ(refusal.title, "Stampwell");
    EXPECT_EQ(refusal.text, QString::fromUtf8("Nincs kijelölve a felvétel!"));
    EXPECT_EQ(refusal.icon, MessageIcon::Warning);
}

TEST_F(StampwellWindow, ARecordingRemovedAfterChoosingIsReportedAndNothingIsLeftBehind) {
    const QString media = recording("abc-20060214-080000-010000-R64.wmv");
    choose(media);
    fs::remove(media.toStdString());
    start();
    const auto& error = onlyMessage();
    EXPECT_EQ(error.title, "Stampwell");
    // The message is the error number, a space and the system's text for it.
    EXPECT_EQ(error.text, QStringLiteral("%1 %2").arg(ENOENT).arg(systemErrorText(ENOENT)));
    EXPECT_EQ(error.icon, MessageIcon::Warning);
    EXPECT_TRUE(folderFiles().empty());
    EXPECT_TRUE(button("Command2")->isEnabled());
}

TEST_F(StampwellWindow, ASubtitleFileThatCannotBeCreatedIsReported) {
    choose(recording("abc-20060214-080000-010000-R64.wmv"));
    // A folder cannot be opened for writing as a file, so creating the subtitle fails with EISDIR
    // even when the tests run with full rights.
    fs::create_directory(dir / "abc-20060214-080000-010000-R64.sub");  // in the way of the file
    start();
    const auto& error = onlyMessage();
    EXPECT_EQ(error.text, QStringLiteral("%1 %2").arg(EISDIR).arg(systemErrorText(EISDIR)));
    EXPECT_EQ(error.icon, MessageIcon::Warning);
    EXPECT_TRUE(button("Command2")->isEnabled());
}

TEST_F(StampwellWindow, AFieldThatCannotBeReadIsReportedWithItsText) {
    choose(recording("abc-2006ABCD-080000-010000-R64.wmv"));
    // The eight characters after the short name are no number, so they stay unchanged. Choosing a
    // file does not apply the check made on leaving the date field, so the text lasts until Start
    // tries to read it.
    EXPECT_EQ(field("Text4")->text(), "2006ABCD");
    start();
    const auto& error = onlyMessage();
    EXPECT_EQ(error.icon, MessageIcon::Warning);
    // Only the beginning is compared, because the name of the field and its text follow the system
    // error.
    EXPECT_TRUE(error.text.startsWith(QStringLiteral("%1 %2").arg(EINVAL).arg(systemErrorText(EINVAL)))) << error.text;
    EXPECT_TRUE(error.text.contains(QString::fromUtf8("Kezdési dátum: 2006ABCD"))) << error.text;
    EXPECT_EQ(folderFiles(), std::vector<std::string>{"abc-2006ABCD-080000-010000-R64.wmv"});
}

TEST_F(StampwellWindow, StartIsDisabledWhileTheBarMovesAndASecondStartWritesNothingMore) {
    window->setProgressInterval(0);  // let events in after every cue
    choose(recording("abc-20060214-080000-000500-R64.wmv"));

    struct Seen {
        bool startEnabled;
        int value;
    };
    std::vector<Seen> seen;
    QTimer watcher;
    // A zero interval fires whenever events are processed, so the watcher runs inside the write,
    // at the points where the window lets events in.
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Ticks before and after the write are skipped, since the button is rightly enabled then
        // and would spoil the samples.
        if (!window->isWriting()) return;
        seen.push_back({button("Command2")->isEnabled(), bar()->value()});
        // The second click happens once, from within the first one's write. The single message and
        // the 301 cues checked below show that it started nothing.
        if (seen.size() == 1) QTest::mouseClick(button("Command2"), Qt::LeftButton);
    });
    watcher.start();
    start();
    watcher.stop();

    // Guards the loop below, which would pass without checking anything if no sample had been
    // taken.
    ASSERT_GE(seen.size(), 10u);
    for (const auto& s : seen) EXPECT_FALSE(s.startEnabled);
    EXPECT_GT(seen.front().value, 0);
    // Five minutes are 300 seconds, the bar's end, so the first sample must lie inside the range
    // and later ones further on.
    EXPECT_LT(seen.front().value, 300);
    EXPECT_LT(seen.front().value, seen.back().value);
    EXPECT_EQ(onlyMessage().text, QString::fromUtf8("A timecode elkészült: abc-20060214-080000-000500-R64.sub"));
    EXPECT_EQ(countCues(readFileBytes(dir / "abc-20060214-080000-000500-R64.sub")), 301);
    EXPECT_TRUE(button("Command2")->isEnabled());
}

TEST_F(StampwellWindow, ClosingDuringAWriteFinishesTheFileFirst) {
    window->setProgressInterval(0);
    choose(recording("abc-20060214-080000-000500-R64.wmv"));
    bool visibleAfterClose = false;
    // Queued before Start is pressed, so it runs when the write first lets events in. The
    // visibility is read right after close() to show that the request was put off.
    QTimer::singleShot(0, window.get(), [&] {
        window->close();
        visibleAfterClose = window->isVisible();
    });
    start();
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_EQ(countCues(readFileBytes(dir / "abc-20060214-080000-000500-R64.sub")), 301);
    EXPECT_EQ(dialogs.shown.size(), 1u);
    settle();
    // The close asked for during the write is carried out afterwards, with no second request.
    EXPECT_FALSE(window->isVisible());
}

TEST_F(StampwellWindow, WritesTheSameBytesAsCuewright) {
    struct Case {
        const char* name;  // the recording's file name
        const char* channel;
        const char* start;
        const char* length;
        const char* date;
        // Cuewright takes start and duration in seconds: 23:59:58 is 82800 + 3540 + 58 = 86398.
        std::vector<std::string> cuewrightFields;  // start, duration, date, channel
    } const cases[] = {
        {"R1-20060214-235958-000002-R64.wmv", "R1", "23:59:58", "00:00:02", "2006-02-14",
         {"86398", "2", "2006-02-14", "R1"}},
        {"szilveszter.wmv", "Kossuth Rádió ŐŰ €", "23:30:00", "01:00:00", "1999-12-31",
         {"84600", "3600", "1999.12.31.", "Kossuth Rádió ŐŰ €"}},
        // a whole day, as only a recording's name can give it; a channel the code page cannot hold
        {"nap-20240229-000000-240000-R64.wmv", "Ω-Rádió", "00:00:00", "24:00:00", "2024-02-29",
         {"0", "86400", "2024-02-29", "Ω-Rádió"}},
    };
    for (const auto& c : cases) {
        const QString media = recording(c.name);
        choose(media);
        // Must follow choose(), which fills the fields from the recording's name and would
        // overwrite these values.
        setFields(QString::fromUtf8(c.channel), c.start, c.length, c.date);
        dialogs.shown.clear();
        start();
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.name;
        ASSERT_EQ(dialogs.shown[0].icon, MessageIcon::None) << c.name << ": " << dialogs.shown[0].text;

        const fs::path sub = (dir / c.name).replace_extension(".sub");
        const std::string fromStampwell = readFileBytes(sub);
        // Both programs write to the same path beside the recording. Removing the first result
        // ensures that the bytes read next come from Cuewright and not from a file left by
        // Stampwell.
        fs::remove(sub);
        std::vector<std::string> argv{kCuewright, media.toStdString()};
        argv.insert(argv.end(), c.cuewrightFields.begin(), c.cuewrightFields.end());
        ASSERT_EQ(runProcess(argv).exitStatus, 0) << c.name;
        const std::string fromCuewright = readFileBytes(sub);
        // Equal files could still be equally short, so the number of cues is checked on its own:
        // duration plus one.
        EXPECT_EQ(countCues(fromStampwell), std::stoi(c.cuewrightFields[1]) + 1) << c.name;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files, which run to
        // 86401 cues for the whole day.
        EXPECT_TRUE(fromStampwell == fromCuewright) << c.name << ": the files differ";
    }
    // The file still in the folder is the one Cuewright wrote, already compared with Stampwell's.
    // Two seconds from 23:59:58 put its last cue exactly at midnight.
    EXPECT_EQ(readFileBytes(dir / "R1-20060214-235958-000002-R64.sub"), kMidnightExample);
}

}  // namespace
