#pragma once
// The recorder's main window. Its public controls and variables are the shared
// state of the recorder: the modules of the recorder (sound cards, encoder,
// start/stop, monitor, clock, preview) are free functions that take the window
// and read and write them directly.
//
// Every control is made by the window (shell/form1.cpp). Each group below
// says which modules write it; the others only read it. Module names are the
// files under recorder/: audio/ (mixer_lines, level_meter), recording/
// (schedule_fields, start_stop, start_encoder, recording_monitor,
// clock_watchdog), preview/ (preview_playback, batch_jobs, timecode_trigger)
// and shell/ (the window itself, settings_file, last_state, event_log,
// shutdown, tray_icon, form2).

#include "platform/encoder/encoder.h"
#include "platform/text/text_file.h"

#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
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
    // Caption of the window until the settings are applied, and again after a
    // recording has been stopped.
    static inline const QString designCaption = QStringLiteral("Olvo Vezad");

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // ---- controls ---------------------------------------------------------
    // Station. Written by the window at start-up and by settings_file.
    QLabel* lblCsatName = nullptr;          // shows channelName
    QLabel* lblChannelShortName = nullptr;  // shows channelShortName

    // Sound card, input line and level. Filled and written by mixer_lines;
    // last_state selects the saved card and line.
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
    // down). Written by schedule_fields, start_stop and start_encoder (which
    // also lock and unlock them). The caption of cmdStartEncode is the armed
    // state: read and set it only through scheduleArmed() and
    // showScheduleArmed() of recording/start_stop.h.
    QLineEdit* txtStartTime = nullptr;
    QLineEdit* txtEnd = nullptr;
    QLineEdit* txtDuration = nullptr;
    QPushButton* optMost = nullptr;
    QPushButton* opt1X = nullptr;
    QPushButton* optNapi = nullptr;
    QButtonGroup* startModes = nullptr;  // keeps exactly one mode button down
    QPushButton* cmdStartEncode = nullptr;

    // Status row. The picture, time and date by clock_watchdog; the bar and
    // the statistics labels by start_stop, start_encoder and recording_monitor.
    QProgressBar* PrgBar1 = nullptr;  // 0..100 at start
    QLabel* Image1 = nullptr;         // status picture; its tool tip is the status text
    QLabel* lblTime = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblBitrate = nullptr;
    QLabel* lblDuration = nullptr;
    QLabel* lblSize = nullptr;

    // Event log window (read-only, multi-line, vertical scroll bar). Written
    // only through the event log's functions below (event_log).
    QPlainTextEdit* Text1 = nullptr;

    // Buttons at the bottom
    QPushButton* cmdSetup = nullptr;  // settings dialog
    QPushButton* Command1 = nullptr;  // opens the recordings folder
    QPushButton* Command4 = nullptr;  // exit

    // Timers: all disabled except Timer2; their handlers are connected by the
    // modules that own them, which start and stop them: Timer1 and Timer2
    // recording/, preStartSub and startSub timecode_trigger (start_encoder
    // starts preStartSub), TimerCopy and startPreviewSub preview/.
    QTimer* Timer1 = nullptr;           // 300 ms, recording monitor
    QTimer* Timer2 = nullptr;           // 1000 ms, enabled for the whole run: clock and watchdog
    QTimer* preStartSub = nullptr;      // 3000 ms, starts the timecode writer
    QTimer* startSub = nullptr;         // 300 ms, watches the timecode writer's markers
    QTimer* TimerCopy = nullptr;        // 3000 ms, watches the preview's copy and index jobs
    QTimer* startPreviewSub = nullptr;  // 300 ms, starts the player for a preview

    // Hidden pop-up menu of the tray icon: "&Visszállítás", separator,
    // "&Kilépés". Used by tray_icon.
    QMenu* mnuFRM = nullptr;
    QAction* mnuFRMRestore = nullptr;
    QAction* mnuFRMExit = nullptr;

    // ---- state of the modules, owned by the window --------------------------
    // Made by the constructor as children of the window (so they go with it);
    // the pointers only name them for their modules.
    QPointer<AudioInput> audioState;       // mixer, wave input, 10 ms timer: mixer_lines, level_meter, clock_watchdog
    QPointer<PreviewJobs> previewState;    // helper programs and the preview watchdog: preview/
    QPointer<ScheduleFocus> scheduleFocus;  // focus handling of the schedule fields: schedule_fields

    // ---- state ------------------------------------------------------------
    QString iniFile;  // "olvo.ini", set at start-up by the window

    // The six settings values, in the order of the settings file's lines.
    // Written by settings_file (read and apply) and form2 (makeTimecode).
    QString channelName;
    QString channelShortName;
    QString encVideo;
    QString fileMPlayer;
    std::uint8_t makeTimecode = 1;
    QString mediaDir;

    // Status pictures, index 0..4 = icons 101..105: inactive (yellow),
    // loudspeaker (window icon), error (red), waiting (dark green), recording
    // (bright green).
    std::array<QIcon, 5> statusPicture;
    QPixmap playPicture;  // bitmap 101, shown on cmdPlay (both loaded once by the window)

    // The encoder of the recordings, created at start-up and replaced by every
    // start, and its statistics (set once a recording has started). Written by
    // start_encoder.
    std::unique_ptr<olvo::encoder::Encoder> encoder;
    olvo::encoder::Statistics* encoderStats = nullptr;
    olvo::encoder::ArchiveStatistics* fileStats = nullptr;
    olvo::encoder::StreamStatistics* audioStats = nullptr;

    // The red status: set by whoever meets the failure (start_encoder,
    // recording_monitor, level_meter), cleared by start_stop and the window.
    bool encoderError = false;
    // The one-shot start flag (start_stop, recording_monitor): lets the
    // monitor start an armed schedule once. Not the armed state itself,
    // which is the button's caption.
    bool startArmed = false;
    // recording_monitor: the file size last reported, and the start moment
    // (date and start time) of the last daily recording that started: a daily
    // start fires once a day, however short the recording.
    qint64 lastFileSize = 0;
    QDateTime dailyStartedAt;
    QString encProfile;  // start_encoder

    // The window at start-up and start_encoder: today's date without dots.
    QString dateStamp;       // today's date text without dots (yyyymmdd)
    // event_log: the log file and its last line; the window and shutdown: the
    // last-state file's path.
    QString logFileName;     // full path of the log file opened at start-up
    QString stateFileName;   // full path of the last-state file
    QString textString;      // the line most recently composed for the log, window form
    olvo::text::TextFileWriter tsLog{olvo::text::LineEnd::CrLf};  // the open log file

    // Sound card and input line read from the last-state file, kept for the
    // selection that follows the filling of the sound-card list. Written by last_state.
    QString savedSoundCard;
    QString savedInput;

    // The preview (recorder/preview): the recording's file name and folder as
    // the last preview copied it (batch_jobs), and the indexed preview's path
    // (preview_playback).
    QString shortSourceFileName;
    QString shortSourcePathName;
    QString previewShortPath;

    // ---- start-up -----------------------------------------------------------
    // The load sequence: settings, required files, folders, log, last state,
    // schedule fields. Run once, before the window is shown.
    void Form_Load();
    // CR LF + path for each required file (background video, player) that is missing.
    QString missingfile() const;

    // ---- settings file --------------------------------------------------------
    std::filesystem::path settingsPath() const;
    void readSettings();
    void createDefaultSettings();

    // ---- last state -------------------------------------------------------------
    void saveLastState();
    void restoreLastState();
    // Selects the sound card and then the input line named in the last state,
    // when an entry carries exactly that name (case-sensitive).
    void selectSavedSoundCardAndInput();

    // ---- event log ----------------------------------------------------------------
    void openLog();
    void logStartHeader();
    // Appends "time: message" to the window and "date<separator>time: message"
    // to the file; the line is in the file when this returns.
    void logEvent(const QString& message, const QString& separator = QStringLiteral("-"));
    // Appends a line given in its two forms (window text and file text, each
    // ending with CR LF): for the lines whose window form differs from the usual.
    void appendLogLine(const QString& windowText, const QString& fileText);
    // Clears the log window when its text is longer than 32000 characters.
    void checkLogSize();
    void closeLog();
    // The log window's text as the log writes it (lines ending with CR LF), and its length.
    QString logWindowText() const;
    qsizetype logWindowLength() const;
    // Replaces the log window's text (CR LF line ends); used by the size rule.
    void setLogWindowText(const QString& text);

    // Time and date texts of the log and the clock: "HH:mm:ss", "yyyy.MM.dd.".
    static QString timeText();
    static QString dateText();

    // ---- settings dialog, shutdown, tray -------------------------------------------
    // Setup: opens the settings dialog over the window, which takes no input meanwhile.
    void cmdSetup_Click();
    Form2* settingsDialog = nullptr;  // created at the first opening
    // Writes the six settings lines through a temporary file renamed over the
    // settings file, so a failed write leaves the old file whole.
    std::error_code writeSettings(const QStringList& lines) const;
    // The six values of a written settings file into the running recorder.
    void applySettings(const QStringList& lines);
    // True when the last-state file of `shortName` would be the settings file.
    bool namesSettingsFile(const QString& shortName) const;

    // Kilép: asks, then stops the recording, releases the devices, logs the end
    // of the run, saves the last state, closes the log and ends the program.
    void Command4_Click();
    // Releases the audio devices: mixer, level meter, periodic timer.
    void exitForm();
    // A termination signal: the same exit without the question.
    void exitOnSignal(int signalNumber);
    // True once the exit sequence has begun / the program has ended.
    bool isEnding() const { return ending_; }
    bool hasEnded() const { return ended_; }

    // Moves the window into the tray (true) or back from it (false); without a
    // tray the window stays minimised.
    void setTrayIcon(bool minimise);
    bool isInTray() const { return inTray_; }
    // Minimised or in the tray: the status shows as the window's icon then.
    bool isMinimisedOrInTray() const;
    // The status picture and tip of the tray icon while the window is in the tray.
    void modifyTrayIcon(const QIcon& picture, const QString& statusTip);
    QSystemTrayIcon* trayIcon = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;  // the window-close path of the exit
    void changeEvent(QEvent* event) override;      // minimising sends the window to the tray

private:
    void stopRecordingForExit();
    // Stops the recording and releases the devices; false when that failed
    // and the program has been ended at once.
    bool stopAndReleaseForExit();
    void logExitAndSaveLastState();
    void endProgram();
    void createTrayIcon();
    void restoreFromTray();
    bool ending_ = false;
    bool ended_ = false;
    bool inTray_ = false;

private:
    void useDefaultSettings();
    QString unusableSettingsLines(const std::vector<std::string>& lines, const QString& shownPath) const;
    std::error_code openLogFile(const QString& path);
    void createControls();
    void layoutControls();
    void createTimers();
    void createTrayMenu();
    void loadPictures();
    void createMediaFolder();
    void logPendingProblems();

    // Problems met before the log was open (settings, media folder); logged
    // right after the start header.
    QStringList pendingProblems_;
};
