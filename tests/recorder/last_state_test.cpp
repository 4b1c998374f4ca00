// The last-state file: five positional lines, restored with exact,
// case-sensitive matching of the sound card and input line.

#include "recorder/window/main_window.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Saves and restores the last state through StationDriver and checks the file's bytes, the two
// combo boxes and the three time fields. Restoring takes two steps: restoreLastState reads the
// file, fills the time fields and keeps the two saved names, and selectSaved then looks those
// names up in lists that must already be filled. The clock and the dialogs are declared before the
// form, so they are constructed before it and destroyed after it.
class LastStateTest : public ::testing::Test, WithApplication {
protected:
    LastStateTest() {
        testApplication();
        // The driver hands out a reference, so this assignment sends both saving and restoring to
        // the temporary folder.
        StationDriver(form.station()).stateFileName() = QString::fromStdString(folder.str("teszt.ini"));
        form.soundCards().cboAudioSource->addItems({"Belső hangkártya", "USB Audio"});
        form.soundCards().cboInput->addItems({"Mikrofon", "Vonalbemenet"});
    }
    ProgramFolder folder;
    FakeClock clock;
    ScriptedDialogs dialogs;
    Form1 form;
};

TEST_F(LastStateTest, SaveWritesTheSelectedEntriesAndTheThreeFields) {
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    form.soundCards().cboInput->setCurrentIndex(0);
    form.schedule().txtStartTime->setText("06:00:00");
    form.schedule().txtEnd->setText("07:30:00");
    form.schedule().txtDuration->setText("01:30:00");
    StationDriver(form.station()).saveLastState();
    // The order is card, input, start, end, duration, in ANSI, with a CRLF after the last line
    // too.
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"),
              ansi("USB Audio\r\nMikrofon\r\n06:00:00\r\n07:30:00\r\n01:30:00\r\n"));
}

TEST_F(LastStateTest, NothingSelectedIsSavedAsAnEmptyLine) {
    // Index -1 means no current entry. Its line is still written, because the lines are told apart
    // only by position and a dropped one would shift the times up.
    form.soundCards().cboAudioSource->setCurrentIndex(-1);
    form.soundCards().cboInput->setCurrentIndex(-1);
    StationDriver(form.station()).saveLastState();
    EXPECT_EQ(readFileBytes(folder / "teszt.ini"), "\r\n\r\n00:00:00\r\n00:00:00\r\n00:00:00\r\n");
}

TEST_F(LastStateTest, SaveThenRestoreGivesBackTheSameState) {
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    form.soundCards().cboInput->setCurrentIndex(1);
    // The recording crosses midnight: 23:15:00 plus 01:00:00 ends at 00:15:00. The end is earlier
    // than the start and must still come back unchanged.
    form.schedule().txtStartTime->setText("23:15:00");
    form.schedule().txtEnd->setText("00:15:00");
    form.schedule().txtDuration->setText("01:00:00");
    StationDriver(form.station()).saveLastState();

    // A second form has none of the first one's selections or texts, so what it shows afterwards
    // can only come from the file.
    Form1 again;
    StationDriver(again.station()).stateFileName() = StationDriver(form.station()).stateFileName();
    again.soundCards().cboAudioSource->addItems({"Belső hangkártya", "USB Audio"});
    again.soundCards().cboInput->addItems({"Mikrofon", "Vonalbemenet"});
    StationDriver(again.station()).restoreLastState();
    // Has to follow both addItems and restoreLastState: it needs the entries to search and the
    // names to search for.
    again.soundCards().selectSaved(again.station().savedSoundCard(), again.station().savedInput());
    EXPECT_EQ(again.soundCards().cboAudioSource->currentText(), "USB Audio");
    EXPECT_EQ(again.soundCards().cboInput->currentText(), "Vonalbemenet");
    EXPECT_EQ(again.schedule().txtStartTime->text(), "23:15:00");
    EXPECT_EQ(again.schedule().txtEnd->text(), "00:15:00");
    EXPECT_EQ(again.schedule().txtDuration->text(), "01:00:00");
}

TEST_F(LastStateTest, CardAndInputAreMatchedExactlyWithLetterCase) {
    struct Case {
        const char* card;
        const char* input;
        int cardIndex;
        int inputIndex;
    };
    // Card and input are matched independently: in the last row the unknown card leaves index 0
    // while the input still moves to 1.
    const Case cases[] = {
        {"USB Audio", "Vonalbemenet", 1, 1},
        {"usb audio", "vonalbemenet", 0, 0},    // differs only in case: nothing changes
        {"USB Audio ", "Mikrofon", 0, 0},       // a trailing blank is a different name
        {"Kihúzott kártya", "Vonalbemenet", 0, 1},  // a card no longer installed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        // A name without a match leaves the selection as it is, so each case starts from 0;
        // otherwise the 1 and 1 of the first case would carry over into the second.
        form.soundCards().cboAudioSource->setCurrentIndex(0);
        form.soundCards().cboInput->setCurrentIndex(0);
        writeFileBytes(folder / "teszt.ini", ansi(std::string(c.card) + "\r\n" + c.input + "\r\n00:00:00\r\n"));
        StationDriver(form.station()).restoreLastState();
        form.soundCards().selectSaved(form.station().savedSoundCard(), form.station().savedInput());
        EXPECT_EQ(form.soundCards().cboAudioSource->currentIndex(), c.cardIndex);
        EXPECT_EQ(form.soundCards().cboInput->currentIndex(), c.inputIndex);
    }
}

TEST_F(LastStateTest, ShortFileRestoresWhatItHasAndLaterLinesAreIgnored) {
    // Values other than the default 00:00:00 show that a missing line leaves its field alone
    // instead of resetting it.
    form.schedule().txtEnd->setText("11:11:11");
    form.schedule().txtDuration->setText("22:22:22");
    writeFileBytes(folder / "teszt.ini", "Kártya\r\nBemenet\r\n05:00:00\r\n");
    StationDriver(form.station()).restoreLastState();
    EXPECT_EQ(form.schedule().txtStartTime->text(), "05:00:00");
    EXPECT_EQ(form.schedule().txtEnd->text(), "11:11:11");
    EXPECT_EQ(form.schedule().txtDuration->text(), "22:22:22");

    // Now all five lines are there, so the end and the duration are replaced as well; the sixth
    // and seventh have no field to go to.
    writeFileBytes(folder / "teszt.ini", "a\r\nb\r\n01:00:00\r\n02:00:00\r\n01:00:00\r\nsixth\r\nseventh\r\n");
    StationDriver(form.station()).restoreLastState();
    EXPECT_EQ(form.schedule().txtStartTime->text(), "01:00:00");
    EXPECT_EQ(form.schedule().txtEnd->text(), "02:00:00");
    EXPECT_EQ(form.schedule().txtDuration->text(), "01:00:00");
}

TEST_F(LastStateTest, TimeTextsAreRestoredAsTheyStand) {
    // Restoring does not check or reformat the times: "9:5" is not padded and "hello" is not
    // refused.
    writeFileBytes(folder / "teszt.ini", "\r\n\r\n9:5\r\nhello\r\n250000\r\n");
    StationDriver(form.station()).restoreLastState();
    EXPECT_EQ(form.schedule().txtStartTime->text(), "9:5");
    EXPECT_EQ(form.schedule().txtEnd->text(), "hello");
    EXPECT_EQ(form.schedule().txtDuration->text(), "250000");
}

TEST_F(LastStateTest, UnreadableFileIsLoggedAndChangesNothing) {
    // A directory under the state file's name exists but cannot be read as a file, which brings
    // about the failure without touching permissions.
    std::filesystem::create_directory(folder / "teszt.ini");
    StationDriver(form.station()).restoreLastState();
    EXPECT_EQ(form.schedule().txtStartTime->text(), "00:00:00");
    EXPECT_TRUE(form.station().logWindowText().contains("Az utolsó állapot nem olvasható: " + StationDriver(form.station()).stateFileName()));
}

}  // namespace
