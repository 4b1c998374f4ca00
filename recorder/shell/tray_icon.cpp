// The tray: minimising hides the window and puts an icon into the desktop's
// tray instead; a double click or "&Visszállítás" brings it back, "&Kilépés"
// closes the window the usual way. Without a tray the window only minimises,
// so it is never hidden where nobody can bring it back.
//
// On X the move into the tray follows the window manager: the window is
// withdrawn only once the manager has finished iconifying it, and its state
// is put back to normal only once the manager has let go of it. Qt maps a
// window whose minimised state is cleared, so clearing it on the hidden
// window would bring it back on screen unpainted (a black frame that still
// takes the clicks): the widget's state is cleared at once, the platform
// window's only when the window is shown again.

#include "recorder/audio/level_meter.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/form2.h"

#include "platform/windows/window_state.h"

#include <QAction>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <qguiapplication_platform.h>

namespace {

// The tray's tip holds at most 63 characters.
constexpr qsizetype kTipLength = 63;

// How often the window manager's progress is asked, and how long it is waited
// for at most before the window goes on without it.
constexpr int kTrayStepPollMs = 20;
constexpr std::chrono::milliseconds kTrayStepPatience{3000};

// How the window manager holds the window; nothing known off X (offscreen).
olvo::platform::XWindowState xWindowState(const QWidget& window) {
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window.windowHandle()) return {};
    return olvo::platform::queryWindowState(x11->connection(), static_cast<std::uint32_t>(window.winId()));
}

}  // namespace

void Form1::createTrayIcon() {
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(mnuFRM);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
    });
    connect(mnuFRMRestore, &QAction::triggered, this, &Form1::restoreFromTray);
    // Queued, so that the menu has closed before the question comes up.
    connect(mnuFRMExit, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &QWidget::close); });
    trayStepTimer_ = new QTimer(this);
    trayStepTimer_->setInterval(kTrayStepPollMs);
    connect(trayStepTimer_, &QTimer::timeout, this, &Form1::continueMoveIntoTray);
}

void Form1::setTrayIcon(bool minimise) {
    if (minimise) {
        if (inTray_ || trayStep_ != TrayStep::None || !QSystemTrayIcon::isSystemTrayAvailable()) return;
        // A window the manager is iconifying is withdrawn once it has finished.
        beginTrayStep(isMinimized() ? TrayStep::AwaitingIconify : TrayStep::None);
        if (trayStep_ == TrayStep::None) withdrawIntoTray();
        return;
    }
    if (!inTray_ && trayStep_ == TrayStep::None) return;
    endTrayStep();
    if (inTray_) {
        trayIcon->hide();
        inTray_ = false;
    }
    // Back in view: the loudspeaker again instead of a status picture.
    setWindowIcon(statusPicture[1]);
    if (QWindow* handle = windowHandle(); handle && (handle->windowStates() & Qt::WindowMinimized)) {
        // Mapped here, as a normal window, just before it is shown.
        handle->setWindowStates(handle->windowStates() & ~Qt::WindowMinimized);
    }
    if (isMinimized()) overrideWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void Form1::beginTrayStep(TrayStep step) {
    trayStep_ = step;
    if (step == TrayStep::None) return;
    trayStepDeadline_ = std::chrono::steady_clock::now() + kTrayStepPatience;
    trayStepTimer_->start();
}

void Form1::endTrayStep() {
    trayStep_ = TrayStep::None;
    trayStepTimer_->stop();
}

// One look at the window manager's progress; a manager that does not answer
// in time is not waited for any longer.
void Form1::continueMoveIntoTray() {
    if (ending_) return endTrayStep();
    const olvo::platform::XWindowState x = xWindowState(*this);
    const bool late = std::chrono::steady_clock::now() >= trayStepDeadline_;
    switch (trayStep_) {
    case TrayStep::None: return endTrayStep();
    case TrayStep::AwaitingIconify:
        if (!isMinimized()) return endTrayStep();  // the operator brought it back meanwhile
        if (!x.known || x.iconified() || late) {
            endTrayStep();
            withdrawIntoTray();
        }
        return;
    case TrayStep::AwaitingWithdrawal:
        if (!x.known || x.withdrawn() || late) {
            endTrayStep();
            // Normal again while hidden, so that it comes back at its size.
            if (isMinimized()) overrideWindowState(windowState() & ~Qt::WindowMinimized);
        }
        return;
    }
}

void Form1::withdrawIntoTray() {
    trayIcon->setIcon(windowIcon());
    trayIcon->setToolTip(trayTip(QString()));
    trayIcon->show();
    inTray_ = true;
    hide();
    beginTrayStep(TrayStep::AwaitingWithdrawal);
}

void Form1::restoreFromTray() { setTrayIcon(false); }

bool Form1::isInTray() const { return inTray_ && trayStep_ == TrayStep::None; }

bool Form1::isMinimisedOrInTray() const { return inTray_ || isMinimized(); }

void Form1::modifyTrayIcon(const QIcon& picture, const QString& statusTip) {
    lastStatusTip_ = statusTip;
    if (!inTray_) return;
    // The clock says the status every second: only a change goes to the tray.
    if (trayIcon->icon().cacheKey() != picture.cacheKey()) trayIcon->setIcon(picture);
    const QString tip = trayTip(statusTip);
    if (trayIcon->toolTip() != tip) trayIcon->setToolTip(tip);
}

// An alarm that is up says more than the status: it takes the status's place.
QString Form1::trayTip(const QString& statusTip) const {
    const QString said = alarmsUp_.empty() ? statusTip : alarmsUp_.back().second;
    if (said.isEmpty()) return windowTitle().left(kTipLength);
    return (windowTitle() + QStringLiteral(" - ") + said).left(kTipLength);
}

void Form1::showAlarm(olvo::recorder::AlarmKind kind, bool raised, const QString& text) {
    std::erase_if(alarmsUp_, [kind](const auto& up) { return up.first == kind; });
    if (raised) alarmsUp_.emplace_back(kind, text);
    if (!inTray_) return;
    trayIcon->setToolTip(trayTip(lastStatusTip_));
    if (raised) trayIcon->showMessage(windowTitle(), text, QSystemTrayIcon::Warning);
}

bool Form1::isSettingsDialogShown() const { return settingsDialog && settingsDialog->isVisible(); }

// While the settings dialog is open nothing is minimised: a window manager
// that iconifies the dialog together with its owner (openbox does) would
// leave the dialog where only Alt+Tab finds it, and the owner greyed out in
// the tray. Both come back, the dialog on top.
void Form1::bringBackWithSettingsDialog() {
    if (ending_ || !isSettingsDialogShown()) return;
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    if (settingsDialog->isMinimized()) settingsDialog->setWindowState(settingsDialog->windowState() & ~Qt::WindowMinimized);
    settingsDialog->raise();
    settingsDialog->activateWindow();
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    freezeValueBoxes();
    fitMeterTickToWindow(*this);
}

void Form1::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    fitMeterTickToWindow(*this);
}

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) fitMeterTickToWindow(*this);
    if (event->type() != QEvent::WindowStateChange || ending_) return;
    if (isMinimized()) {
        // From the event loop: the manager finishes its iconify first.
        if (isSettingsDialogShown()) QTimer::singleShot(0, this, &Form1::bringBackWithSettingsDialog);
        else setTrayIcon(true);
        return;
    }
    // A hidden window's state is set by the move into the tray, not by the operator.
    if (isHidden()) return;
    if (trayStep_ == TrayStep::AwaitingIconify) endTrayStep();  // brought back before it was withdrawn
    // Back in view: the loudspeaker again instead of a status picture.
    setWindowIcon(statusPicture[1]);
    setTrayIcon(false);
}
