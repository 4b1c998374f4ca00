#pragma once
// The tray icon: minimising hides the window and puts an icon into the
// desktop's tray instead; a double click or "&Visszállítás" brings it back,
// "&Kilépés" closes the window the usual way. Without a tray the window only
// minimises, so it is never hidden where nobody can bring it back. While the
// window is in the tray, the icon shows the station's status and its tip the
// latest alarm.

#include "recorder/core/alarms.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

class TrayIcon final : public QObject {
public:
    // `window` is the one moved into the tray; `loudspeaker` its icon while in
    // view; `windowEnding` tells when the window's exit has begun (the move
    // into the tray stops then).
    TrayIcon(QWidget& window, const QIcon& loudspeaker, std::function<bool()> windowEnding);

    // ---- widgets ---------------------------------------------------------------
    QSystemTrayIcon* trayIcon = nullptr;
    // Hidden pop-up menu of the tray icon: "&Visszállítás", separator, "&Kilépés".
    QMenu* mnuFRM = nullptr;
    QAction* mnuFRMRestore = nullptr;
    QAction* mnuFRMExit = nullptr;

    // Moves the window into the tray (true) or back from it (false); without a
    // tray the window stays minimised. A window being iconified is withdrawn
    // once the window manager has finished, which the event loop waits for.
    void setTrayIcon(bool minimise);
    // In the tray, and the window manager has let go of the window.
    bool isInTray() const;
    // Minimised or in the tray: the status shows as the window's icon then.
    bool isMinimisedOrInTray() const;
    // The status picture and tip of the tray icon while the window is in the tray.
    void modifyTrayIcon(const QIcon& picture, const QString& statusTip);
    // An alarm raised or cleared: while one is up, the tray's tip says the
    // latest, and a raised one is shown by the tray as a message.
    void showAlarm(olvo::recorder::AlarmKind kind, bool raised, const QString& text);
    QString trayTip(const QString& statusTip) const;
    // The operator brought the window back before it was withdrawn.
    void backInView();
    // The end of the run: the icon goes.
    void takeDown();

private:
    void restoreFromTray();
    // The move into the tray, step by step as the window manager goes.
    enum class TrayStep { None, AwaitingIconify, AwaitingWithdrawal };
    void beginTrayStep(TrayStep step);
    void endTrayStep();
    void continueMoveIntoTray();
    void withdrawIntoTray();

    QWidget& window_;
    const QIcon& loudspeaker_;  // the window's, reloaded at start-up
    std::function<bool()> windowEnding_;
    bool inTray_ = false;  // the tray icon is up and the window hidden
    TrayStep trayStep_ = TrayStep::None;
    QTimer* trayStepTimer_ = nullptr;
    std::chrono::steady_clock::time_point trayStepDeadline_;
    QString lastStatusTip_;
    std::vector<std::pair<olvo::recorder::AlarmKind, QString>> alarmsUp_;  // in the order raised
};
