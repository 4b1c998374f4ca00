// The end of a run: the exit button, the window's close box and the
// termination signals, on a window with a scripted encoder and sound card.
#include "platform/services/exit_signals.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/level_meter_panel.h"
#include "recorder/window/schedule_editor.h"
#include "recorder/window/sound_card_panel.h"
#include "recorder/window/tray_icon.h"
#include "tests/recorder/start_stop_test_support.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <csignal>
#include <unistd.h>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

// Runs the exit paths of one window in-process and judges each by what is left behind: log lines,
// the saved state file, timers, mixer and encoder. The fixture sets the clock to 08:00:00, so
// expected log lines can be written out in full. Tests script the dialog answer first, trigger the
// exit, then either call expectRunEnded for a complete ending or check that nothing moved. Signal
// tests also have to pump the event loop, because the signal arrives outside the call that raised
// it.
const QString kQuestion = QStringLiteral("Valóban ki akar lépni?");
const QString kEndLine = QStringLiteral("Esemény napló kiírása. Program befejezése.");

// The constructor leaves a timer and an open mixer behind, so the checks for their release at the
// end have something to release, even in tests that never start a recording.
class ShutdownTest : public RecordingControlTest {
protected:
    ShutdownTest() {
        at("08:00:00");
        schedule(Mode::Now, "00:00:00", "00:10:00");
        form.levelMeter().createTimer();  // as start-up does
        form.soundCards().chooseCard();   // opens the card's mixer
    }

    std::string stateFile(const std::string& shortName) const { return folder.str(shortName + ".ini"); }

    // The log file's last lines (without the date in front) as the window shows them.
    QStringList fileLines() const {
        // Text ending in a line break splits into one empty piece too many: "a\r\nb\r\n" gives a,
        // b and an empty string. Dropping it makes back() the last written line.
        QStringList lines = QString::fromStdString(text::fromAnsi(logFileText())).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
        return lines;
    }

    // Holds for a normal ending only, with or without a recording before it. The short name
    // decides which state file must have been written, so a changed name is checked by passing the
    // new one.
    void expectRunEnded(const std::string& shortName) {
        const QStringList lines = fileLines();
        // Guards the size() - 2 index below. A fatal assertion leaves only this helper; the
        // calling test goes on.
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("2024.01.15.-08:00:00: ") + kEndLine);
        EXPECT_EQ(lines.back(), QStringLiteral("2024.01.15.-08:00:00: Beállítások mentése: ") +
                                    QString::fromStdString(stateFile(shortName)));
        EXPECT_EQ(StationDriver(form.station()).stateFileName().toStdString(), stateFile(shortName));
        // Compared as whole bytes: five lines in a fixed order, card, input, start, end and
        // length, each closed by CR LF and in the ANSI encoding. An extra or reordered line fails.
        EXPECT_EQ(readFileBytes(stateFile(shortName)),
                  ansi("Teszt kártya\r\n" + form.soundCards().cboInput->currentText().toStdString() + "\r\n" +
                       form.schedule().txtStartTime->text().toStdString() + "\r\n" + form.schedule().txtEnd->text().toStdString() +
                       "\r\n00:10:00\r\n"));
        EXPECT_FALSE(StationDriver(form.station()).logFileOpen()) << "the log is closed";
        EXPECT_TRUE(form.hasEnded());
        for (QTimer* timer : form.findChildren<QTimer*>()) EXPECT_FALSE(timer->isActive()) << "no timer fires after the end";
        EXPECT_EQ(form.levelMeter().xt, nullptr) << "the periodic timer is released";
        EXPECT_EQ(form.soundCards().hMixer, nullptr) << "the mixer is closed";
        EXPECT_EQ(programEnds, 0) << "nothing failed on the way";
    }
};

TEST_F(ShutdownTest, ExitButtonAskedYesStopsTheRecordingAndEndsTheLogWithTheTwoExitLines) {
    click();
    ASSERT_EQ(encoder().runState(), encoder::RunState::Running);
    ASSERT_NE(form.levelMeter().xt, nullptr);
    ASSERT_NE(form.soundCards().hMixer, nullptr);
    // The answer must be in place before the click, since the question is asked and answered
    // inside it.
    dialogs.answers = {platform::DialogAnswer::Yes};
    const std::size_t shownBefore = dialogs.shown.size();
    form.Command4->click();

    // Fatal, because back() on an empty list is undefined. Counting from shownBefore keeps earlier
    // dialogs out of the result.
    ASSERT_EQ(dialogs.shown.size(), shownBefore + 1);
    const platform::MessageRequest& asked = dialogs.shown.back();
    EXPECT_EQ(asked.text, kQuestion);
    EXPECT_EQ(asked.title, "Teszt Rádió");
    EXPECT_EQ(asked.icon, platform::MessageIcon::Question);
    EXPECT_EQ(asked.buttons, platform::MessageButtons::YesNo);
    EXPECT_EQ(encoder().stops, 1);
    EXPECT_EQ(encoder().runState(), encoder::RunState::Stopped);
    expectRunEnded("teszt");
}

TEST_F(ShutdownTest, ExitButtonAskedNoChangesNothing) {
    click();
    const std::string logBefore = logFileText();
    dialogs.answers = {platform::DialogAnswer::No};
    form.Command4->click();
    EXPECT_EQ(dialogs.shown.back().text, kQuestion);
    EXPECT_EQ(encoder().stops, 0);
    EXPECT_EQ(encoder().runState(), encoder::RunState::Running);
    // The whole log is compared, so even a note that the exit was refused would fail.
    EXPECT_EQ(logFileText(), logBefore);
    EXPECT_TRUE(StationDriver(form.station()).logFileOpen());
    EXPECT_FALSE(form.hasEnded());
    EXPECT_TRUE(StationDriver(form.station()).monitorOn());
    EXPECT_NE(form.levelMeter().xt, nullptr);
}

// No recording runs here. The name changes after the fixture set the station up, so the file name
// has to follow the settings as they are at the exit.
TEST_F(ShutdownTest, ClosingAfterTheShortNameChangedSavesTheLastStateUnderTheNewName) {
    StationDriver(form.station()).settings().channelShortName = QStringLiteral("uj");
    dialogs.answers = {platform::DialogAnswer::Yes};
    EXPECT_TRUE(form.close());
    EXPECT_EQ(dialogs.shown.back().text, kQuestion);
    expectRunEnded("uj");
    EXPECT_FALSE(std::filesystem::exists(stateFile("teszt"))) << "the old name's file is not written";
}

TEST_F(ShutdownTest, ClosingAnsweredNoKeepsTheWindowOpen) {
    dialogs.answers = {platform::DialogAnswer::No};
    const std::string logBefore = logFileText();
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.hasEnded());
    EXPECT_EQ(logFileText(), logBefore);
    EXPECT_TRUE(StationDriver(form.station()).logFileOpen());
}

// An empty state file name means there is nowhere to save: the window still closes, but neither
// exit line is logged and no file appears. That is why expectRunEnded does not fit here.
TEST_F(ShutdownTest, ClosingBeforeTheLastStateWasNamedEndsWithoutLogLines) {
    StationDriver(form.station()).stateFileName().clear();
    const std::string logBefore = logFileText();
    dialogs.answers = {platform::DialogAnswer::Yes};
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(form.hasEnded());
    EXPECT_EQ(logFileText(), logBefore);
    EXPECT_FALSE(std::filesystem::exists(stateFile("teszt")));
}

TEST_F(ShutdownTest, AFailingEncoderStopEndsTheProgramAtOnce) {
    click();
    encoder().stopResult = encoder::kInvalidArgument;
    dialogs.answers = {platform::DialogAnswer::Yes};
    form.Command4->click();
    // The end of the program is counted, not carried out, so the test can go on to see that the
    // normal closing line was never logged.
    EXPECT_EQ(programEnds, 1);
    EXPECT_FALSE(logFileText().find(text::toAnsi(kEndLine.toStdString())) != std::string::npos);
}

// A real SIGTERM to this process reaches the window through the signal pipe.
TEST_F(ShutdownTest, TerminationSignalRunsTheExitWithoutTheQuestion) {
    click();
    ASSERT_EQ(encoder().runState(), encoder::RunState::Running);
    // Must come before the kill: with no handler installed, SIGTERM would end the test process
    // itself.
    ASSERT_TRUE(platform::handleExitSignals(&form, [this](int number) { form.exitOnSignal(number); }));
    const std::size_t shownBefore = dialogs.shown.size();
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // Bounded to 100 rounds, so a signal that never reaches the window fails the checks below and
    // does not hang the test.
    for (int i = 0; i < 100 && !form.hasEnded(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    EXPECT_EQ(dialogs.shown.size(), shownBefore) << "nobody is asked";
    EXPECT_EQ(encoder().stops, 1);
    const QStringList lines = fileLines();
    // The signal's line, the cut file's finished line, then the exit's.
    const qsizetype signal =
        lines.indexOf("2024.01.15.-08:00:00: Leállítási jelzés érkezett (SIGTERM), a program befejezi a futását.");
    // indexOf gives -1 for a missing line, so this must hold before mid() is used. Searching from
    // the signal's line onward proves the order, as the same text earlier in the log would not
    // count.
    ASSERT_GE(signal, 0) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.mid(signal).join('\n').contains(QStringLiteral("Kódolás befejezve. Fájl neve: ")))
        << lines.join('\n').toStdString();
    expectRunEnded("teszt");
}

TEST_F(ShutdownTest, ExitButtonAfterAnEndedRunDoesNothing) {
    ASSERT_TRUE(platform::handleExitSignals(&form, [this](int number) { form.exitOnSignal(number); }));
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    for (int i = 0; i < 100 && !form.hasEnded(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(form.hasEnded());
    const std::size_t shownBefore = dialogs.shown.size();
    // Called directly, so the handler runs even if the button is disabled, when click() would do
    // nothing. No answer is scripted for either call.
    form.Command4_Click();
    EXPECT_TRUE(form.close()) << "the ended window closes without a question";
    EXPECT_EQ(dialogs.shown.size(), shownBefore);
}

// Without a tray the window only minimises: it is never hidden where nobody
// can bring it back.
TEST_F(ShutdownTest, WithoutATrayMinimisingLeavesTheWindowMinimised) {
    // A precondition of the machine: on a desktop with a tray the test fails here, as the case
    // cannot be shown there.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    form.show();
    form.showMinimized();
    QCoreApplication::processEvents();
    // The second round gives events queued during the first their turn.
    QCoreApplication::processEvents();
    // Qt counts a minimised window as visible, so both checks together tell minimised from hidden.
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isMinimized());
    EXPECT_FALSE(form.tray().isInTray());
    EXPECT_FALSE(form.tray().trayIcon->isVisible());
    EXPECT_TRUE(form.tray().isMinimisedOrInTray());
}

}  // namespace
