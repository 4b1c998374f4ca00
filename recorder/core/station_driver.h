#pragma once
// Steps a station's private parts from a test: its ticks and timers, its
// encoder, the flags no front end sees, and the set-up a test gives it
// instead of a start-up. The window and the service never use it; they speak
// to the station through its commands, its state and its signals.

#include "recorder/core/station.h"

#include <QTimer>

namespace olvo::recorder {

class StationDriver {
public:
    explicit StationDriver(Station& station) : s_(station) {}
    // A test may step a station it reaches through a const path.
    explicit StationDriver(const Station& station) : s_(const_cast<Station&>(station)) {}

    // ---- ticks and timers ----
    void monitorTick() { s_.Timer1_Timer(); }          // the 300 ms monitor
    void clockTick() { s_.Timer2_Timer(); }            // the 1 s clock and watchdog
    void timecodeTick() { s_.timecode_->planTick(); }    // 3 s after a start: Cuewright
    void markerTick() { s_.timecode_->markerTick(); }         // Cuewright's markers watched
    bool monitorOn() const { return s_.monitorOn(); }
    QTimer* monitorTimer() const { return s_.Timer1; }
    QTimer* clockTimer() const { return s_.Timer2; }
    QTimer* timecodeTimer() const { return s_.timecode_->planTimer(); }
    QTimer* markerTimer() const { return s_.timecode_->markerTimer(); }
    void showClock() { s_.showClock(); }

    // ---- the encoder ----
    olvo::encoder::Encoder* encoder() const { return s_.encoder_.get(); }
    const olvo::encoder::ArchiveStatistics* fileStatistics() const { return s_.fileStats_; }
    const olvo::encoder::StreamStatistics* audioStatistics() const { return s_.audioStats_; }
    void touchEncoder() { s_.touchEncoder(); }
    // The encoder gone, as if it had never been made.
    void dropEncoder() { s_.encoder_.reset(); }
    void startEncoder() { s_.StartEncoder(); }
    const QString& encodingProfile() const { return s_.encProfile_; }

    // ---- flags ----
    bool recordingInTrouble() const { return s_.encoderError_; }  // the red status
    void setRecordingInTrouble(bool inTrouble) { s_.encoderError_ = inTrouble; }
    bool startArmed() const { return s_.startArmed_; }
    void setStartArmed(bool armed) { s_.startArmed_ = armed; }
    qint64 lastFileSize() const { return s_.lastFileSize_; }
    void setLastFileSize(qint64 size) { s_.lastFileSize_ = size; }
    QString& dateStamp() { return s_.dateStamp_; }

    // ---- settings and files, as a test sets them up ----
    StationSettings& settings() { return s_.settings_; }
    QString& iniFile() { return s_.iniFile_; }
    bool& continuous() { return s_.continuous_; }
    int& continuousPeriod() { return s_.continuousPeriod_; }
    RetentionRules& retention() { return s_.retention_; }
    AlarmSettings& alarms() { return s_.alarms_; }
    QString& stateFileName() { return s_.stateFileName_; }
    void setCaption(const QString& caption) { s_.setCaption(caption); }
    void readSettings() { s_.readSettings(); }
    void readExtraSettings() { s_.readExtraSettings(); }
    void saveLastState() { s_.saveLastState(); }
    void restoreLastState() { s_.restoreLastState(); }
    QString saveExtraSettings(bool continuousOn, int period) { return s_.saveExtraSettings(continuousOn, period); }
    std::filesystem::path extraSettingsPath() const { return s_.extraSettingsPath(); }
    QString missingfile() const { return s_.missingfile(); }

    // ---- the event log ----
    void openLog() { s_.openLog(); }
    void closeLog() { s_.log_.close(); }
    void checkLogSize() { s_.log_.checkWindowSize(); }
    void setLogWindowText(const QString& text) { s_.log_.setWindowText(text); }
    const QString& logFileName() const { return s_.log_.fileName(); }
    const QString& lastComposedLine() const { return s_.log_.lastComposed(); }
    bool logFileOpen() const { return s_.log_.fileOpen(); }

    // ---- retention, the floor and alarms ----
    void runRetention() { s_.runRetention(); }
    void finishRetention() { s_.finishRetention(); }
    void checkDiskFloor(bool mayDelete) { s_.checkDiskFloor(mayDelete); }
    void raiseAlarm(AlarmKind kind, const QString& text) { s_.raiseAlarm(kind, text); }
    void clearAlarm(AlarmKind kind, const QString& text) { s_.clearAlarm(kind, text); }

private:
    Station& s_;
};

}  // namespace olvo::recorder
