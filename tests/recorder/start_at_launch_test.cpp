// The unattended start: Start pressed once after start-up, as the operator's
// click would (the command line itself: tests/programs).
#include "recorder/window/sound_card_panel.h"
#include "recorder/core/station_driver.h"
#include "tests/recorder/start_stop_test_support.h"

#include <filesystem>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

using StartAtLaunchTest = RecordingControlTest;

const QString kLaunchLine = QStringLiteral("Automatikus indítás (--start).");

TEST_F(StartAtLaunchTest, ArmsTheRestoredScheduleAsAClickWould) {
    struct Case {
        Mode mode;
        std::size_t encoderStarts;
        QString startLine;  // empty when the monitor starts the encoder later
    };
    const Case cases[] = {
        {Mode::Daily, 0, {}},
        {Mode::Once, 0, {}},
        {Mode::Now, 1, QStringLiteral("Encoder indítása - MOST")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        at("09:00:00");
        schedule(c.mode, "10:00:00", "00:30:00");
        const std::size_t before = startsMade();
        StationDriver(form.station()).setLogWindowText({});

        form.pressStartAtLaunch();

        EXPECT_EQ(startsMade() - before, c.encoderStarts);
        EXPECT_EQ(caption(), "&Stop");
        EXPECT_TRUE(StationDriver(form.station()).monitorOn());
        EXPECT_TRUE(StationDriver(form.station()).startArmed());
        for (QWidget* control : scheduleControls(form)) EXPECT_FALSE(control->isEnabled());
        const QStringList lines = logLines(form);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.front(), QStringLiteral("09:00:00: ") + kLaunchLine);
        EXPECT_EQ(count(lines, QStringLiteral("Csatorna: teszt;")), 1);
        if (!c.startLine.isEmpty()) {
            EXPECT_EQ(count(lines, c.startLine), 1);
        }
        EXPECT_NE(logFileText().find(ansi(kLaunchLine.toStdString())), std::string::npos);
        // The last state was saved, as a click saves it.
        EXPECT_NE(readFileBytes(folder / "teszt.ini").find("00:30:00"), std::string::npos);
        EXPECT_TRUE(dialogs.shown.empty());

        // Back to idle for the next case, as a confirmed stop leaves it.
        dialogs.answers.push_back(platform::DialogAnswer::Ok);
        at("09:00:01");
        click();
        ASSERT_EQ(caption(), "&Start");
        dialogs.shown.clear();
    }
}

TEST_F(StartAtLaunchTest, MissingLengthGivesTheMessageOfAClick) {
    schedule(Mode::Daily, "10:00:00", "00:00:00");
    form.pressStartAtLaunch();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Nincs megadva kódolási idő!");
    EXPECT_EQ(caption(), "&Start");
    EXPECT_FALSE(StationDriver(form.station()).monitorOn());
    EXPECT_TRUE(std::filesystem::exists(folder / "teszt.ini")) << "saved before the length check, as a click does";
}

TEST_F(StartAtLaunchTest, PressesNothingWithoutASoundCardOrWhenAlreadyArmed) {
    schedule(Mode::Daily, "10:00:00", "00:30:00");
    form.soundCards().cboAudioSource->clear();  // start-up found no card and is closing the window
    form.pressStartAtLaunch();
    EXPECT_EQ(caption(), "&Start");
    EXPECT_TRUE(form.station().logWindowText().isEmpty());

    form.soundCards().connectControls();
    form.soundCards().fillSoundCards();
    click();
    ASSERT_EQ(caption(), "&Stop");
    // A second press would ask to stop; the unattended start never stops anything.
    form.pressStartAtLaunch();
    EXPECT_EQ(caption(), "&Stop");
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(count(logLines(form), kLaunchLine), 0);
}

}  // namespace
