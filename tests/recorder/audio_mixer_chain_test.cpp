// The chain of choices that runs when a sound card is chosen, against mixers
// laid out by the tests.

#include "recorder/window/level_meter_panel.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/main_window.h"
#include "recorder/window/sound_card_panel.h"
#include "tests/recorder/audio_scripted_system.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/case_names.h"
#include "tests/support/scripted_dialogs.h"

#include <QComboBox>
#include <QListWidget>
#include <QSlider>

#include <gtest/gtest.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Fills the sound card panel from scripted cards and checks what the fill and later choices
// select: card, destination line, input, control and slider level. A test lays out its cards, puts
// them in system.cards and then calls fillSoundCards. After that it acts through the window's
// widgets, or changes the mixer script directly, and compares the two sides. A ScriptedCard
// reaches its mixer through a pointer that its copy in system.cards shares, so a test can watch
// the mixer through either. The entries overloads turn a list widget into plain strings for
// comparison.
QStringList entries(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

QStringList entries(const QListWidget* list) {
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
}

// A card laid out like a classic sound card: a playback destination and a
// recording destination whose first control is the input selector, and inputs
// whose first control is a switch and whose last is the level.
ScriptedCard classicCard(const std::string& name, int inputs, int selectedItem) {
    // The inputs get levels of 1000, 2000, 3000 and so on, so a slider value tells which input it
    // came from. Selector items count the inputs from the end: with 3 inputs, selectedItem 2 means
    // input 0, "CD". The inputs argument must not exceed 5, the length of the names table.
    ScriptedCard card{name};
    MixerScript& m = *card.mixer;
    ScriptedDestination playback{{"Master Volume", {m.volume("Volume", 40000), m.onOff("Mute", 0)}}, {}};
    // The selector gets as many items as there are inputs, because the panel follows no input when
    // the two counts differ.
    ScriptedDestination recording{{"Recording Control", {m.selector("Select", static_cast<std::uint32_t>(inputs), selectedItem)}}, {}};
    const char* names[] = {"CD", "Line In", "Microphone", "Stereo Mix", "Aux"};
    for (int i = 0; i < inputs; ++i)
        recording.sources.push_back({names[i], {m.onOff("Select", 1), m.volume("Volume", 1000 * (i + 1))}});
    // The order matters: recording has to be destination 1, the index that selectorId and the
    // tests use.
    m.destinations = {playback, recording};
    return card;
}

// Needs a card whose second destination has the selector as its first control, as classicCard
// builds it; with a single destination the index is out of range.
std::uint32_t selectorId(ScriptedCard& card) { return card.mixer->destinations[1].line.controls[0].desc.dwControlID; }

// The signals are connected and the meter's timer exists before a test fills the cards, since the
// fill makes selections that run on to the controls and the meter.
class MixerChainTest : public WithApplication, public ::testing::Test {
protected:
    MixerChainTest() {
        form.soundCards().connectControls();
        form.levelMeter().createTimer();
    }
    // The scripted dialogs and audio system are declared before the form, so they are in place
    // when Form1 is built and still there when it is destroyed.
    ScriptedDialogs dialogs;
    ScriptedAudioSystem system;
    Form1 form;
};

TEST_F(MixerChainTest, TheRecordingDestinationAndTheSelectedInputAreTaken) {
    // Item 1 of 3 is chosen on the card: in reverse order that is input 1 of 3 ("Line In").
    system.cards = {classicCard("Card A", 3, 1)};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    EXPECT_EQ(entries(form.soundCards().cboAudioSource), QStringList{"Card A"});
    EXPECT_EQ(form.soundCards().cboDestLine->currentIndex(), 1);
    EXPECT_EQ(entries(form.soundCards().cboInput), (QStringList{"CD", "Line In", "Microphone"}));
    EXPECT_EQ(form.soundCards().cboInput->currentText(), "Line In");
    EXPECT_EQ(entries(form.soundCards().List3), QStringList{"Select"});
    EXPECT_EQ(entries(form.soundCards().List2), (QStringList{"Select", "Volume"}));
    EXPECT_EQ(form.soundCards().List2->currentRow(), 1) << "the first control is a switch: the last one is the level";
    EXPECT_EQ(form.soundCards().Slider1->maximum(), 65535);
    // "Line In" is input 1, so its level is 1000 * (1 + 1) = 2000.
    EXPECT_EQ(form.soundCards().Slider1->value(), 2000);
    // The fill chose input 1 from item 1, and the reverse of input 1 is 3 - 1 - 1 = 1 again, so
    // the card's own choice survives being read.
    EXPECT_EQ(system.cards[0].mixer->chosenItem(selectorId(system.cards[0])), 1);
}

// expectedItem is inputs - 1 - chosen: input 1 of 5 is item 5 - 1 - 1 = 3.
struct InputCase {
    int inputs, chosen, expectedItem;
};
void PrintTo(const InputCase& c, std::ostream* os) { *os << "input " << c.chosen << " of " << c.inputs; }

class ChoosingAnInputTest : public MixerChainTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(ChoosingAnInputTest, SetsTheSelectorToTheReverseItem) {
    const InputCase c = GetParam();
    // The selector starts at item 0, the last input. In the case {3, 2, 0} the box therefore
    // already stands on input 2, setCurrentIndex changes nothing, and the card has to remain at
    // item 0.
    system.cards = {classicCard("Card A", c.inputs, 0)};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    form.soundCards().cboInput->setCurrentIndex(c.chosen);
    EXPECT_EQ(system.cards[0].mixer->chosenItem(selectorId(system.cards[0])), c.expectedItem);
    EXPECT_EQ(form.soundCards().cboInput->currentIndex(), c.chosen);
    EXPECT_EQ(form.soundCards().Slider1->value(), 1000 * (c.chosen + 1)) << "the chosen input's level";
}

INSTANTIATE_TEST_SUITE_P(Inputs, ChoosingAnInputTest,
                         ::testing::Values(InputCase{3, 0, 2}, InputCase{3, 2, 0}, InputCase{5, 1, 3},
                                           InputCase{2, 0, 1}),
                         PrintedCaseName());

TEST_F(MixerChainTest, AMixerWithOneDestinationUsesDestinationZero) {
    ScriptedCard card{"USB Mic"};
    MixerScript& m = *card.mixer;
    // The input has a single control, so its first and last are the same one. The selector's one
    // item belongs to the one input: 1 - 1 - 0 = 0.
    m.destinations = {{{"Capture", {m.selector("Select", 1, 0)}}, {{"Mic", {m.volume("Volume", 300)}}}}};
    system.cards = {card};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    EXPECT_EQ(form.soundCards().cboDestLine->currentIndex(), 0);
    EXPECT_EQ(form.soundCards().cboInput->currentText(), "Mic");
    EXPECT_EQ(form.soundCards().Slider1->value(), 300);
}

// boundRow is the List2 row that the slider takes its level from: row 0 when firstValue is greater
// than 1, otherwise the last row. A switch reads 0 or 1, so a first control at such a value is not
// taken for a level.
struct FirstControlCase {
    std::int32_t firstValue;
    int boundRow;
};
void PrintTo(const FirstControlCase& c, std::ostream* os) { *os << "first control at " << c.firstValue; }

class GreaterThanOneTest : public MixerChainTest, public ::testing::WithParamInterface<FirstControlCase> {};

TEST_P(GreaterThanOneTest, TheFirstControlIsTakenOnlyWhenItHoldsARealLevel) {
    ScriptedCard card{"Card A"};
    MixerScript& m = *card.mixer;
    const FirstControlCase c = GetParam();
    // The bare playback destination makes the recording one destination 1. "Middle" is neither
    // first nor last, and its 7 differs from the other values, so a slider bound to it would show.
    m.destinations = {{{"Playback", {}}, {}},
                      {{"Recording", {m.selector("Select", 1, 0)}},
                       {{"Line", {m.volume("First", c.firstValue), m.volume("Middle", 7), m.volume("Last", 9000)}}}}};
    system.cards = {card};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    EXPECT_EQ(form.soundCards().List2->currentRow(), c.boundRow);
    // With a firstValue of 1 the slider shows 9000 from row 2; with 2 it shows 2 from row 0.
    EXPECT_EQ(form.soundCards().Slider1->value(), c.boundRow == 0 ? c.firstValue : 9000);
}

INSTANTIATE_TEST_SUITE_P(FirstValues, GreaterThanOneTest,
                         ::testing::Values(FirstControlCase{0, 2}, FirstControlCase{1, 2}, FirstControlCase{2, 0},
                                           FirstControlCase{40000, 0}),
                         PrintedCaseName());

TEST_F(MixerChainTest, NoInputIsFollowedWhenTheSelectorsItemsDifferFromTheInputs) {
    ScriptedCard card = classicCard("Card A", 3, 0);
    // The selector has 4 items for 3 inputs.
    ScriptedControl& selector = card.mixer->destinations[1].line.controls[0];
    // Assigning through the reference replaces the selector inside the card's mixer, before the
    // panel has read it.
    selector = card.mixer->selector("Select", 4, 0);
    system.cards = {card};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    EXPECT_EQ(form.soundCards().cboInput->count(), 3);
    // Pairing items with inputs from the end needs equal counts. Here the box is filled but stands
    // on no input, and without an input List2 has no controls to offer.
    EXPECT_EQ(form.soundCards().cboInput->currentIndex(), -1);
    EXPECT_EQ(form.soundCards().List2->count(), 0);
}

TEST_F(MixerChainTest, AnInputChosenInAnotherMixerProgramIsFollowed) {
    // Item 2 of 3 is input 0, "CD". It differs from the item chosen below, so Slider2 really has
    // to move.
    system.cards = {classicCard("Card A", 3, 2)};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    ASSERT_EQ(form.soundCards().cboInput->currentText(), "CD");
    // Another program chooses item 0 (the last input); the once-a-second
    // reading of the selector moves Slider2, which follows it.
    ScriptedCard& card = system.cards[0];
    // The selector's values are one flag per item. Setting them in the script goes past the
    // window, which learns of the change from the next reading.
    card.mixer->find(selectorId(card))->values = {1, 0, 0};
    // QSlider reports a value when it changes, as it does here from item 2 to item 0; the panel
    // then picks input 3 - 1 - 0 = 2.
    form.soundCards().Slider2->setValue(form.soundCards().getControlValue(form.soundCards().destControls[0]));
    EXPECT_EQ(form.soundCards().cboInput->currentText(), "Microphone");
}

TEST_F(MixerChainTest, Slider1WritesTheLevelOfTheChosenInput) {
    system.cards = {classicCard("Card A", 3, 1)};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    // Within an input's controls, index 0 is the switch and index 1 the level.
    const std::uint32_t lineInLevel = system.cards[0].mixer->destinations[1].sources[1].controls[1].desc.dwControlID;
    // Drops whatever the fill may have written, so that the count below belongs to the slider's
    // move.
    system.cards[0].mixer->writes.clear();
    form.soundCards().Slider1->setValue(12345);
    ASSERT_EQ(system.cards[0].mixer->writes.size(), 1u);
    EXPECT_EQ(system.cards[0].mixer->writes[0].controlId, lineInLevel);
    EXPECT_EQ(system.cards[0].mixer->writes[0].values, std::vector<std::int32_t>{12345});
    EXPECT_EQ(form.soundCards().Slider1->property("selLength").toInt(), 12345);
}

TEST_F(MixerChainTest, ANarrowerRangeNeverOverwritesTheNewCardsLevel) {
    system.cards = {classicCard("Card A", 2, 0), classicCard("Card B", 2, 0)};
    // Card B's inputs have only a level, running 0..31; its chosen input sits at 3.
    MixerScript& b = *system.cards[1].mixer;
    for (ScriptedLine& s : b.destinations[1].sources) s.controls = {b.volume("Volume", 3, 31)};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    // QSlider clamps its value when its maximum shrinks and reports that as a change. Going from
    // 60000 to a range that ends at 31 yields 31, and passing this on would push card B from 3 to
    // its maximum.
    form.soundCards().Slider1->setValue(60000);
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    EXPECT_EQ(form.soundCards().Slider1->maximum(), 31);
    EXPECT_EQ(form.soundCards().Slider1->value(), 3);
    // Item 0 of 2 is input 1, hence sources[1], where the level is now the single control.
    EXPECT_EQ(b.destinations[1].sources[1].controls[0].values, std::vector<std::int32_t>{3});
}

TEST_F(MixerChainTest, ABusyCardShowsTheMessageAndLeavesTheMeterStopped) {
    system.cards = {classicCard("Card A", 2, 0), classicCard("Card B", 2, 0)};
    system.cards[1].mixerBusy = true;
    StationDriver(form.station()).setCaption("Teszt Rádió");
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    ASSERT_TRUE(dialogs.shown.empty());
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "A hangkártya használatban van!");
    EXPECT_EQ(dialogs.shown[0].title, "Teszt Rádió");
    EXPECT_EQ(dialogs.shown[0].icon, platform::MessageIcon::Critical);
    EXPECT_EQ(dialogs.shown[0].buttons, platform::MessageButtons::Ok);
    // The fill had started the meter on card A; choosing the busy card must leave neither the
    // timer running nor that wave input open.
    EXPECT_FALSE(form.levelMeter().xt->Enabled());
    EXPECT_EQ(form.levelMeter().hWaveIn, nullptr);
    // The lists keep what the first card put there.
    EXPECT_EQ(entries(form.soundCards().cboInput), (QStringList{"CD", "Line In"}));
}

TEST_F(MixerChainTest, OnlyCardsThatRecordOurFormatAreOfferedUnderTheirOwnNumbers) {
    system.cards = {classicCard("Mono Only", 1, 0), classicCard("Card B", 2, 1)};
    system.cards[0].formats = 0x1;  // 11 kHz mono 8-bit only
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    EXPECT_EQ(entries(form.soundCards().cboAudioSource), QStringList{"Card B"});
    // The item data is the card's number in the system, 1, although it stands in row 0 because the
    // card before it was left out. Using the row as the number would open the wrong card.
    EXPECT_EQ(form.soundCards().cboAudioSource->itemData(0).toUInt(), 1u);
    EXPECT_EQ(form.soundCards().cboInput->currentText(), "CD") << "card B's mixer was opened";
}

TEST_F(MixerChainTest, WithoutAUsableCardTheListStaysEmpty) {
    system.cards = {classicCard("Mono Only", 1, 0)};
    system.cards[0].formats = 0x1;
    EXPECT_FALSE(form.soundCards().fillSoundCards());
    EXPECT_EQ(form.soundCards().cboAudioSource->count(), 0);
    // The format check comes before the mixer, so a card that fails it is not opened at all.
    EXPECT_EQ(system.mixerOpens, 0);
}

TEST_F(MixerChainTest, ACardWithAnEmptyMixerHasNoInputsAndStillStartsTheMeter) {
    // The second card has a name and no destinations. Unlike a busy mixer this is no error: the
    // lists empty, no message comes up and the meter goes on to the new card.
    system.cards = {classicCard("Card A", 2, 0), ScriptedCard("No Mixer")};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    ASSERT_EQ(form.soundCards().cboInput->count(), 2);
    form.soundCards().cboAudioSource->setCurrentIndex(1);
    EXPECT_EQ(form.soundCards().cboDestLine->count(), 0);
    EXPECT_EQ(form.soundCards().cboInput->count(), 0) << "card A's inputs are gone";
    EXPECT_EQ(form.soundCards().List2->count(), 0);
    EXPECT_EQ(form.soundCards().List3->count(), 0);
    // One opening comes from the fill for card A, the other from the change to the second card.
    EXPECT_EQ(system.waveOpens, 2);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(MixerChainTest, ALineOfManyControlsOffersItsFirst21) {
    ScriptedCard card{"Big"};
    MixerScript& m = *card.mixer;
    ScriptedLine line{"Line", {}};
    // The levels run from 100 to 124, so the slider tells which control was bound. C0 at 100 is
    // above 1 and is taken; the last one offered, C20, would give 120.
    for (int i = 0; i < 25; ++i) line.controls.push_back(m.volume(("C" + std::to_string(i)).c_str(), 100 + i));
    m.destinations = {{{"Playback", {}}, {}}, {{"Recording", {m.selector("Select", 1, 0)}}, {line}}};
    system.cards = {card};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    EXPECT_EQ(form.soundCards().List2->count(), 21);
    EXPECT_EQ(form.soundCards().Slider1->value(), 100);
}

TEST_F(MixerChainTest, ASelectorOfMoreThan51ItemsChoosesAmongItsFirst51) {
    ScriptedCard card{"Huge"};
    MixerScript& m = *card.mixer;
    m.destinations = {{{"Playback", {}}, {}}, {{"Recording", {m.selector("Select", 60, 59)}}, {}}};
    system.cards = {card};
    ASSERT_TRUE(form.soundCards().fillSoundCards());
    const MixerControlEntry& selector = form.soundCards().destControls[0];
    // The first 51 items are 0 to 50. When none of them is chosen the result is the item count,
    // 60, which cannot be mistaken for an item because those end at 59.
    EXPECT_EQ(form.soundCards().getControlValue(selector), 60) << "item 59 lies beyond the first 51: none of them is chosen";
    // Item 50 is the last one that can be set; 55 is refused below although the selector has such
    // an item.
    EXPECT_TRUE(form.soundCards().setControlValue(selector, 50));
    EXPECT_EQ(m.chosenItem(selector.dwControlID), 50);
    EXPECT_FALSE(form.soundCards().setControlValue(selector, 55));
}

}  // namespace
