#pragma once
// One station of the service, on a thread of its own: a slow disk or a hung
// sound server of one station never holds another, nor the status server.
// The host starts the station as an unattended operator would (its last
// state's card, Start pressed), writes its log lines to standard error and
// keeps a picture of how it stands for the status server and the watchdog.

#include "platform/encoder/output_format.h"
#include "recorder/core/station_folder.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include <optional>

namespace olvo::service {

struct Levels;
using SteadyTime = std::chrono::steady_clock::time_point;

struct StationStatus {
    std::filesystem::path folder;
    QString name;       // the station's name (olvo.ini)
    QString shortName;  // its short name, the key of the status
    std::filesystem::path mediaFolder;
    QString card;       // the sound card it records
    bool continuous = false;
    bool armed = false;
    bool recording = false;
    bool captureRunning = false;  // the card's stream is open and read
    bool deviceLost = false;      // the card went away and is being tried again
    bool encoderError = false;    // the station shows its red status
    QString statusText;           // as the window's status line would say it
    QString file;                 // the file being (or last) written
    qint64 fileBytes = -1;
    double recordedSeconds = 0;
    double plannedSeconds = 0;
    QString lastError;            // the last failure the station logged, with its time
    std::vector<std::pair<QString, QString>> alarms;  // each alarm up: its name and its text
    qint64 freeBytes = -1;        // free space of the media folder's disk
    // The loudness of what is being recorded (LUFS), as last looked at;
    // none while nothing is recorded or the sound is silence.
    std::optional<double> momentaryLufs;
    std::optional<double> shortTermLufs;
    SteadyTime heartbeat;         // the station's thread last looked
    SteadyTime lastProgress;      // the recording last grew (or: not recording)

    // Records (continuous logging) or waits armed for its daily start, its
    // card's stream open, and no alarm is up.
    bool healthy() const;
};

class StationHost : public QObject {
    Q_OBJECT
public:
    explicit StationHost(std::filesystem::path folder, QObject* parent = nullptr);
    ~StationHost() override;

    const std::filesystem::path& folder() const { return folder_; }
    // The station's start-up on its own thread, waited for: false with the
    // reason when the station cannot be run.
    bool startUp(QString& error);
    // The failed start-up cannot succeed without the operator: the folder is
    // missing or names no sound card.
    bool startUpFailedForGood() const { return startUpFailedForGood_; }
    // Start pressed for it, as an operator would: continuous logging, or the
    // daily schedule of its last state. Returns at once.
    void start();
    // SIGHUP: the station's settings read again. Returns at once. `how` says
    // who asked, in the station's log.
    void reloadSettings(const QString& how = QStringLiteral("SIGHUP"));
    // The kind of file its config section chooses (before startUp, or at a
    // SIGHUP: from the next recording's start on).
    void setRecordingFormat(olvo::encoder::OutputFormat format, int bitrate);
    // A termination signal: the recording finished, the exit lines written
    // and the last state saved. Returns at once; finished() follows.
    void stop(const QString& signalName);
    bool hasFinished() const;
    // The store's uploads of the station are behind (the alarm's text), or
    // no longer (nothing). Returns at once.
    void sayUploadBehind(const std::optional<QString>& text);

    StationStatus status() const;
    // The peak and RMS levels of the card's last second, worked out now;
    // nothing while the card gives no sound. Never waits for the station.
    std::optional<Levels> levels() const;

signals:
    void finished();
    // The station sent a new state (on the host's thread; a burst of them may
    // come as one).
    void statusChanged();

private:
    class Worker;
    std::filesystem::path folder_;
    QThread thread_;
    Worker* worker_ = nullptr;  // lives on thread_
    bool startUpFailedForGood_ = false;
};

using olvo::recorder::StationIdentity;
using olvo::recorder::readStationIdentity;

}  // namespace olvo::service
