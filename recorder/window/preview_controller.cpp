/*
 * Runs a preview as a chain of steps, each started when the one before is found finished: copy,
 * index, timecode subtitles, player. The window never waits for a job: scripts and programs are
 * launched detached, and two repeating timers look at script and marker files to learn how far
 * they are. shortSourceFileName and shortSourcePathName, set by startCopy, tie the steps together,
 * since the file names of later steps are derived from them. Once started, the chain leaves
 * through endChain or through the player's start, and both give the play button back. Opening the
 * recordings folder is separate and has its own timer.
 */
#include "recorder/window/preview_controller.h"

#include "platform/process/launcher.h"
#include "platform/services/dialogs.h"
#include "platform/services/program_folder.h"
#include "recorder/core/station.h"
#include "recorder/preview/batch_jobs.h"
#include "recorder/preview/player_window.h"
#include "recorder/window/controls.h"
#include "recorder/window/texts.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace texts = olvo::recorder::texts;

using olvo::recorder::fileExists;
using olvo::recorder::markerPath;
using olvo::recorder::timecodeArguments;

namespace {

// How long the folder opener is watched for a failure: 50 × 200 ms.
constexpr int kOpenerWatchIntervalMs = 200;
constexpr int kOpenerWatchTicks = 50;

// The error_code overload does not throw, so a file that is already gone or cannot be removed
// passes silently.
void removeFile(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(path.toStdString(), ec);
}

QString indexerProgram() { return QString::fromStdString((olvo::platform::programFolder() / "wmindexer").string()); }

QString programFolderText() { return QString::fromStdString(olvo::platform::programFolder().string()); }

// The timer repeats and is not started here, so whoever starts it must also stop it once its step
// is over.
QTimer* windowTimer(int intervalMs, QObject* parent) {
    auto* timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    return timer;
}

}  // namespace

// The buttons belong to widgetParent and the timers to the controller. jobs is declared before
// station_ and so is built first: its constructor must not call back into anything that uses
// station_.
PreviewController::PreviewController(olvo::recorder::Station& station, QWidget* widgetParent, QObject* owner)
    : QObject(owner), jobs(this), station_(station) {
    cmdPlay = new QPushButton(widgetParent);
    cmdPlay->setToolTip(texts::kTipPlay);
    Command1 = pushButton(texts::kMediaCaption, texts::kTipMedia, widgetParent);
    TimerCopy = windowTimer(3000, this);
    startPreviewSub = windowTimer(300, this);
}

QString PreviewController::name8() const { return name8Of(shortSourceFileName); }

// Must give the same name as indexedPreviewPath(): startIndexing may rename the copy to that path,
// and indexingFinished then looks for it under this name.
QString PreviewController::previewFileName() const {
    return QStringLiteral("preview-") + name8() + QStringLiteral("-idx.wmv");
}

void PreviewController::giveButtonBack() {
    cmdPlay->unsetCursor();
    cmdPlay->setEnabled(true);
}

// The chain gives up: the timers stop and the operator has the button again.
void PreviewController::endChain(const QString& reason) {
    // Both timers are stopped whichever step gave up; stopping an idle QTimer does nothing.
    TimerCopy->stop();
    startPreviewSub->stop();
    jobs.stopWaiting();
    if (!reason.isEmpty()) station_.logEvent(reason);
    giveButtonBack();
}

void PreviewController::chainStalled() {
    // The cast drops fractions, so 1500 ms would be told as 1 second.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(previewStallTimeout()).count();
    endChain(texts::kPreviewCancelled + jobs.stalledStep + texts::kStepStalled.arg(seconds));
}

// The previous preview's own files, which the chain made and knows by name:
// the copy, the indexed copy, its subtitles and markers. Nothing else of the
// folder is touched: a station may be named "preview", and its recordings
// then begin as a preview's name does.
void PreviewController::deletePreviousPreview() const {
    // Before the first copy both names are empty, and the paths below would then point into the
    // root folder.
    if (shortSourcePathName.isEmpty() || shortSourceFileName.isEmpty()) return;
    const QString indexed = indexedPreviewPath(shortSourcePathName, name8());
    const QStringList own = {shortSourcePathName + QStringLiteral("/preview-") + shortSourceFileName,
                             indexed, markerPath(indexed, QStringLiteral(".sub")),
                             markerPath(indexed, QStringLiteral(".startsub")),
                             markerPath(indexed, QStringLiteral(".stopsub"))};
    // The file being recorded is spared even if its name equals one of the five. With no recording
    // running the path is empty and matches none of them.
    const QString recording = station_.isRecording() ? station_.outputName() : QString();
    for (const QString& path : own)
        if (QFileInfo(path) != QFileInfo(recording)) removeFile(path);
}

void PreviewController::copyFinished() {
    const QString& mediaDir = station_.settings().mediaDir;
    // Removing the script marks the step as handled: watchJobs needs it to exist, so a later tick
    // cannot take the same copy as finished again.
    removeFile(copyScriptPath(name8()));
    station_.logEvent(texts::kCopyFinished + mediaDir);
    TimerCopy->stop();
    const QString previewName = QStringLiteral("preview-") + shortSourceFileName;
    if (!fileExists(mediaDir + QChar('/') + previewName)) {
        endChain(texts::kCopyMissing + mediaDir + QChar('/') + previewName + texts::kClosingParenthesisDot);
        return;
    }
    startIndexing(previewName);
    jobs.waitFor(texts::kStepIndex);
}

void PreviewController::indexingFinished() {
    olvo::recorder::Station& station = station_;
    removeFile(indexScriptPath(name8()));
    station.logEvent(previewFileName() + texts::kIndexFinished);
    TimerCopy->stop();
    previewShortPath = station.settings().mediaDir + QChar('/') + previewFileName();
    if (!fileExists(previewShortPath)) {
        endChain(texts::kIndexMissing + previewShortPath + texts::kClosingParenthesisDot);
        return;
    }
    // The preview begins where the recording began.
    const int start = olvo::timecode::TimecodeToSeconds(station.startTime().toStdString()).value_or(0);
    const int length = previewLengthSeconds(station.recordedMilliseconds());
    // The job is kept in jobs so that watchTimecode can ask for its exit status on later ticks.
    jobs.previewTimecode = station.startCuewright(timecodeArguments(
        previewShortPath, start, length, previewDateText(station.recordingDateStamp()), station.settings().channelShortName));
    if (!jobs.previewTimecode) {
        // The empty reason makes endChain skip its log line; the timers still stop and the button
        // comes back.
        endChain({});
        return;
    }
    startPreviewSub->start();
    jobs.waitFor(texts::kStepTimecode);
}

void PreviewController::startPlayer() {
    olvo::recorder::Station& station = station_;
    const QString preview = station.settings().mediaDir + QChar('/') + previewFileName();
    station.logEvent(preview + texts::kPlaying);
    // The player finds the subtitle file beside the preview by itself.
    const olvo::platform::LaunchResult started =
        olvo::platform::launchDetached(station.settings().fileMPlayer.toStdString(), {preview.toStdString()});
    // A player that cannot start is only logged. The chain is already over by now, and
    // watchTimecode gives the button back either way.
    if (!started)
        station.logEvent(texts::kArticle + station.settings().fileMPlayer + texts::kPlayerCannotStart +
                         QString::fromLocal8Bit(started.error));
}

// Runs a script hidden with /bin/sh; failing to write or start it is logged.
// What the job does is learnt from its marker, as TimerCopy polls it.
void PreviewController::startScript(const QString& path, const QStringList& lines) {
    // Neither failure is reported to the caller: startCopy and startIndexing start TimerCopy
    // regardless, and a step that never finishes is left to the stall timer.
    if (!writeScript(path, lines)) {
        station_.logEvent(texts::kArticle + path + texts::kScriptNotWritable);
        return;
    }
    olvo::platform::LaunchResult started = olvo::platform::launchDetached("/bin/sh", {path.toStdString()});
    if (!started) {
        station_.logEvent(texts::kArticle + path + texts::kCannotStart + QString::fromLocal8Bit(started.error));
    }
}

void PreviewController::startCopy(const QString& recordingPath, const QString& mediaFolder) {
    const QFileInfo recording(recordingPath);
    // Set before anything else, because name8() and the later steps read these members and not the
    // arguments.
    shortSourceFileName = recording.fileName();
    shortSourcePathName = recording.path();
    const QString name8 = name8Of(shortSourceFileName);
    startScript(copyScriptPath(name8), copyScriptLines(shortSourcePathName, shortSourceFileName, mediaFolder));
    station_.logEvent(texts::kCopyingRecording, QStringLiteral(" "));
    TimerCopy->start();
}

void PreviewController::startIndexing(const QString& previewName) {
    const QString name8 = name8Of(shortSourceFileName);
    const QString folder = shortSourcePathName;
    // Asked once, so that the script's lines, the rename and the log message agree even if the
    // indexer ends meanwhile.
    const bool indexerBusy = IsIndexerRunning();
    const QStringList lines = indexScriptLines(folder, shortSourceFileName, programFolderText(), !indexerBusy);
    if (indexerBusy) {
        // Played without an index: the copy takes the indexed preview's name.
        std::error_code ec;
        // Done before the script starts, so the file is in place when the script's end is noticed.
        // A failed rename does not throw; the file check in indexingFinished catches it.
        std::filesystem::rename((folder + QChar('/') + previewName).toStdString(),
                                indexedPreviewPath(folder, name8).toStdString(), ec);
    }
    startScript(indexScriptPath(name8), lines);
    if (indexerBusy)
        station_.logEvent(texts::kIndexerBusy, QStringLiteral(" "));
    else
        station_.logEvent(texts::kIndexing, QStringLiteral(" "));
    TimerCopy->start();
}

int previewLengthSeconds(std::int64_t archiveDurationMs) {
    // Whole seconds recorded, as the time of day 0:m:s would show them.
    if (archiveDurationMs < 0) return 0;
    // The result stays within 0..86399: 90061500 ms gives 90061 s, and 90061 % 86400 = 3661, shown
    // as 1:01:01.
    return static_cast<int>(archiveDurationMs / 1000 % 86400);
}

QString previewDateText(const QString& dateStamp) {
    // Cuts by position without checking the length: "12345678" becomes "1234.56.78", and an empty
    // stamp becomes "..".
    return dateStamp.left(4) + QChar('.') + dateStamp.mid(4, 2) + QChar('.') + dateStamp.right(2);
}

void PreviewController::play() {
    if (!fileExists(indexerProgram())) {
        station_.logEvent(texts::kArticle + indexerProgram() + texts::kProgramNotFound);
        return;
    }
    cmdPlay->setCursor(Qt::WaitCursor);
    // Stays disabled for the whole chain, so a second click cannot start another preview over the
    // shared names and timers.
    cmdPlay->setEnabled(false);
    // Must come before startCopy, which overwrites the name that previewFileName() is built from;
    // the old player window could not be found afterwards.
    if (!shortSourceFileName.isEmpty()) ClosePlayerWindow(previewFileName());
    deletePreviousPreview();
    // By now the previous preview is closed and deleted, even when there is nothing to record a
    // new one from.
    if (!station_.isRecording()) {
        QWidget* window = cmdPlay->window();
        olvo::platform::dialogs().message(window, {window->windowTitle(), texts::kNothingRecorded,
                                                   olvo::platform::MessageIcon::Warning,
                                                   olvo::platform::MessageButtons::Ok});
        giveButtonBack();
        return;
    }
    startCopy(station_.outputName(), station_.settings().mediaDir);
    jobs.waitFor(texts::kStepCopy);
}

void PreviewController::watchJobs() {
    const QString folder = shortSourcePathName;
    // A step counts as finished when its script is still there but its marker is gone. The copy is
    // tested first, and the return leaves the index step to a later tick.
    if (!fileExists(copyMarkerPath(folder, name8())) && fileExists(copyScriptPath(name8()))) {
        copyFinished();
        return;
    }
    if (!fileExists(indexMarkerPath(folder, name8())) && fileExists(indexScriptPath(name8())))
        indexingFinished();
}

void PreviewController::watchTimecode() {
    // Read before the stop marker is looked for. The other way round, a job that wrote its marker
    // and exited between the two checks would be reported as failed.
    const std::optional<int> status = jobs.previewTimecode ? jobs.previewTimecode->exitStatus() : std::nullopt;
    if (fileExists(markerPath(previewShortPath, QStringLiteral(".startsub")))) station_.logTimecodeWorking();
    const QString stopMarker = markerPath(previewShortPath, QStringLiteral(".stopsub"));
    if (fileExists(stopMarker)) {
        station_.logEvent(texts::kTimecodeFinished);
        startPreviewSub->stop();
        jobs.stopWaiting();
        removeFile(stopMarker);
        startPlayer();
        giveButtonBack();
        return;
    }
    // An exit without the stop marker is a failure even with status 0; without a status the next
    // tick looks again.
    if (status)
        endChain(texts::kPreviewTimecodeFailed.arg(*status));
}

// The opener may end at once with a failure (no file manager on this
// desktop: xdg-open exits 3) or stay with the file manager it started; its
// first seconds are watched, so a failure is logged with the folder's path.
void PreviewController::openMediaFolder() {
    const QString& mediaDir = station_.settings().mediaDir;
    const olvo::platform::LaunchResult started = olvo::platform::launchDetached("xdg-open", {mediaDir.toStdString()});
    if (!started) {
        station_.logEvent(texts::kArticle + mediaDir + texts::kFolderCannotOpen + QString::fromLocal8Bit(started.error));
        return;
    }
    // Each click gets its own timer, so several openers can be watched side by side.
    auto* watch = new QTimer(this);
    watch->setInterval(kOpenerWatchIntervalMs);
    connect(watch, &QTimer::timeout, this,
            [this, watch, child = started.child, folder = mediaDir, ticks = 0]() mutable {
                const std::optional<int> status = child->exitStatus();
                // Ticks count only while the opener runs: the 50th, after about 10 s, ends the
                // watch, and with no status nothing is logged.
                if (!status && ++ticks < kOpenerWatchTicks) return;
                // Deletion waits for the event loop, so the timer and this lambda's captures
                // remain valid for the lines below.
                watch->deleteLater();
                watch->stop();
                if (status && *status != 0)
                    station_.logEvent(texts::kArticle + folder + texts::kFolderCannotOpen +
                                      texts::kOpenerFailed.arg(*status));
            });
    watch->start();
}

// A second call would double every connection, and one click would run play() twice. With this as
// context, the connections end with the controller.
void PreviewController::connectControls() {
    connect(TimerCopy, &QTimer::timeout, this, [this] { watchJobs(); });
    connect(startPreviewSub, &QTimer::timeout, this, [this] { watchTimecode(); });
    connect(cmdPlay, &QPushButton::clicked, this, [this] { play(); });
    connect(Command1, &QPushButton::clicked, this, [this] { openMediaFolder(); });
    connect(jobs.stallTimer, &QTimer::timeout, this, [this] { chainStalled(); });
}
