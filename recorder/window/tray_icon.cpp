// On X the move into the tray follows the window manager: the window is
// withdrawn only once the manager has finished iconifying it, and its state
// is put back to normal only once the manager has let go of it. Qt maps a
// window whose minimised state is cleared, so clearing it on the hidden
// window would bring it back on screen unpainted (a black frame that still
// takes the clicks): the widget's state is cleared at once, the platform
// window's only when the window is shown again.

#include "recorder/window/tray_icon.h"

#include "platform/windows/window_state.h"
#include "recorder/window/texts.h"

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

TrayIcon::TrayIcon(QWidget& window, const QIcon& loudspeaker, std::function<bool()> windowEnding)
    : QObject(&window), window_(window), loudspeaker_(loudspeaker), windowEnding_(std::move(windowEnding)) {
    mnuFRM = new QMenu(&window);
    mnuFRMRestore = mnuFRM->addAction(olvo::recorder::texts::kTrayRestore);
    mnuFRM->addSeparator();
    mnuFRMExit = mnuFRM->addAction(olvo::recorder::texts::kTrayExit);
    mnuFRM->setDefaultAction(mnuFRMRestore);
    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setContextMenu(mnuFRM);
    connect(trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) restoreFromTray();
    });
    connect(mnuFRMRestore, &QAction::triggered, this, &TrayIcon::restoreFromTray);
    // Queued, so that the menu has closed before the question comes up.
    connect(mnuFRMExit, &QAction::triggered, this, [this] { QTimer::singleShot(0, &window_, &QWidget::close); });
    trayStepTimer_ = new QTimer(this);
    trayStepTimer_->setInterval(kTrayStepPollMs);
    connect(trayStepTimer_, &QTimer::timeout, this, &TrayIcon::continueMoveIntoTray);
}

void TrayIcon::setTrayIcon(bool minimise) {
    if (minimise) {
        if (inTray_ || trayStep_ != TrayStep::None || !QSystemTrayIcon::isSystemTrayAvailable()) return;
        // A window the manager is iconifying is withdrawn once it has finished.
        beginTrayStep(window_.isMinimized() ? TrayStep::AwaitingIconify : TrayStep::None);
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
    window_.setWindowIcon(loudspeaker_);
    if (QWindow* handle = window_.windowHandle(); handle && (handle->windowStates() & Qt::WindowMinimized)) {
        // Mapped here, as a normal window, just before it is shown.
        handle->setWindowStates(handle->windowStates() & ~Qt::WindowMinimized);
    }
    if (window_.isMinimized()) window_.overrideWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

void TrayIcon::beginTrayStep(TrayStep step) {
    trayStep_ = step;
    if (step == TrayStep::None) return;
    trayStepDeadline_ = std::chrono::steady_clock::now() + kTrayStepPatience;
    trayStepTimer_->start();
}

void TrayIcon::endTrayStep() {
    trayStep_ = TrayStep::None;
    trayStepTimer_->stop();
}

// One look at the window manager's progress; a manager that does not answer
// in time is not waited for any longer.
void TrayIcon::continueMoveIntoTray() {
    if (windowEnding_()) return endTrayStep();
    const olvo::platform::XWindowState x = xWindowState(window_);
    const bool late = std::chrono::steady_clock::now() >= trayStepDeadline_;
    switch (trayStep_) {
    case TrayStep::None: return endTrayStep();
    case TrayStep::AwaitingIconify:
        if (!window_.isMinimized()) return endTrayStep();  // the operator brought it back meanwhile
        if (!x.known || x.iconified() || late) {
            endTrayStep();
            withdrawIntoTray();
        }
        return;
    case TrayStep::AwaitingWithdrawal:
        if (!x.known || x.withdrawn() || late) {
            endTrayStep();
            // Normal again while hidden, so that it comes back at its size.
            if (window_.isMinimized()) window_.overrideWindowState(window_.windowState() & ~Qt::WindowMinimized);
        }
        return;
    }
}

void TrayIcon::withdrawIntoTray() {
    trayIcon->setIcon(window_.windowIcon());
    trayIcon->setToolTip(trayTip(QString()));
    trayIcon->show();
    inTray_ = true;
    window_.hide();
    beginTrayStep(TrayStep::AwaitingWithdrawal);
}

void TrayIcon::restoreFromTray() { setTrayIcon(false); }

bool TrayIcon::isInTray() const { return inTray_ && trayStep_ == TrayStep::None; }

bool TrayIcon::isMinimisedOrInTray() const { return inTray_ || window_.isMinimized(); }

void TrayIcon::modifyTrayIcon(const QIcon& picture, const QString& statusTip) {
    lastStatusTip_ = statusTip;
    if (!inTray_) return;
    // The clock says the status every second: only a change goes to the tray.
    if (trayIcon->icon().cacheKey() != picture.cacheKey()) trayIcon->setIcon(picture);
    const QString tip = trayTip(statusTip);
    if (trayIcon->toolTip() != tip) trayIcon->setToolTip(tip);
}

// An alarm that is up says more than the status: it takes the status's place.
QString TrayIcon::trayTip(const QString& statusTip) const {
    const QString said = alarmsUp_.empty() ? statusTip : alarmsUp_.back().second;
    if (said.isEmpty()) return window_.windowTitle().left(kTipLength);
    return (window_.windowTitle() + QStringLiteral(" - ") + said).left(kTipLength);
}

void TrayIcon::showAlarm(olvo::recorder::AlarmKind kind, bool raised, const QString& text) {
    std::erase_if(alarmsUp_, [kind](const auto& up) { return up.first == kind; });
    if (raised) alarmsUp_.emplace_back(kind, text);
    if (!inTray_) return;
    trayIcon->setToolTip(trayTip(lastStatusTip_));
    if (raised) trayIcon->showMessage(window_.windowTitle(), text, QSystemTrayIcon::Warning);
}

void TrayIcon::backInView() {
    if (trayStep_ == TrayStep::AwaitingIconify) endTrayStep();
}

void TrayIcon::takeDown() {
    if (trayIcon) trayIcon->hide();
    inTray_ = false;
}

