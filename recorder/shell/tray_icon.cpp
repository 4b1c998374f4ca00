// The tray: minimising hides the window and puts an icon into the desktop's
// tray instead; a double click or "&Visszállítás" brings it back, "&Kilépés"
// closes the window the usual way. Without a tray the window only minimises,
// so it is never hidden where nobody can bring it back.

#include "recorder/shell/form1.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

// The tray's tip holds at most 63 characters.
constexpr qsizetype kTipLength = 63;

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
}

void Form1::setTrayIcon(bool minimise) {
    if (minimise) {
        if (inTray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
        trayIcon->setIcon(windowIcon());
        trayIcon->setToolTip(trayTip(QString()));
        trayIcon->show();
        inTray_ = true;
        hide();
        // Back to the normal state while hidden, so that it reappears at its size.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        return;
    }
    if (!inTray_) return;
    trayIcon->hide();
    inTray_ = false;
    show();
    raise();
    activateWindow();
}

void Form1::restoreFromTray() {
    setWindowIcon(statusPicture[1]);
    setTrayIcon(false);
}

bool Form1::isMinimisedOrInTray() const { return inTray_ || isMinimized(); }

void Form1::modifyTrayIcon(const QIcon& picture, const QString& statusTip) {
    lastStatusTip_ = statusTip;
    if (!inTray_) return;
    trayIcon->setIcon(picture);
    trayIcon->setToolTip(trayTip(statusTip));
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

void Form1::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || ending_) return;
    if (isMinimized()) {
        // Hidden from inside the state change the window manager would undo it: later.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && !ending_) setTrayIcon(true);
        });
        return;
    }
    // A hidden window's state is set by the move into the tray, not by the operator.
    if (isHidden()) return;
    // Back in view: the loudspeaker again instead of a status picture.
    setWindowIcon(statusPicture[1]);
    setTrayIcon(false);
}
