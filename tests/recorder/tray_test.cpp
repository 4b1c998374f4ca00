// The tray icon on the test desktop (Xvfb, openbox, trayer): minimising hides
// the window into the tray, a double click and the menu bring it back, the
// menu's exit closes the window the usual way. What the window manager and
// the X server hold of the window is read with xprop and xwininfo, as another
// program on the desktop sees it.
#include "recorder/core/station.h"
#include "recorder/core/station_driver.h"
#include "recorder/window/main_window.h"
#include "recorder/window/settings_dialog.h"
#include "recorder/window/tray_icon.h"
#include "tests/recorder/recorder_test_support.h"
#include "tests/support/scripted_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTest>

#include "recorder/core/texts.h"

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

// A window as the X server and the window manager hold it.
struct XWindow {
    std::string wmState;   // "Normal", "Iconic", "Withdrawn", or "" when the property is absent
    std::string mapState;  // "IsViewable", "IsUnMapped", "IsUnviewable"
    bool withdrawn() const { return (wmState.empty() || wmState == "Withdrawn") && mapState == "IsUnMapped"; }
    bool shown() const { return wmState == "Normal" && mapState == "IsViewable"; }
};

std::ostream& operator<<(std::ostream& out, const XWindow& window) {
    return out << "WM_STATE " << (window.wmState.empty() ? "absent" : window.wmState) << ", " << window.mapState;
}

// The text after `label` up to the end of its line.
std::string valueAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + label.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

XWindow xWindow(WId window) {
    const std::string id = std::to_string(window);
    const ProcessResult state = runProcess({"/usr/bin/xprop", "-id", id, "WM_STATE"});
    const ProcessResult info = runProcess({"/usr/bin/xwininfo", "-id", id});
    return {valueAfter(state.out, "window state: "), valueAfter(info.out, "Map State: ")};
}

// The window's pixels on the X server show its controls, not an unpainted frame.
bool paintedOnScreen(QWidget& window) {
    const QImage picture = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
    if (picture.isNull()) return false;
    const QRgb background = window.palette().window().color().rgb();
    qsizetype matching = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) matching += (picture.pixel(x, y) & 0xffffff) == (background & 0xffffff);
    return matching > picture.width() * picture.height() / 4;
}

// Qt's warnings of its X platform, collected while a test runs.
QStringList xcbWarnings;
QtMessageHandler previousHandler = nullptr;
void collectXcbWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && context.category && QByteArray(context.category).startsWith("qt.qpa.xcb"))
        xcbWarnings << message;
    if (previousHandler) previousHandler(type, context, message);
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
        StationDriver(form.station()).setCaption(kCaption);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void TearDown() override {
        if (previousHandler) qInstallMessageHandler(previousHandler);
        previousHandler = nullptr;
    }

    void minimise() {
        ASSERT_EQ(xdotool({"windowminimize", "--sync", std::to_string(form.winId())}), 0);
        expectInTray();
    }

    // In the tray, and withdrawn on X: no frame left on the screen.
    void expectInTray() {
        ASSERT_TRUE(pumpUntil([this] { return form.tray().isInTray() && !form.isVisible(); })) << "the window did not go to the tray";
        ASSERT_TRUE(pumpUntil([this] { return form.tray().trayIcon->geometry().isValid(); })) << "the tray did not place the icon";
        ASSERT_TRUE(pumpUntil([this] { return xWindow(form.winId()).withdrawn(); })) << xWindow(form.winId());
    }

    void collectWarnings() {
        xcbWarnings.clear();
        previousHandler = qInstallMessageHandler(collectXcbWarnings);
    }

    const QString kCaption = QStringLiteral("Hajnal Rádió és Televízió 101.5 MHz - a nagyon hosszú nevű adó stúdiója");
    ScriptedDialogs dialogs;
    Form1 form;
};

TEST_F(TrayTest, MinimisingHidesTheWindowInTheTrayAndADoubleClickBringsItBack) {
    minimise();
    EXPECT_TRUE(form.tray().trayIcon->isVisible());
    EXPECT_EQ(form.tray().trayIcon->toolTip(), kCaption.left(63));
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized) << "it comes back at its normal size";

    // While in the tray the recording status shows in the icon's tip.
    form.showEncoderStatus(EncoderStatus::Recording);
    EXPECT_EQ(form.tray().trayIcon->toolTip(), (kCaption + " - Felvétel").left(63));
    EXPECT_EQ(form.tray().trayIcon->icon().cacheKey(), form.statusPicture[4].cacheKey());

    ASSERT_TRUE(clickIconUntil(*form.tray().trayIcon, {"click", "--repeat", "2", "--delay", "80", "1"},
                               [this] { return form.isVisible() && !form.tray().isInTray(); }))
        << "the double click did not restore";
    EXPECT_FALSE(form.tray().trayIcon->isVisible());
    EXPECT_FALSE(form.isMinimized());
    EXPECT_EQ(form.windowIcon().cacheKey(), form.statusPicture[1].cacheKey()) << "the loudspeaker again";
}

// An alarm takes the status's place in the tip while it is up.
TEST_F(TrayTest, AnAlarmShowsInTheTipWhileItIsUp) {
    StationDriver(form.station()).setCaption(QStringLiteral("Hajnal"));
    minimise();
    form.showEncoderStatus(EncoderStatus::Recording);
    EXPECT_EQ(form.tray().trayIcon->toolTip(), "Hajnal - Felvétel");
    StationDriver(form.station()).raiseAlarm(AlarmKind::Silence, QStringLiteral("Csend a bemeneten 30 másodperce!"));
    EXPECT_EQ(form.tray().trayIcon->toolTip(), "Hajnal - Csend a bemeneten 30 másodperce!");
    form.showEncoderStatus(EncoderStatus::Error);
    EXPECT_EQ(form.tray().trayIcon->toolTip(), "Hajnal - Csend a bemeneten 30 másodperce!") << "the status does not hide it";
    StationDriver(form.station()).raiseAlarm(AlarmKind::CardLost, QStringLiteral("A hangkártya elveszett"));
    StationDriver(form.station()).clearAlarm(AlarmKind::CardLost, QStringLiteral("A hangkártya újra elérhető"));
    EXPECT_EQ(form.tray().trayIcon->toolTip(), "Hajnal - Csend a bemeneten 30 másodperce!") << "the one still up";
    StationDriver(form.station()).clearAlarm(AlarmKind::Silence, QStringLiteral("Újra van hang a bemeneten."));
    EXPECT_EQ(form.tray().trayIcon->toolTip(), "Hajnal - Encoder hiba!") << "the status again";
}

// The sound's own alarms show in the tip like any other.
TEST_F(TrayTest, ALoudnessAlarmShowsInTheTip) {
    StationDriver(form.station()).setCaption(QStringLiteral("Hajnal"));
    minimise();
    form.showEncoderStatus(EncoderStatus::Recording);
    const QString text = olvo::recorder::texts::kLoudnessHigh.arg(QStringLiteral("-12.0"), QStringLiteral("30"),
                                                                  QStringLiteral("-18.0"));
    StationDriver(form.station()).raiseAlarm(AlarmKind::LoudnessHigh, text);
    // The tip's 63 characters begin with what is wrong.
    EXPECT_EQ(form.tray().trayIcon->toolTip(), (QStringLiteral("Hajnal - ") + text).left(63));
    EXPECT_TRUE(form.tray().trayIcon->toolTip().startsWith(QStringLiteral("Hajnal - Túl hangos az adás")));
    StationDriver(form.station()).clearAlarm(AlarmKind::LoudnessHigh, olvo::recorder::texts::kLoudnessBack.arg(QStringLiteral("-20.0")));
    EXPECT_EQ(form.tray().trayIcon->toolTip(), "Hajnal - Felvétel");
}

TEST_F(TrayTest, TheRightClickMenuRestoresWithItsBoldDefaultItem) {
    minimise();
    ASSERT_TRUE(clickIconUntil(*form.tray().trayIcon, {"click", "3"}, [this] { return form.tray().mnuFRM->isVisible(); }))
        << "no menu on the right click";
    const QList<QAction*> items = form.tray().mnuFRM->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "&Visszállítás");
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), "&Kilépés");
    EXPECT_EQ(form.tray().mnuFRM->defaultAction(), items[0]) << "shown in bold";

    ASSERT_EQ(xdotool({"key", "Down", "Return"}), 0);
    ASSERT_TRUE(pumpUntil([this] { return form.isVisible() && !form.tray().isInTray(); })) << "the menu did not restore";
    EXPECT_FALSE(form.tray().trayIcon->isVisible());
    // Restoring again does nothing and leaves no icon behind.
    form.tray().setTrayIcon(false);
    EXPECT_FALSE(form.tray().trayIcon->isVisible());
}

TEST_F(TrayTest, TheMenusExitAnsweredNoLeavesTheWindowShownWithoutATrayIcon) {
    minimise();
    // In the tray the status is the window's icon too.
    form.showEncoderStatus(EncoderStatus::Recording);
    ASSERT_EQ(form.windowIcon().cacheKey(), form.statusPicture[4].cacheKey());
    dialogs.answers = {platform::DialogAnswer::No};
    form.tray().mnuFRMExit->trigger();
    ASSERT_TRUE(pumpUntil([this] { return !dialogs.shown.empty(); })) << "no question";
    EXPECT_EQ(dialogs.shown[0].text, "Valóban ki akar lépni?");
    ASSERT_TRUE(pumpUntil([this] { return form.isVisible(); }));
    EXPECT_FALSE(form.tray().isInTray());
    EXPECT_FALSE(form.tray().trayIcon->isVisible());
    EXPECT_FALSE(form.hasEnded());
    EXPECT_EQ(form.windowIcon().cacheKey(), form.statusPicture[1].cacheKey()) << "the loudspeaker again";
    EXPECT_TRUE(pumpUntil([this] { return xWindow(form.winId()).shown(); })) << xWindow(form.winId());
}

// The window manager's iconify (xdotool sends it as the title bar's button
// does) and the window's own request: either way the window leaves the screen
// for good while it is in the tray, and comes back whole.
TEST_F(TrayTest, MinimisedWindowIsWithdrawnOnXAndComesBackPainted) {
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the window manager's iconify",
         [this] { ASSERT_EQ(xdotool({"windowminimize", "--sync", std::to_string(form.winId())}), 0); }},
        {"the window's own request", [this] { form.showMinimized(); }},
    };
    collectWarnings();
    for (const auto& [way, minimiseBy] : ways) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(pumpUntil([this] { return xWindow(form.winId()).shown() && paintedOnScreen(form); }))
            << xWindow(form.winId());
        minimiseBy();
        expectInTray();
        // It stays off the screen: the window manager does not map it again.
        pumpUntil([] { return false; }, 1000);
        EXPECT_TRUE(xWindow(form.winId()).withdrawn()) << xWindow(form.winId());
        EXPECT_TRUE(form.tray().isInTray());
        EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);

        ASSERT_TRUE(clickIconUntil(*form.tray().trayIcon, {"click", "--repeat", "2", "--delay", "80", "1"},
                                   [this] { return form.isVisible() && !form.tray().isInTray(); }))
            << "the double click did not restore";
        EXPECT_TRUE(pumpUntil([this] { return xWindow(form.winId()).shown(); })) << xWindow(form.winId());
        EXPECT_TRUE(pumpUntil([this] { return paintedOnScreen(form); })) << "the window came back unpainted";
        EXPECT_FALSE(form.isMinimized());
    }
    EXPECT_TRUE(xcbWarnings.isEmpty()) << xcbWarnings.join('\n').toStdString();
}

// Openbox iconifies a dialog together with its owner. While the settings
// dialog is open nothing is minimised: the dialog stays on the screen and the
// window does not go to the tray.
TEST_F(TrayTest, MinimisingTheSettingsDialogLeavesItAndTheWindowOnTheScreen) {
    form.cmdSetup_Click();
    ASSERT_NE(form.settingsDialog(), nullptr);
    Form2& dialog = *form.settingsDialog();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(pumpUntil([&] { return xWindow(dialog.winId()).shown(); })) << xWindow(dialog.winId());

    ASSERT_EQ(xdotool({"windowminimize", "--sync", std::to_string(dialog.winId())}), 0);
    // Long enough for the window to have gone to the tray, had it been going.
    pumpUntil([] { return false; }, 1500);
    EXPECT_TRUE(pumpUntil([&] { return xWindow(dialog.winId()).shown(); })) << "the dialog: " << xWindow(dialog.winId());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.isMinimized());
    EXPECT_FALSE(form.tray().isInTray());
    EXPECT_FALSE(form.tray().trayIcon->isVisible());
    EXPECT_TRUE(xWindow(form.winId()).shown()) << "the window: " << xWindow(form.winId());

    // The dialog still works: Cancel gives the window back.
    dialog.cmdExit_Click();
    EXPECT_TRUE(form.centralWidget()->isEnabled());
}

}  // namespace
