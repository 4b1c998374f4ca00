#pragma once
// The preview controller: the play button copies the growing recording, has
// the copy indexed, writes its timecode subtitles and opens it in the player,
// step by step from its timers; the Media button opens the recordings
// folder. The jobs' scripts and the player's window come from
// recorder/preview; what happens is told in the station's log.

#include "recorder/preview/preview_jobs.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace olvo::recorder {
class Station;
}
class QPushButton;
class QTimer;
class QWidget;

class PreviewController final : public QObject {
public:
    // The buttons are made in `widgetParent`; the controller belongs to `owner`.
    PreviewController(olvo::recorder::Station& station, QWidget* widgetParent, QObject* owner);

    // ---- widgets and timers ---------------------------------------------------------
    QPushButton* cmdPlay = nullptr;   // preview of the recording in progress
    QPushButton* Command1 = nullptr;  // opens the recordings folder
    QTimer* TimerCopy = nullptr;        // 3000 ms, watches the preview's copy and index jobs
    QTimer* startPreviewSub = nullptr;  // 300 ms, starts the player for a preview

    // Connects the buttons and the timers. Called once by the window's constructor.
    void connectControls();

    void play();            // the play button
    void openMediaFolder();  // the Media button
    void watchJobs();       // TimerCopy's tick
    void watchTimecode();   // startPreviewSub's tick

    // Writes and starts the copy job of the recording being written, and starts `TimerCopy`.
    void startCopy(const QString& recordingPath, const QString& mediaFolder);
    // Writes and starts the index job of the preview copy "preview-" + short name, and starts `TimerCopy`.
    void startIndexing(const QString& previewName);

    // ---- state ---------------------------------------------------------------------
    // The recording's file name and folder as the last preview copied it, and
    // the indexed preview's path.
    QString shortSourceFileName;
    QString shortSourcePathName;
    QString previewShortPath;
    // The preview's helper programs and the chain's watchdog.
    PreviewJobs jobs;

private:
    QString name8() const;
    QString previewFileName() const;
    void giveButtonBack();
    void endChain(const QString& reason);
    void chainStalled();
    void deletePreviousPreview() const;
    void copyFinished();
    void indexingFinished();
    void startPlayer();
    void startScript(const QString& path, const QStringList& lines);

    olvo::recorder::Station& station_;
};

// The recorded length in whole seconds from the archive duration in
// milliseconds (a time of day: 24 hours wrap to 0).
int previewLengthSeconds(std::int64_t archiveDurationMs);
// "yyyy.mm.dd" from the date stamp "yyyymmdd".
QString previewDateText(const QString& dateStamp);
