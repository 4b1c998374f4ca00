#pragma once
// The recorder's main window: a view of one station (recorder/core),
// assembled from the window's components, each of which takes the station
// and owns its widgets: the sound-card panel, the level-meter panel, the
// schedule editor, the preview controller, the tray icon and the settings
// dialog. The window itself paints what the station signals (log lines,
// caption, settings, figures, status, clock), lays the components out, and
// runs the start-up and the end of the run.

#include "recorder/core/station.h"

#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include <array>

class QCloseEvent;
class QEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Form2;
class LevelMeterPanel;
class PreviewController;
class ScheduleEditor;
class SoundCardPanel;
class TrayIcon;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    using Station = olvo::recorder::Station;

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // The station this window shows.
    Station& station() { return *station_; }
    const Station& station() const { return *station_; }

    // The window's components.
    SoundCardPanel& soundCards() const { return *soundCards_; }
    LevelMeterPanel& levelMeter() const { return *levelMeter_; }
    ScheduleEditor& schedule() const { return *schedule_; }
    PreviewController& preview() const { return *preview_; }
    TrayIcon& tray() const { return *tray_; }
    Form2* settingsDialog() const { return settingsDialog_; }  // made at the first opening

    // ---- the window's own controls ------------------------------------------
    // Station. Painted from the station's settings.
    QLabel* lblCsatName = nullptr;          // shows channelName
    QLabel* lblChannelShortName = nullptr;  // shows channelShortName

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

    QPushButton* cmdSetup = nullptr;  // settings dialog
    QPushButton* Command4 = nullptr;  // exit

    // Status pictures, index 0..4 = icons 101..105: inactive (yellow),
    // loudspeaker (window icon), error (red), waiting (dark green), recording
    // (bright green).
    std::array<QIcon, 5> statusPicture;
    QPixmap playPicture;  // bitmap 101, shown on the play button

    // ---- start-up, the operator's buttons, the end of the run -------------------
    // The load sequence: the station's start-up (settings, required files,
    // folders, log, last state), then the sound cards and the schedule
    // fields. Run once, before the window is shown.
    void Form_Load();
    // The unattended start (olvo --start): Start pressed once after start-up,
    // as the operator's click would; a refusal is shown as the click's.
    void pressStartAtLaunch();
    // Setup: opens the settings dialog over the window, which takes no input meanwhile.
    void cmdSetup_Click();
    // Kilép: asks, then stops the recording, releases the devices, logs the end
    // of the run, saves the last state, closes the log and ends the program.
    void Command4_Click();
    // A termination signal: the same exit without the question.
    void exitOnSignal(int signalNumber);
    // The X display is gone: the same exit, without a word to the window
    // (nothing can be shown any more); the caller ends the process.
    void exitOnDisplayLost();
    // True once the exit sequence has begun / the program has ended.
    bool isEnding() const { return ending_; }
    bool hasEnded() const { return ended_; }

    // The status picture in Image1 (and as the window's and the tray's icon
    // while minimised).
    void showEncoderStatus(olvo::recorder::EncoderStatus status);

protected:
    void closeEvent(QCloseEvent* event) override;  // the window-close path of the exit
    void changeEvent(QEvent* event) override;      // minimising sends the window to the tray
    void showEvent(QShowEvent* event) override;    // the meters' tick follows the window
    void hideEvent(QHideEvent* event) override;

private:
    // Releases the audio devices: mixer, level meter, periodic timer.
    void exitForm();
    // Stops the recording and releases the devices; false when that failed
    // and the program has been ended at once.
    bool exitAsTheOperatorAsked();
    void endProgram();
    void fitMeterTickToWindow();
    // The settings dialog and the window back from a minimise while the
    // dialog is open (nothing is minimised then).
    void bringBackWithSettingsDialog();
    bool isSettingsDialogShown() const;

    void createControls();
    void layoutControls();
    void loadPictures();
    void connectStation();
    void appendLogText(const QString& windowText);
    void replaceLogText(const QString& text);
    void showFigures(const olvo::recorder::EncoderFigures& figures);
    void freezeValueBoxes();
    void showValue(QLabel* box, const QString& text);
    void showSettings();
    void showOnceWait();
    void lockSchedule(bool locked, bool startFieldLocked);

    Station* station_ = nullptr;
    SoundCardPanel* soundCards_ = nullptr;
    LevelMeterPanel* levelMeter_ = nullptr;
    ScheduleEditor* schedule_ = nullptr;
    PreviewController* preview_ = nullptr;
    TrayIcon* tray_ = nullptr;
    Form2* settingsDialog_ = nullptr;

    bool ending_ = false;
    bool valueBoxesFrozen_ = false;
    bool ended_ = false;
    int exitStatus_ = 0;  // of the program, when this window ends it
    std::size_t shownStatus_ = SIZE_MAX;  // the status picture Image1 shows; the clock repaints only a change
};
