// The sound-card steps of the recorder's start-up: the periodic timer, the
// sound-card list, the card and input kept from the last run, and the window
// closing when no card can record.

#include "recorder/window/level_meter_panel.h"
#include "recorder/window/main_window.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/recorder/audio_scripted_system.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Builds a card whose mixer has two destinations: an empty "Playback" at index 0 and "Recording"
// at index 1, which is why the tests look at destinations[1]. The recording line carries one
// selector with an item for each input, and each input is a source line with its own volume
// control at 20000.
ScriptedCard cardWithInputs(const std::string& name, std::vector<std::string> inputs) {
    ScriptedCard card(name);
    MixerScript& m = *card.mixer;
    ScriptedDestination recording{{"Recording", {m.selector("Select", static_cast<std::uint32_t>(inputs.size()), 0)}}, {}};
    for (const std::string& input : inputs) recording.sources.push_back({input, {m.volume("Volume", 20000)}});
    m.destinations = {{{"Playback", {}}, {}}, recording};
    return card;
}

// Counts the close requests the window gets.
class CloseWatch : public QObject {
public:
    int closes = 0;
    // Returning false lets the event go on to the window, so counting does not change how the
    // window closes.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};

class AudioStartupTest : public WithApplication, public ::testing::Test {
protected:
    AudioStartupTest() {
        writeFileBytes(folder / "bg.wmv", "");
        // The second line, "teszt", is also the base name of the state file that lastState writes;
        // the first is the title expected on the message box.
        writeFileBytes(folder / "olvo.ini", ansi("Teszt Rádió\r\nteszt\r\n" + folder.str("bg.wmv") + "\r\n/bin/sh\r\n1\r\n" +
                                                 folder.str("Media") + "\r\n"));
    }
    // Has to run before Form_Load, which reads the card from the first line and the input from the
    // second.
    void lastState(const std::string& card, const std::string& input) {
        writeFileBytes(folder / "teszt.ini", ansi(card + "\r\n" + input + "\r\n00:00:00\r\n00:00:00\r\n00:00:00\r\n"));
    }

    ProgramFolder folder;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ScriptedAudioSystem system;
};

TEST_F(AudioStartupTest, WithoutACardThatCanRecordTheWindowSaysSoAndCloses) {
    system.cards = {cardWithInputs("Mono Only", {"Line"})};
    // The card has an input line but offers just this one format bit, which is not enough for the
    // window to accept it.
    system.cards[0].formats = 0x1;
    Form1 form;
    CloseWatch watch;
    form.installEventFilter(&watch);
    form.Form_Load();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Nincs hangkártya telepítve!");
    EXPECT_EQ(dialogs.shown[0].title, "Teszt Rádió");
    EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(dialogs.shown[0].buttons, platform::MessageButtons::Ok);
    // Lets a close request that was queued rather than sent directly reach the filter before it is
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(watch.closes, 1);
    // The card is turned down before its mixer is ever opened.
    EXPECT_EQ(system.mixerOpens, 0);
}

TEST_F(AudioStartupTest, TheCardAndInputOfTheLastRunAreChosenAgain) {
    // The saved card is second and its saved input third, so choosing the first entry by default
    // would not pass.
    system.cards = {cardWithInputs("Card A", {"Line"}), cardWithInputs("Card B", {"CD", "Line In", "Microphone"})};
    lastState("Card B", "Microphone");
    Form1 form;
    form.Form_Load();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form.soundCards().cboAudioSource->currentText(), "Card B");
    EXPECT_EQ(form.soundCards().cboInput->currentText(), "Microphone");
    // Input 2 of 3 is item 0 of the card's selector.
    MixerScript& b = *system.cards[1].mixer;
    EXPECT_EQ(b.chosenItem(b.destinations[1].line.controls[0].desc.dwControlID), 0);
    ASSERT_NE(form.levelMeter().xt, nullptr);
    EXPECT_TRUE(form.levelMeter().takeBuffers) << "the meter is woken by its buffers";
}

TEST_F(AudioStartupTest, ACardOfTheLastRunThatIsGoneLeavesTheFirstCardChosenSilently) {
    system.cards = {cardWithInputs("Card A", {"Line", "Mic"})};
    // No card matches this name, while "Mic" is the second input of the card that is present: the
    // input is matched by name on its own, whichever card was chosen.
    lastState("Unplugged USB", "Mic");
    Form1 form;
    form.Form_Load();
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(form.soundCards().cboAudioSource->currentText(), "Card A");
    EXPECT_EQ(form.soundCards().cboInput->currentText(), "Mic") << "the input name still matches an input of the first card";
}

}  // namespace
