#pragma once
// Timecode subtitles for every recording: 3 s after each start Cuewright is
// started on the new file, and its marker files are watched, so the log says
// when the subtitle file is being written and when it is ready. A file cut
// before its planned length gets its subtitles written again to its real
// length, once the writer of the planned length has ended.
//
// Owned by the station; lives on its thread.

#include "platform/process/launcher.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace olvo::recorder {

class TimecodeWriter : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QString& line)> log;
        // The log's last line says this already.
        std::function<bool(const QString& message)> lastLineSays;
        // The station's short name, for the cues.
        std::function<QString()> shortName;
        // The subtitle lines are logged (the timecode setting is on).
        std::function<bool()> reportsMarkers;
        // The file the encoder writes now (its markers are watched when no
        // writer of this run is).
        std::function<QString()> fileBeingWritten;
    };
    TimecodeWriter(Hooks hooks, QObject* parent);

    // The subtitles of a file just begun, three seconds from now; a file
    // whose subtitles are still waiting (a continuous file shorter than that)
    // gets its Cuewright at once. `moment` is the file's first second on the
    // real time line (its local text alone is ambiguous in the autumn's
    // repeated hour).
    void plan(const QString& file, const QString& start, const QString& length, const QString& date,
              const QDateTime& moment);
    // `file` ended after `recordedSeconds`, before its planned length or at
    // it: its subtitles to its real length. With `waitForSubtitles` (the
    // program ends next) the subtitle file is on disk when this returns.
    void cutTo(const QString& file, qint64 recordedSeconds, bool waitForSubtitles);
    // A rewrite still waiting for its first writer is done now (the program ends).
    void finishWaitingRewrite();
    // Starts Cuewright hidden with its fields. Logs and returns null when it
    // cannot be started.
    std::shared_ptr<olvo::platform::ChildProcess> startCuewright(const QStringList& arguments);
    // "Timecode generálás..." unless the log already ends with it.
    void logWorking();
    // No timer fires again.
    void stop();

    // The two ticks and their timers (a test steps them).
    void planTick();    // 3 s after a start: Cuewright
    void markerTick();  // every 300 ms: the markers
    QTimer* planTimer() const { return planTimer_; }
    QTimer* markerTimer() const { return markerTimer_; }

private:
    struct Watch {
        QString file;
        std::shared_ptr<olvo::platform::ChildProcess> writer;
    };
    // One watch's tick; true when it has ended (done, or its writer failed).
    bool watchOne(const Watch& watch);
    void waitFor(const QString& file);
    bool running(const QString& file) const;

    Hooks hooks_;
    QTimer* planTimer_ = nullptr;
    QTimer* markerTimer_ = nullptr;
    // What Cuewright is told of the file being made (its start, length and date).
    QString file_;
    QString start_;
    QString length_;
    QString date_;
    QDateTime moment_;
    QString toRewrite_;  // a cut file whose subtitles wait for its first writer to end
    // The files whose Cuewright runs, watched until its stop marker comes
    // (more than one when continuous files follow each other quickly).
    std::vector<Watch> watches_;
};

// Cuewright's five fields: media path, start second, length in seconds,
// date text, station short name; then, when the first second's moment is
// known, "--start-utc=" and its seconds since 1970-01-01 UTC, so that the
// cues are right in either pass of the autumn's repeated hour.
QStringList timecodeArguments(const QString& mediaPath, int start, int length, const QString& date,
                              const QString& shortName, std::optional<qint64> startUtc = std::nullopt);
// The program folder's Cuewright.
QString cuewrightProgram();
// True when something exists at `path`; an empty path names nothing.
bool fileExists(const QString& path);
// The marker names of a media file: its path less the last four characters plus the ending.
QString markerPath(const QString& mediaPath, const QString& ending);

}  // namespace olvo::recorder
