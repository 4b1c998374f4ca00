#pragma once
// One station: what the recorder records, when, and what it has to say about
// it, without a window. It holds the settings of its folder, the schedule as
// the operator wrote it, the armed state, the encoder of the recordings and
// its figures, the monitor and clock timers, the timecode writer, and the
// event log (the log file and a buffer that holds exactly what the log window
// shows).
//
// A front end (the window, a service) drives it with the operator's commands
// (Start/Stop, start at launch, new settings, exit) and shows what its
// signals say. Questions go through the dialogs seam (platform/services).
//
// The station links Qt Core and the platform layers only; it never includes a
// widget or Qt Gui header.
//
// Threads: every member belongs to the station's thread (the thread of its
// event loop) unless its comment names another. Other threads only post to
// it. The station holds no lock while it calls into the encoder or the
// capture hub; its one lock, retentionMutex_, guards the retention run's
// lines and is taken under no other.

#include "platform/encoder/capture_input.h"
#include "platform/encoder/encoder.h"
#include "platform/process/launcher.h"
#include "platform/services/dialogs.h"
#include "platform/text/text_file.h"
#include "recorder/core/event_log.h"
#include "recorder/core/extra_settings.h"
#include "recorder/core/alarms.h"
#include "recorder/core/raised_alarms.h"
#include "recorder/core/card_watch.h"
#include "recorder/core/continuous_planner.h"
#include "recorder/core/daily_planner.h"
#include "recorder/core/recording_name.h"
#include "recorder/core/recording_runner.h"
#include "recorder/core/retention.h"
#include "recorder/core/schedule.h"
#include "recorder/core/station_settings.h"
#include "recorder/core/station_state.h"
#include "recorder/core/time_text.h"
#include "recorder/core/timecode_writer.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QTimer;

namespace olvo::evidence {
class Sealer;
}

namespace olvo::recorder {

// At most 8 characters and none that a file name may not hold.
bool isValidShortName(const QString& shortName);

// A failure to write (the disk, the folder, the drive) in the operator's words,
// and whether a failure is one.
QString failureCause(olvo::encoder::HResult number);
bool isFileFailure(olvo::encoder::HResult number);

// The settings of olvo-extra.ini as the operator edits them: continuous
// logging, and the watching and keeping values as texts (empty: the default).
struct ExtraChoices {
    bool continuous = false;
    int continuousPeriod = 3600;
    QString silenceThresholdDb;
    QString silenceSeconds;
    QString alarmCommand;
    QString alarmWebhook;
    QString retentionDays;
    QString legalHold;
    QString diskFloor;
    bool operator==(const ExtraChoices&) const = default;
};

// Why a command could not go on, in the words the operator is told (empty:
// nothing to tell, the command was out of place).
struct Refusal {
    QString text;
};

// Why a run ends.
struct ExitReason {
    enum class Kind { Operator, Signal, DisplayLost };
    Kind kind;
    QString signalName;  // of a Signal: "SIGTERM", ...
};

struct StopPress {
    std::optional<Refusal> refusal;
    bool ask = false;
};

// A value the station cannot use: its key, the wrong text (or its wrong
// part), the rule the operator is told and the value that stays in use.
struct UnusableSetting {
    QString key;
    QString value;
    QString rule;
    QString inUse;
};

class StationDriver;

class Station : public QObject {
    Q_OBJECT
public:
    // Caption of the station until the settings are applied, and again after a
    // recording has been stopped.
    static inline const QString designCaption = QStringLiteral("Olvo Vezad");

    // A station whose settings, last state and logs live in `folder`.
    explicit Station(std::filesystem::path folder, QObject* parent = nullptr);
    ~Station() override;

    const std::filesystem::path& folder() const { return folder_; }

    // ---- how it stands ------------------------------------------------------------
    // The station as one value; stateChanged sends it again, once per turn of
    // the event loop, whenever any part of it changed.
    const StationState& state() const { return state_; }
    // Sends the state now when it changed (a front end that must have it
    // before the next turn of the event loop).
    void sendState() { publishState(); }

    // ---- start-up -------------------------------------------------------------
    // The start-up of a station: the encoder check, the settings, the required
    // files, the media folder, the day's log with its header, and the last
    // state (its sound card and input are kept for the front end's lists).
    // False when the encoder is missing (fatalFailure has been sent).
    bool startUp();

    // ---- settings (olvo.ini) ----------------------------------------------------
    const StationSettings& settings() const { return settings_; }
    std::filesystem::path settingsPath() const;
    // The operator's OK: writes, applies and logs the settings; the caption
    // becomes the station's name when it has one. On failure nothing is
    // applied and the logged failure text is returned.
    QString saveSettings(const StationSettings& settings);
    // True when the last-state file of `shortName` would be the settings file.
    bool namesSettingsFile(const QString& shortName) const;
    // The timecode box of the settings dialog, which applies at once.
    void setMakeTimecode(bool on) { settings_.makeTimecode = on ? 1 : 0; }

    // ---- olvo-extra.ini ------------------------------------------------------------------
    // Start arms continuous logging: one recording in files of the period,
    // aligned to the clock, until the operator stops it.
    bool continuousLogging() const { return continuous_; }
    int continuousPeriod() const { return continuousPeriod_; }
    // The settings of olvo-extra.ini as the settings dialog shows them.
    ExtraChoices extraChoices() const;
    // The first value that cannot be used, or nothing.
    std::optional<UnusableSetting> checkExtraChoices(const ExtraChoices& choices) const;
    // Writes what changed and applies it. A value that cannot be used is
    // logged and nothing is written; the failure text (logged) or nothing.
    QString saveExtraChoices(const ExtraChoices& choices);
    // Logs that a value was refused and the one in use stays.
    void logUnusableSetting(const UnusableSetting& unusable);
    // Why olvo.ini is not to be read again now (empty: it may be): a file not
    // whole or not usable, or a new short name or folder while armed.
    QString settingsNotRereadBecause() const;
    // olvo.ini and olvo-extra.ini read again and applied at once (SIGHUP: the
    // silence threshold re-judges the alarm, the floor and retention are
    // looked at), every value that cannot be used logged.
    void rereadSettings();
    // The armed duty is continuous logging.
    bool loggingContinuously() const { return continuousArmed_; }
    // A station without a level meter keeps its card's capture open, as the
    // meter does, so that a recording can begin with the sound of its named
    // second (which may have passed when the start comes).
    void setHoldsCapture(bool holds);

    // ---- the kind of file (olvod.conf's format and bitrate) -----------------------
    // The design's file unless the service's config chooses a sound format;
    // used from the next recording's start on, and by a continuous recording
    // from its next file on while it stays a sound format (true then).
    bool setOutputFormat(olvo::encoder::OutputFormat format, int bitrate) {
        outputFormat_ = format;
        outputBitrate_ = bitrate;
        olvo::encoder::Encoder* encoder = recording_.encoder();
        return encoder && encoder->switchFormatAtNextFile(format, bitrate);
    }
    olvo::encoder::OutputFormat outputFormat() const { return outputFormat_; }
    // The recordings' ending: ".wmv", ".flac", ...
    QString recordingExtension() const { return QString::fromLatin1(olvo::encoder::outputExtension(outputFormat_)); }

    // ---- last state ---------------------------------------------------------------
    // The last-state file (full path), and the sound card and input line read
    // from it, for the front end's selection after its lists are filled.
    const QString& lastStateFile() const { return stateFileName_; }
    const QString& savedSoundCard() const { return savedSoundCard_; }
    const QString& savedInput() const { return savedInput_; }

    // ---- sound card and input line, as the front end has them selected ----------
    QString soundCard() const { return soundCard_; }
    QString inputLine() const { return inputLine_; }
    void setSoundCard(const QString& name);
    void setInputLine(const QString& name) { inputLine_ = name; }
    // The card as the last state keeps it while `shown` is selected, when the
    // two differ: a stream's URL with its password, shown with it masked. The
    // last state is then readable by its owner alone.
    void setStoredSoundCard(const QString& shown, const QString& stored) { storedSoundCard_ = {shown, stored}; }

    // ---- schedule -------------------------------------------------------------------
    QString scheduleText(ScheduleField field) const;
    QString startTime() const { return scheduleText(ScheduleField::Start); }
    QString endTime() const { return scheduleText(ScheduleField::End); }
    QString duration() const { return scheduleText(ScheduleField::Duration); }
    // The operator's text as typed (not yet committed).
    void setScheduleText(ScheduleField field, const QString& text);
    StartMode startMode() const { return schedule_.mode; }
    const Schedule& schedule() const { return schedule_; }
    // A mode chosen: now recomputes the end from the length, once the end and
    // the length from the start, daily nothing.
    void setStartMode(StartMode mode);
    // The commits of the three fields: the text rewritten as hh:mm:ss and the
    // other fields made to agree. False when the field had to be reset to
    // "00:00:00" (the front end puts the operator back into it).
    bool commitStartTime();
    bool commitEndTime();
    bool commitDuration();
    // After start-up: the start and end the last state left, committed as the
    // operator's fields would be (the length follows them).
    void commitLastSchedule() {
        commitStartTime();
        commitEndTime();
    }
    // The schedule as a value (a front end or a test that has it whole): the
    // fields shown, the mode chosen and the start and end committed as the
    // operator's fields would be. Refused while the schedule is locked.
    std::optional<Refusal> setSchedule(const Schedule& schedule);
    // The schedule fields, sound card and input are locked while armed.
    bool scheduleLocked() const { return scheduleLocked_; }

    // ---- recording control --------------------------------------------------------
    // Armed: a schedule waits or records (the Start/Stop button reads "&Stop").
    bool scheduleArmed() const { return armed_; }
    // Start: arms the schedule (continuous logging when set so); now mode
    // starts recording at once. Refused (with the operator's message, or an
    // empty one when there is nothing to say) while armed, while a Stop
    // closes its file, and when no length is given.
    std::optional<Refusal> start();
    // Stop: disarms; a running recording is finished as a complete file on a
    // thread of its own (stopping() meanwhile). The front end asks first.
    std::optional<Refusal> stop();
    // The operator's Stop before the question is asked: refused when no
    // length is given, the red status taken down; `ask` false when the press
    // was taken as the clock's call three seconds before a daily start (it
    // only lets that start go). With `ask` the front end asks, then stop().
    StopPress pressStop();
    // The unattended start (olvo --start, the service): after start-up has
    // restored the last state, Start once, as the operator's click would.
    // Nothing happens when there is no sound card to record or already armed.
    std::optional<Refusal> pressStartAtLaunch();
    // A Stop is waiting for the encoder to finish the file (off this thread).
    bool stopping() const { return recording_.stopping(); }

    // ---- the recording, as the preview needs it ------------------------------------------
    // The file being (or last) written; empty before there is an encoder.
    QString outputName() const;
    bool isRecording() const;
    // How much the running recording holds, in milliseconds (0: none).
    qint64 recordedMilliseconds() const;
    // The date of the recording's file name (yyyyMMdd), today's before one.
    const QString& recordingDateStamp() const { return dateStamp_; }

    const EncoderFigures& figures() const { return figures_; }
    QString caption() const { return caption_; }
    // The clock as last shown (hh:mm:ss): now mode takes its start from it.
    QString shownTime() const { return shownTime_; }

    // Run before each clock tick; when it answers false the rest of the tick
    // is skipped. The window reads its level sliders there.
    void setClockTickPrelude(std::function<bool()> prelude) { clockTickPrelude_ = std::move(prelude); }

    // ---- alarms ---------------------------------------------------------------------
    bool alarmRaised(AlarmKind kind) const { return raised_.up(kind); }
    // Up since before a restart, its cause not yet seen again.
    bool alarmCarried(AlarmKind kind) const { return raised_.carried(kind); }
    bool anyAlarmRaised() const { return raised_.any(); }
    // The alarms that are up, each with the text it was raised with.
    const std::map<AlarmKind, QString>& alarmsUp() const { return raised_.all(); }
    // An alarm a front end watches for itself (the service's uploads to the
    // archive store): raised, or its text kept current while up; cleared
    // (logged with `clearedText`) when `text` is nothing.
    void sayFrontEndAlarm(AlarmKind kind, const std::optional<QString>& text, const QString& clearedText) {
        if (text) sayAlarm(kind, *text);
        else if (alarmRaised(kind)) clearAlarm(kind, clearedText);
    }
    // The watch of the card (core/card_watch), for every front end: turned
    // on once start-up is done, it follows the card chosen, and raises and
    // clears the card-lost alarm. `retry`: a card that cannot be listened to
    // is tried again (the service; the window's meter tells the operator).
    void watchCard(bool retry);
    void stopWatchingCard();
    CardWatch& cardWatch() { return *cardWatch_; }

    // ---- timecode, as the preview needs it ------------------------------------------------
    // Starts Cuewright hidden with its five fields. Logs and returns null when
    // it cannot be started.
    std::shared_ptr<olvo::platform::ChildProcess> startCuewright(const QStringList& arguments);
    // "Timecode generálás..." unless the log already ends with it.
    void logTimecodeWorking();

    // ---- event log ---------------------------------------------------------------------
    // Appends "time: message" to the log window and "date<separator>time:
    // message" to the file; the line is in the file when this returns.
    void logEvent(const QString& message, const QString& separator = QStringLiteral("-"));
    // The log window's text (lines ending with CR LF), and its length.
    const QString& logWindowText() const { return log_.windowText(); }
    qsizetype logWindowLength() const { return log_.windowText().size(); }
    // The log file could not be opened or written: the lines wait for it,
    // the status shows red, and it is tried again every 10 seconds.
    bool logFileFailing() const { return log_.failing(); }

    // ---- the end of a run -------------------------------------------------------------------
    // The end of the run, for its reason. The operator's (the front end has
    // asked): the recording stopped as a complete file (what the encoder throws
    // is thrown: the front end ends the program at once), the card no longer
    // watched, the front end's devices released, the log's last two lines
    // with the last state saved between them, the log closed. A termination
    // signal or the display gone: nobody is there to answer, so the cause is
    // logged and every step is tried even when an earlier one failed; this
    // never throws.
    void exit(const ExitReason& reason, const std::function<void()>& releaseDevices);
    // No timer of the station fires again.
    void endRun();

signals:
    void logAppended(const QString& windowText);
    void logReplaced(const QString& text);
    void captionChanged(const QString& caption);
    void settingsApplied();
    void armedChanged(bool armed);
    // The eight schedule controls locked or not; the start field may stay
    // locked alone (now mode takes its start from the clock).
    void scheduleLockChanged(bool locked, bool startFieldLocked);
    void scheduleTextChanged(ScheduleField field, const QString& text);
    // A commit of a field ended: accepted, or the field was reset to midnight.
    void scheduleCommitted(ScheduleField field, bool accepted);
    void startModeChanged(StartMode mode);
    // A recording has started: the mode cannot be changed until it is disarmed.
    void startModesLocked();
    void figuresChanged(const EncoderFigures& figures);
    // Continuous logging went on into a new file; the finished one holds
    // `finishedFrames` frames of sound.
    void fileSwitched(const QString& finished, quint64 finishedFrames, const QString& started);
    void statusShown(EncoderStatus status);
    // Once mode logged that it waits: minimised, the window shows it.
    void onceWaitReported();
    void clockShown(const QString& time, const QString& date);
    // An alarm raised or cleared, with its log line.
    void alarmChanged(AlarmKind kind, bool raised, const QString& text);
    // Something the operator must be told at once (the window shows it as a
    // message with the station's caption; the service logs it).
    void operatorMessage(const QString& text, olvo::platform::MessageIcon icon);
    // The program cannot go on (the encoder is missing): the front end ends
    // it at once (platform/services/program_ending).
    void fatalFailure(const QString& text);
    // How the station stands now (coalesced: one a turn of the event loop).
    void stateChanged(const olvo::recorder::StationState& state);
    // A line that says why the station is in trouble: the line logged as the
    // status turned red, or an alarm's text. Sent at once (a front end gives
    // the line its weight before it writes it anywhere).
    void errorSaid(const QString& line);

private:
    friend class StationDriver;
    // The monitor's look at the sound's faults (core/sound_faults) raises and clears their alarms.
    friend void watchSoundFaults(Station& station);

    // ---- start-up and settings (core/start_up, core/settings_file) ----
    // CR LF + path for each required file (background video, player) that is missing.
    QString missingfile() const;
    void readSettings();
    void createDefaultSettings();
    // Writes the six lines through a temporary file renamed over the settings
    // file, so a failed write leaves the old file whole.
    std::error_code writeSettings(const StationSettings& settings) const;
    // The six values of a written settings file into the running station.
    void applySettings(const StationSettings& settings);
    std::filesystem::path extraSettingsPath() const;
    void readExtraSettings();
    // The operator's choice, written to olvo-extra.ini (the other keys kept)
    // and used from the next Start on. The failure text (logged) or nothing.
    QString saveExtraSettings(bool continuousOn, int period);
    void setCaption(const QString& caption);
    void showClock();

    QString iniFile_ = QStringLiteral("olvo.ini");
    StationSettings settings_;
    bool continuous_ = false;
    int continuousPeriod_ = 3600;  // seconds a file; divides a day, at least 10

    // ---- retention (core/retention_run) ----
    // What is kept: recordings past `retention_.days` go (0 keeps all), legal
    // holds protect theirs, and below the free-space floor the oldest go early
    // (only when a retention period is set; otherwise the floor is only said).
    RetentionRules retention_;
    // Looks at the media folder off this thread; what was deleted is logged at
    // the next clock tick. Runs at start-up and once an hour.
    void runRetention();
    // Waits for a retention run and logs what it did.
    void finishRetention();
    // Below the free-space floor the disk-floor alarm is up, saying how long
    // the space lasts at the rate this station writes; checked at start-up,
    // every hour, at every file switch and every minute while armed.
    // `mayDelete`: with disk_floor_action = delete_oldest a retention run
    // deletes early first.
    void checkDiskFloor(bool mayDelete);
    // The bytes a second the recording has written lately (0: not known).
    double bytesPerSecondWritten() const;

    // ---- alarms (core/station_alarms) ----
    // The card's losses and returns, as the card watch sees them: the
    // card-lost alarm raised and cleared, and a loss during a recording shown
    // red until the card is back.
    void cardLost(const QString& card, const QString& reason);
    void cardBack(const QString& card);
    // A card loss up since before a restart, settled by how the card is
    // found now (lost, or its sound heard).
    void settleCarriedCardLoss(bool lostNow, bool runningNow);
    CardWatch* cardWatch_ = nullptr;
    bool watchesCard_ = false;
    bool retriesCard_ = false;
    AlarmSettings alarms_;
    // Each alarm is raised once and cleared once: logged, shown red while it
    // is up (the silence alarm), and sent by the alarm command and webhook.
    // `logged`: the line is on the log already (a failure's own line).
    void raiseAlarm(AlarmKind kind, const QString& text, bool logged = false);
    void clearAlarm(AlarmKind kind, const QString& text);
    // Raised, or, while up, its text brought up to date without sending it again.
    void sayAlarm(AlarmKind kind, const QString& text);

    // ---- last state (core/last_state) ----
    QString stateFileName_;  // full path of the last-state file
    QString savedSoundCard_;
    QString savedInput_;
    void saveLastState();
    void restoreLastState();
    // The last-state file of the current short name, as the exit names it.
    QString lastStatePathOfShortName() const;

    // ---- the recording (core/start_encoder) ----
    // Builds and starts the recording of the schedule; every failure is
    // reported to the operator.
    void StartEncoder();
    // The encoder of the recordings (made at start-up, replaced by every start)
    // and its statistics (set once a recording has started).
    RecordingRunner recording_;
    // Creates the encoder when there is none yet and empties its output name.
    // Throws EncoderError when the encoder cannot be created.
    void touchEncoder();
    // Made on first use; when it cannot be made the operator is told and the
    // program ends at once. False then.
    bool ensureEncoder();
    // The red status: a recording in trouble.
    bool encoderError_ = false;
    // The one-shot start flag: lets the monitor start an armed schedule once.
    bool startArmed_ = false;
    // The file size last reported.
    qint64 lastFileSize_ = 0;
    QString encProfile_;
    // The date of the recording's name without dots (yyyymmdd), set at
    // start-up and at every start.
    QString dateStamp_;

    // ---- the timers ----
    QTimer* Timer1 = nullptr;       // 300 ms, the recording monitor; on while armed
    QTimer* Timer2 = nullptr;       // 1000 ms, the clock and watchdog, for the whole run
    bool monitorOn() const;
    // The monitor's tick (Timer1, 300 ms) and the clock's tick (Timer2, 1 s).
    void Timer1_Timer();
    void Timer2_Timer();

    // ---- timecode (core/timecode_writer) ----
    TimecodeWriter* timecode_ = nullptr;
    // The moment the recording's first file began, as the encoder was told.
    QDateTime startMoment() const;
    // A file ended before its planned length (a Stop, an exit, a failure):
    // its finished line, and subtitles up to its real length instead of the
    // planned one. With `waitForSubtitles` (the program ends next) the
    // subtitle file is on disk when this returns.
    void finishCutFile(bool waitForSubtitles);
    QString cutFileSaid_;  // the cut file whose finished line is logged

    // ---- event log (core/event_log) ----
    EventLog log_;
    // The day's log opened (its failure said after the start header, and
    // raised as an alarm).
    void openLog();
    // ---- the state value (core/station_state) ----
    StationState currentState() const;
    void noteStateChanged();
    void publishState();
    void sayError(const QString& line);
    StationState state_;
    bool statePending_ = false;
    QString lastError_;
    bool showingError_ = false;  // the last status shown was the red one
    EncoderStatus shownStatus_ = EncoderStatus::Inactive;

    // ---- the end of a run (core/end_of_run) ----
    // Stops a running recording and returns once its file is closed (a Stop
    // still finishing is waited for). Throws what the encoder throws.
    void stopRecordingForExit();
    // The log's last two lines of a run, the last state saved between them
    // under the current short name, and the log closed. Never throws.
    void logExitAndSaveLastState();
    // The end of a run nobody is there to confirm: the cause logged, then every
    // step tried.
    void exitUnattended(const QString& cause, const std::function<void()>& releaseDevices);

    // start/stop
    void arm(bool daily);
    void armDailyStart();
    bool isDailyPreStartSecond() const;
    void encoderStopped();
    void completeStop();
    void finishStop();
    void showArmed(bool armed);
    void lockSchedule(bool locked, bool startFieldLocked);
    void clearStatistics();
    QString scheduleSummary(bool daily) const;

    // continuous logging
    void armContinuous();
    void startContinuousRecording();
    void runContinuousMode();
    void scheduleContinuousRetry();
    void reportFileSwitches();
    // A recording's file name by its start and length.
    QString fileNameFor(const QDateTime& start, qint64 lengthSeconds) const;

    // encoder start
    olvo::encoder::OutputFile& buildEncoder();
    QDateTime namedSecond();
    void nameAndLength(olvo::encoder::OutputFile& file);
    void showRecording();
    void recordUnderFallbackName();
    void handleStartFailure(const olvo::encoder::EncoderError& failure);
    void showMessage(const QString& text, olvo::platform::MessageIcon icon);

    // monitor
    void runNowMode();
    void runOnceMode();
    void runDailyMode();
    // ---- the daily slot kept whole (core/daily_slot) ----
    std::optional<DailySlot> currentDailySlot() const;
    void scheduleDailyRetry();
    void dailyRecordingEnded(bool failed);
    bool tryDailyStart(const DailySlot& slot, bool rest);
    void startRestOfSlot(const QDateTime& named, qint64 lengthSeconds);
    void startEncoderOrThrow();
    DailyPlanner daily_;
    bool restOfSlot_ = false;        // the recording being started is the rest of a slot
    void showStatistics();
    void finishOnceRecording();
    void reportFinished();
    bool waitReportDue() const;
    bool startIsNow() const;
    bool recordingGotGoing() const;
    bool recordingFileInTrouble() const;
    void logStartLine(const QString& message);

    // clock
    void showEncoderState();
    void showStatus(EncoderStatus status);
    bool dailyPreStartDue() const;

    // failures
    void reportEncoderMissing();
    void endForMissingEncoder();
    void logTickFailure(QString& lastCause, const QString& tick, const std::exception& failure);

    // settings and log
    void useDefaultSettings();
    void readWatchingSettings();
    // Replaces olvo-extra.ini; the failure text (logged) or nothing.
    QString writeExtraSettings(const ExtraSettings& changed);
    void watchSilence();
    void watchAir();
    void watchGrowth();
    void checkFileLength(const olvo::encoder::FileSwitch& finished, qint64 plannedSeconds);
    void watchQuietOf(olvo::encoder::Encoder& encoder);
    void reportRetention();
    void noteWriteRate();
    bool floorCheckDue() const;
    bool recordingRunsAgain() const;
    void writeFailureOver(const QString& file);
    void readCarriedAlarms();
    // Free space of the media folder when a recording stopped by a failure,
    // and whether it has come back since (a retry need not wait its turn).
    void noteFreeSpaceAtStop();
    bool freeSpaceCameBack() const;
    QString unusableSettingsLines(const std::vector<std::string>& lines, const QString& shownPath) const;
    void createMediaFolder();
    void logPendingProblems();
    void setScheduleTextAndShow(ScheduleField field, const QString& text);
    // Tells the front ends of an edit's steps; whether its field was accepted.
    bool showEdit(const ScheduleEdit& edit);

    // A failure of the current or last recording, into the log with the file
    // name; sets the red status. False when the recording ended as planned.
    bool reportRecordingFailure();
    // "Ismeretlen hiba: " with the failure's number and text, into the log.
    void logUnknownFailure(const olvo::encoder::EncoderError& failure);

    std::filesystem::path folder_;
    QString soundCard_;
    std::pair<QString, QString> storedSoundCard_;  // shown, as stored
    QString inputLine_;
    Schedule schedule_;
    bool scheduleLocked_ = false;
    bool armed_ = false;
    EncoderFigures figures_;
    QString caption_ = designCaption;
    QString shownTime_;
    QStringList pendingProblems_;  // met before the log was open; logged after the header
    std::function<bool()> clockTickPrelude_;
    // Continuous logging armed, when the recording last started, and how
    // long to wait before the next try after it stopped by a failure.
    bool continuousArmed_ = false;
    ContinuousPlanner continuousPlan_;
    ExtraSettings extra_;
    // The retention run off the station's thread, and the log lines it leaves.
    std::thread retentionThread_;
    // Evidence: each finished recording sealed into the day manifest
    // (recorder/core/sealing.cpp); none when the signing key cannot be used.
    std::shared_ptr<olvo::evidence::Sealer> sealer_;
    void openSealer();
    std::mutex retentionMutex_;
    QStringList retentionLines_;   // written by the retention thread, under retentionMutex_
    bool retentionDone_ = false;   // the same
    bool retentionReported_ = true;
    QDateTime floorCheckedAt_;
    static constexpr qint64 kFloorCheckSeconds = 60;
    // The bytes written since rateSince_ (the recent past), and the file and
    // size last seen.
    QDateTime rateSince_;
    std::int64_t rateBytes_ = 0;
    QString rateFile_;
    std::int64_t rateLastSize_ = 0;
    std::optional<std::uint64_t> freeAtStop_;
    QTimer* retentionTimer_ = nullptr;
    // The alarms that are up, and where they are sent.
    RaisedAlarms raised_;
    std::int64_t longestQuietMs_ = 0;
    // The recording's size as last seen grown, and when (the station's clock).
    std::int64_t grownSize_ = 0;
    QDateTime grownAt_;
    bool holdsCapture_ = false;
    olvo::encoder::OutputFormat outputFormat_ = olvo::encoder::OutputFormat::Wma;
    int outputBitrate_ = 0;
    bool cardLossShown_ = false;  // the red status was set for a card lost during a recording
    std::unique_ptr<olvo::encoder::CaptureHold> captureHold_;
    // What failed in the last tick of the monitor and of the clock, so each
    // cause reaches the log category once, not every tick.
    QString lastMonitorFailure_;
    QString lastClockFailure_;

};

// Resource string 101: the XML profile every recording is made with.
QString encodingProfileResource();

}  // namespace olvo::recorder
