// The tray icon on the test desktop (Xvfb, openbox, trayer): minimising hides
// the window into the tray, a double click and the menu bring it back, the
// menu's exit closes the window the usual way.
#include "recorder/core/station.h"
#include "recorder/shell/form1.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace olvo;
using namespace olvo::test;
using namespace olvo::recorder;

namespace {

bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition()) return true;
    }
    return condition();
}

int xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/timeout", "20", "/usr/bin/xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv).exitStatus;
}

// Clicks on the middle of the tray icon until the condition holds. The tray
// embeds and places a new or redrawn icon a moment after it appears, and a
// click in that moment is lost; the pointer is moved away first, because a
// synchronous move to where it already is would wait for nothing.
bool clickIconUntil(const QSystemTrayIcon& icon, const std::vector<std::string>& click,
                    const std::function<bool()>& condition) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QPoint centre = icon.geometry().center();
        std::vector<std::string> arguments = {"mousemove", "0", "0", "mousemove", "--sync",
                                              std::to_string(centre.x()), std::to_string(centre.y())};
        arguments.insert(arguments.end(), click.begin(), click.end());
        if (xdotool(arguments) != 0) return false;
        if (pumpUntil(condition, 700)) return true;
    }
    return false;
}

class TrayTest : public WithApplication, public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display) << "no X display: start the test services (scripts/lib/services.sh)";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "trayer is not running";
        form.station().setCaption(kCaption);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void minimise() {
        ASSERT_EQ(xdotool({"windowminimize", "--sync", std::to_string(form.winId())}), 0);
        ASSERT_TRUE(pumpUntil([this] { return form.isInTray() && !form.isVisible(); })) << "the window did not go to the tray";
        ASSERT_TRUE(pumpUntil([this] { return form.trayIcon->geometry().isValid(); })) << "the tray did not place the icon";
    }

    const QString kCaption = QStringLiteral("Hajnal Rádió és Televízió 101.5 MHz - a nagyon hosszú nevű adó stúdiója");
    ScriptedDialogs dialogs;
    Form1 form;
};

TEST_F(TrayTest, MinimisingHidesTheWindowInTheTrayAndADoubleClickBringsItBack) {
    minimise();
    EXPECT_TRUE(form.trayIcon->isVisible());
    EXPECT_EQ(form.trayIcon->toolTip(), kCaption.left(63));
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized) << "it comes back at its normal size";

    // While in the tray the recording status shows in the icon's tip.
    form.showEncoderStatus(EncoderStatus::Recording);
    EXPECT_EQ(form.trayIcon->toolTip(), (kCaption + " - Felvétel").left(63));
    EXPECT_EQ(form.trayIcon->icon().cacheKey(), form.statusPicture[4].cacheKey());

    ASSERT_TRUE(clickIconUntil(*form.trayIcon, {"click", "--repeat", "2", "--delay", "80", "1"},
                               [this] { return form.isVisible() && !form.isInTray(); }))
        << "the double click did not restore";
    EXPECT_FALSE(form.trayIcon->isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(form.windowIcon().cacheKey(), form.statusPicture[1].cacheKey()) << "the loudspeaker again";
}

// An alarm takes the status's place in the tip while it is up.
TEST_F(TrayTest, AnAlarmShowsInTheTipWhileItIsUp) {
    form.station().setCaption(QStringLiteral("Hajnal"));
    minimise();
    form.showEncoderStatus(EncoderStatus::Recording);
    EXPECT_EQ(form.trayIcon->toolTip(), "Hajnal - Felvétel");
    form.station().raiseAlarm(AlarmKind::Silence, QStringLiteral("Csend a bemeneten 30 másodperce!"));
    EXPECT_EQ(form.trayIcon->toolTip(), "Hajnal - Csend a bemeneten 30 másodperce!");
    form.showEncoderStatus(EncoderStatus::Error);
    EXPECT_EQ(form.trayIcon->toolTip(), "Hajnal - Csend a bemeneten 30 másodperce!") << "the status does not hide it";
    form.station().raiseAlarm(AlarmKind::CardLost, QStringLiteral("A hangkártya elveszett"));
    form.station().clearAlarm(AlarmKind::CardLost, QStringLiteral("A hangkártya újra elérhető"));
    EXPECT_EQ(form.trayIcon->toolTip(), "Hajnal - Csend a bemeneten 30 másodperce!") << "the one still up";
    form.station().clearAlarm(AlarmKind::Silence, QStringLiteral("Újra van hang a bemeneten."));
    EXPECT_EQ(form.trayIcon->toolTip(), "Hajnal - Encoder hiba!") << "the status again";
}

TEST_F(TrayTest, TheRightClickMenuRestoresWithItsBoldDefaultItem) {
    minimise();
    ASSERT_TRUE(clickIconUntil(*form.trayIcon, {"click", "3"}, [this] { return form.mnuFRM->isVisible(); }))
        << "no menu on the right click";
    const QList<QAction*> items = form.mnuFRM->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "&Visszállítás");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "&Kilépés");
    EXPECT_EQ(form.mnuFRM->defaultAction(), items[0]) << "shown in bold";

    ASSERT_EQ(xdotool({"key", "Down", "Return"}), 0);
    ASSERT_TRUE(pumpUntil([this] { return form.isVisible() && !form.isInTray(); })) << "the menu did not restore";
    EXPECT_FALSE(form.trayIcon->isVisible());
    // Restoring again does nothing and leaves no icon behind.
    form.setTrayIcon(false);
    EXPECT_FALSE(form.trayIcon->isVisible());
}

TEST_F(TrayTest, TheMenusExitAnsweredNoLeavesTheWindowShownWithoutATrayIcon) {
    minimise();
    dialogs.answers = {platform::DialogAnswer::No};
    form.mnuFRMExit->trigger();
    ASSERT_TRUE(pumpUntil([this] { return !dialogs.shown.empty(); })) << "no question";
    EXPECT_EQ(dialogs.shown[0].text, "Valóban ki akar lépni?");
    ASSERT_TRUE(pumpUntil([this] { return form.isVisible(); }));
    EXPECT_FALSE(form.isInTray());
    EXPECT_FALSE(form.trayIcon->isVisible());
    EXPECT_FALSE(form.hasEnded());
}

}  // namespace
