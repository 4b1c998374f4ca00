#pragma once
// The recorder's main window: a view of one station (recorder/core). It
// forwards what the operator does (the schedule fields and modes, Start/Stop,
// Setup, exit, the sound-card lists) to the station and paints what the
// station signals (log lines, caption, armed state, schedule, figures, status,
// clock). What only a window has stays here and in its modules: the focus and
// colours of the schedule fields (recording/schedule_fields), the mixer's
// lists, the meters and scopes (audio/), the preview chain (preview/), the
// tray and the settings dialog (shell/).

#include "recorder/core/station.h"

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <array>
#include <chrono>
#include <utility>
#include <vector>

class QAction;
class QButtonGroup;
class QCloseEvent;
class QComboBox;
class QEvent;
class QSystemTrayIcon;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class LedMeter;
class ScopeBox;
class Form2;
class AudioInput;
class PreviewJobs;
class ScheduleFocus;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    using Station = olvo::recorder::Station;
    static inline const QString designCaption = Station::designCaption;

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // The station this window shows.
    Station& station() { return *station_; }
    const Station& station() const { return *station_; }

    // ---- controls ---------------------------------------------------------
    // Station. Painted from the station's settings.
    QLabel* lblCsatName = nullptr;          // shows channelName
    QLabel* lblChannelShortName = nullptr;  // shows channelShortName

    // Sound card, input line and level. Filled and written by mixer_lines;
    // the selection goes on to the station (syncSoundChoice).
    QComboBox* cboAudioSource = nullptr;  // sound card to record from
    QComboBox* cboInput = nullptr;        // input line of the card's mixer
    QComboBox* cboDestLine = nullptr;     // hidden: the mixer's destination lines
    QListWidget* List2 = nullptr;         // hidden: controls of the input line
    QListWidget* List3 = nullptr;         // hidden: controls of the destination line
    QSlider* Slider1 = nullptr;           // input level
    QSlider* Slider2 = nullptr;           // hidden: destination level

    // Level meters and scopes, index 0 left, 1 right. Written by level_meter;
    // cmdPlay by preview_playback.
    std::array<LedMeter*, 2> LEDMeter1{};
    std::array<ScopeBox*, 2> Scope{};
    QPushButton* cmdPlay = nullptr;  // preview of the recording in progress

    // Schedule fields and start modes (checkable push buttons, exactly one
    // down): the station's schedule, edited here (recording/schedule_fields).
    QLineEdit* txtStartTime = nullptr;
    QLineEdit* txtEnd = nullptr;
    QLineEdit* txtDuration = nullptr;
    QPushButton* optMost = nullptr;
    QPushButton* opt1X = nullptr;
    QPushButton* optNapi = nullptr;
    QButtonGroup* startModes = nullptr;  // keeps exactly one mode button down
    QPushButton* cmdStartEncode = nullptr;  // "&Start", or "&Stop" while the station is armed

    // Status row, painted from the station's figures, status and clock.
    QProgressBar* PrgBar1 = nullptr;  // 0..100 at start
    QLabel* Image1 = nullptr;         // status picture; its tool tip is the status text
    QLabel* lblTime = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblBitrate = nullptr;
    QLabel* lblDuration = nullptr;
    QLabel* lblSize = nullptr;

    // Event log window (read-only, multi-line, vertical scroll bar): shows the
    // station's log.
    QPlainTextEdit* Text1 = nullptr;

    // Buttons at the bottom
    QPushButton* cmdSetup = nullptr;  // settings dialog
    QPushButton* Command1 = nullptr;  // opens the recordings folder
    QPushButton* Command4 = nullptr;  // exit

    // The window's own timers, connected and started by the preview modules.
    QTimer* TimerCopy = nullptr;        // 3000 ms, watches the preview's copy and index jobs
    QTimer* startPreviewSub = nullptr;  // 300 ms, starts the player for a preview

    // Hidden pop-up menu of the tray icon: "&Visszállítás", separator,
    // "&Kilépés". Used by tray_icon.
    QMenu* mnuFRM = nullptr;
    QAction* mnuFRMRestore = nullptr;
    QAction* mnuFRMExit = nullptr;

    // ---- state of the window's modules ----------------------------------------
    // Made by the constructor as children of the window (so they go with it);
    // the pointers only name them for their modules.
    QPointer<AudioInput> audioState;       // mixer, wave input, meter timer: mixer_lines, level_meter
    QPointer<PreviewJobs> previewState;    // the preview's helper programs and watchdog: preview/
    QPointer<ScheduleFocus> scheduleFocus;  // focus handling of the schedule fields: schedule_fields

    // Status pictures, index 0..4 = icons 101..105: inactive (yellow),
    // loudspeaker (window icon), error (red), waiting (dark green), recording
    // (bright green).
    std::array<QIcon, 5> statusPicture;
    QPixmap playPicture;  // bitmap 101, shown on cmdPlay (both loaded once by the window)

    // The preview (recorder/preview): the recording's file name and folder as
    // the last preview copied it (batch_jobs), and the indexed preview's path
    // (preview_playback).
    QString shortSourceFileName;
    QString shortSourcePathName;
    QString previewShortPath;

    // ---- start-up -----------------------------------------------------------
    // The load sequence: the station's start-up (settings, required files,
    // folders, log, last state), then the sound cards and the schedule
    // fields. Run once, before the window is shown.
    void Form_Load();
    // The sound card and input line named in the last state, selected when an
    // entry carries exactly that name (case-sensitive).
    void selectSavedSoundCardAndInput();
    // The lists' selection, as the station records and saves it.
    void syncSoundChoice();

    // ---- settings dialog, shutdown, tray -------------------------------------------
    // Setup: opens the settings dialog over the window, which takes no input meanwhile.
    void cmdSetup_Click();
    Form2* settingsDialog = nullptr;  // created at the first opening

    // Kilép: asks, then stops the recording, releases the devices, logs the end
    // of the run, saves the last state, closes the log and ends the program.
    void Command4_Click();
    // Releases the audio devices: mixer, level meter, periodic timer.
    void exitForm();
    // A termination signal: the same exit without the question.
    void exitOnSignal(int signalNumber);
    // The X display is gone: the same exit, without a word to the window
    // (nothing can be shown any more); the caller ends the process.
    void exitOnDisplayLost();
    // True once the exit sequence has begun / the program has ended.
    bool isEnding() const { return ending_; }
    bool hasEnded() const { return ended_; }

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
    QSystemTrayIcon* trayIcon = nullptr;
    // An alarm raised or cleared: while one is up, the tray's tip says the
    // latest, and a raised one is shown by the tray as a message.
    void showAlarm(olvo::recorder::AlarmKind kind, bool raised, const QString& text);
    QString trayTip(const QString& statusTip) const;
    // The settings dialog and the window back from a minimise while the
    // dialog is open (nothing is minimised then).
    void bringBackWithSettingsDialog();
    bool isSettingsDialogShown() const;

    // The status picture in Image1 (and as the window's and the tray's icon
    // while minimised).
    void showEncoderStatus(olvo::recorder::EncoderStatus status);

protected:
    void closeEvent(QCloseEvent* event) override;  // the window-close path of the exit
    void changeEvent(QEvent* event) override;      // minimising sends the window to the tray
    void showEvent(QShowEvent* event) override;    // the meters' tick follows the window
    void hideEvent(QHideEvent* event) override;

private:
    // Stops the recording and releases the devices; false when that failed
    // and the program has been ended at once.
    bool stopAndReleaseForExit();
    void endProgram();
    void createTrayIcon();
    void restoreFromTray();
    // The move into the tray, step by step as the window manager goes.
    enum class TrayStep { None, AwaitingIconify, AwaitingWithdrawal };
    void beginTrayStep(TrayStep step);
    void endTrayStep();
    void continueMoveIntoTray();
    void withdrawIntoTray();
    bool ending_ = false;
    bool valueBoxesFrozen_ = false;
    bool ended_ = false;
    int exitStatus_ = 0;  // of the program, when this window ends it
    bool inTray_ = false;  // the tray icon is up and the window hidden
    TrayStep trayStep_ = TrayStep::None;
    QTimer* trayStepTimer_ = nullptr;
    std::chrono::steady_clock::time_point trayStepDeadline_;
    QString lastStatusTip_;
    std::size_t shownStatus_ = SIZE_MAX;  // the status picture Image1 shows; the clock repaints only a change
    std::vector<std::pair<olvo::recorder::AlarmKind, QString>> alarmsUp_;  // in the order raised

    void createControls();
    void layoutControls();
    void createTimers();
    void createTrayMenu();
    void loadPictures();
    void connectStation();
    void appendLogText(const QString& windowText);
    void replaceLogText(const QString& text);
    void showFigures(const olvo::recorder::EncoderFigures& figures);
    void freezeValueBoxes();
    void showValue(QLabel* box, const QString& text);
    void showArmed(bool armed);
    void showSettings();
    void showOnceWait();

    Station* station_ = nullptr;
};
