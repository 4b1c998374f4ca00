/*
 * Drives the preview as a chain of steps in which no handler waits for a program to end; a later
 * timer tick notices the end instead. A click on cmdPlay clears the earlier preview and starts the
 * copy, TimerCopy_Timer moves on to indexing and then to Cuewright, and startPreviewSub_Timer
 * opens the player once the stop marker is there. The steps share the form's short names,
 * previewShortPath and the watchdog in PreviewJobs, which is restarted for each step. Success,
 * failure and stall all give the button back.
 */
#include "recorder/preview/preview_playback.h"

#include "platform/process/launcher.h"
#include "platform/services/dialogs.h"
#include "platform/services/program_folder.h"
#include "recorder/preview/batch_jobs.h"
#include "recorder/preview/player_window.h"
#include "recorder/preview/preview_jobs.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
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

// The error code overload keeps a failed removal from throwing into a timer handler; a file that
// is not there is no error.
void removeFile(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(path.toStdString(), ec);
}

QString indexerProgram() { return QString::fromStdString((olvo::platform::programFolder() / "wmindexer").string()); }

QString name8(const Form1& form) { return name8Of(form.shortSourceFileName); }

// Must stay the same name as indexedPreviewPath builds, because the preview is played under this
// name and deleted under that one.
QString previewFileName(const Form1& form) {
    return QStringLiteral("preview-") + name8(form) + QStringLiteral("-idx.wmv");
}

void giveButtonBack(Form1& form) {
    form.cmdPlay->unsetCursor();
    form.cmdPlay->setEnabled(true);
}

// The chain gives up: the timers stop and the operator has the button again.
void endChain(Form1& form, const QString& reason) {
    form.TimerCopy->stop();
    form.startPreviewSub->stop();
    previewJobs(form).stopWaiting();
    // indexingFinished passes an empty reason when Cuewright did not start; no line is added then.
    if (!reason.isEmpty()) form.station().logEvent(reason);
    giveButtonBack(form);
}

void chainStalled(Form1& form) {
    PreviewJobs& jobs = previewJobs(form);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(previewStallTimeout()).count();
    // The message is put together before endChain runs, whose stopWaiting clears stalledStep. Only
    // the waiting ends here: no helper program is stopped.
    endChain(form, texts::kPreviewCancelled + jobs.stalledStep +
                       texts::kStepStalled.arg(seconds));
}

// The previous preview's own files, which the chain made and knows by name:
// the copy, the indexed copy, its subtitles and markers. Nothing else of the
// folder is touched: a station may be named "preview", and its recordings
// then begin as a preview's name does.
void deletePreviousPreview(const Form1& form) {
    // With both names empty the first path would be "/preview-", a file in the root folder.
    if (form.shortSourcePathName.isEmpty() || form.shortSourceFileName.isEmpty()) return;
    const QString indexed = indexedPreviewPath(form.shortSourcePathName, name8(form));
    // markerPath swaps the last four characters, so preview-abcdefgh-idx.wmv gives
    // preview-abcdefgh-idx.sub and the two marker names.
    const QStringList own = {form.shortSourcePathName + QStringLiteral("/preview-") + form.shortSourceFileName,
                             indexed, markerPath(indexed, QStringLiteral(".sub")),
                             markerPath(indexed, QStringLiteral(".startsub")),
                             markerPath(indexed, QStringLiteral(".stopsub"))};
    // A running recording may bear one of these names; it is compared as a file location and left
    // alone.
    const QString recording = form.station().isRecording() ? form.station().outputName() : QString();
    for (const QString& path : own)
        if (QFileInfo(path) != QFileInfo(recording)) removeFile(path);
}

void copyFinished(Form1& form) {
    const QString& mediaDir = form.station().mediaDir;
    // The script's presence tells the tick that this job's end is still to be handled; once it is
    // deleted, the same end is not handled twice.
    removeFile(copyScriptPath(name8(form)));
    form.station().logEvent(texts::kCopyFinished + mediaDir);
    form.TimerCopy->stop();
    const QString previewName = QStringLiteral("preview-") + form.shortSourceFileName;
    // The marker is gone after a failed copy as well, so only the file itself shows success.
    if (!fileExists(mediaDir + QChar('/') + previewName)) {
        endChain(form, texts::kCopyMissing + mediaDir + QChar('/') + previewName + texts::kClosingParenthesisDot);
        return;
    }
    StartPreviewIndexing(form, previewName);
    previewJobs(form).waitFor(texts::kStepIndex);
}

void indexingFinished(Form1& form) {
    olvo::recorder::Station& station = form.station();
    removeFile(indexScriptPath(name8(form)));
    station.logEvent(previewFileName(form) + texts::kIndexFinished);
    form.TimerCopy->stop();
    // Set before Cuewright starts, since startPreviewSub_Timer derives the marker paths from it.
    form.previewShortPath = station.mediaDir + QChar('/') + previewFileName(form);
    if (!fileExists(form.previewShortPath)) {
        endChain(form, texts::kIndexMissing +
                           form.previewShortPath + texts::kClosingParenthesisDot);
        return;
    }
    // The preview begins where the recording began.
    const int start = olvo::timecode::TimecodeToSeconds(station.startTime().toStdString()).value_or(0);
    const int length = previewLengthSeconds(station.fileStats ? station.fileStats->fileDuration() : 0);
    PreviewJobs& jobs = previewJobs(form);
    jobs.previewTimecode = station.startCuewright(timecodeArguments(
        form.previewShortPath, start, length, previewDateText(station.dateStamp), station.channelShortName));
    if (!jobs.previewTimecode) {
        endChain(form, {});
        return;
    }
    form.startPreviewSub->start();
    jobs.waitFor(texts::kStepTimecode);
}

// A player that cannot be started is only logged; the caller gives the button back either way.
void startPlayer(Form1& form) {
    olvo::recorder::Station& station = form.station();
    const QString preview = station.mediaDir + QChar('/') + previewFileName(form);
    station.logEvent(preview + texts::kPlaying);
    // The player finds the subtitle file beside the preview by itself.
    const olvo::platform::LaunchResult started =
        olvo::platform::launchDetached(station.fileMPlayer.toStdString(), {preview.toStdString()});
    if (!started)
        station.logEvent(texts::kArticle + station.fileMPlayer + texts::kPlayerCannotStart +
                         QString::fromLocal8Bit(started.error));
}

}  // namespace

int previewLengthSeconds(std::int64_t archiveDurationMs) {
    // Whole seconds recorded, as the time of day 0:m:s would show them.
    if (archiveDurationMs < 0) return 0;
    // Cuts to whole seconds first, then wraps at a day: 90061500 ms is 90061 s, which gives 3661.
    // The test above keeps a negative duration from leaving a negative remainder.
    return static_cast<int>(archiveDurationMs / 1000 % 86400);
}

// Cuts by position without checking the text, so the stamp must have eight characters; in a
// shorter one the pieces would overlap or be empty.
QString previewDateText(const QString& dateStamp) {
    return dateStamp.left(4) + QChar('.') + dateStamp.mid(4, 2) + QChar('.') + dateStamp.right(2);
}

void cmdPlay_Click(Form1& form) {
    // Tested before the button is disabled, so this return has nothing to undo.
    if (!fileExists(indexerProgram())) {
        form.station().logEvent(texts::kArticle + indexerProgram() + texts::kProgramNotFound);
        return;
    }
    form.cmdPlay->setCursor(Qt::WaitCursor);
    // Stays disabled until the chain ends, or a second click would start another chain over the
    // same files.
    form.cmdPlay->setEnabled(false);
    // The player goes first, then its files, and both before StartPreviewCopy, while the form's
    // names still stand for the earlier preview.
    if (!form.shortSourceFileName.isEmpty()) ClosePlayerWindow(previewFileName(form));
    deletePreviousPreview(form);
    // Comes after the deletion, so the earlier preview is gone even when there is nothing to copy.
    if (!form.station().isRecording()) {
        olvo::platform::dialogs().message(&form, {form.windowTitle(), texts::kNothingRecorded,
                                                  olvo::platform::MessageIcon::Warning,
                                                  olvo::platform::MessageButtons::Ok});
        giveButtonBack(form);
        return;
    }
    StartPreviewCopy(form, form.station().outputName(), form.station().mediaDir);
    previewJobs(form).waitFor(texts::kStepCopy);
}

void TimerCopy_Timer(Form1& form) {
    const QString folder = form.shortSourcePathName;
    // A script with its marker is running, a script without one has ended, and no script means no
    // job. The return keeps the index test out of this tick, where a script just set up, with no
    // marker yet, would look finished.
    if (!fileExists(copyMarkerPath(folder, name8(form))) && fileExists(copyScriptPath(name8(form)))) {
        copyFinished(form);
        return;
    }
    if (!fileExists(indexMarkerPath(folder, name8(form))) && fileExists(indexScriptPath(name8(form))))
        indexingFinished(form);
}

void startPreviewSub_Timer(Form1& form) {
    PreviewJobs& jobs = previewJobs(form);
    // Read before the markers: if Cuewright left its stop marker and ended between the two looks,
    // the reverse order would report a failure for a finished run.
    const std::optional<int> status = jobs.previewTimecode ? jobs.previewTimecode->exitStatus() : std::nullopt;
    if (fileExists(markerPath(form.previewShortPath, QStringLiteral(".startsub")))) form.station().logTimecodeWorking();
    const QString stopMarker = markerPath(form.previewShortPath, QStringLiteral(".stopsub"));
    // The marker outranks the exit status: with it the run counts as finished, whatever the
    // status.
    if (fileExists(stopMarker)) {
        form.station().logEvent(texts::kTimecodeFinished);
        form.startPreviewSub->stop();
        jobs.stopWaiting();
        removeFile(stopMarker);
        startPlayer(form);
        giveButtonBack(form);
        return;
    }
    // Reached only without a stop marker, so even exit status 0 is a failure here.
    if (status)
        endChain(form, texts::kPreviewTimecodeFailed
                           .arg(*status));
}

// The opener may end at once with a failure (no file manager on this
// desktop: xdg-open exits 3) or stay with the file manager it started; its
// first seconds are watched, so a failure is logged with the folder's path.
void Command1_Click(Form1& form) {
    const QString& mediaDir = form.station().mediaDir;
    const olvo::platform::LaunchResult started = olvo::platform::launchDetached("xdg-open", {mediaDir.toStdString()});
    if (!started) {
        form.station().logEvent(texts::kArticle + mediaDir + texts::kFolderCannotOpen +
                                QString::fromLocal8Bit(started.error));
        return;
    }
    auto* watch = new QTimer(&form);
    watch->setInterval(kOpenerWatchIntervalMs);
    // The folder is copied into the handler, so a later log line names the one that was opened
    // even if mediaDir has changed since. The form as context ends the connection when it is
    // destroyed.
    QObject::connect(watch, &QTimer::timeout, &form,
                     [&form, watch, child = started.child, folder = mediaDir, ticks = 0]() mutable {
                         const std::optional<int> status = child->exitStatus();
                         // Any exit status ends the watch at once; without one it ends on the 50th
                         // tick, after about 10 seconds, and nothing is logged.
                         if (!status && ++ticks < kOpenerWatchTicks) return;
                         // The handler runs inside this timer's own signal, so deletion must wait
                         // for the event loop.
                         watch->deleteLater();
                         watch->stop();
                         if (status && *status != 0)
                             form.station().logEvent(texts::kArticle + folder + texts::kFolderCannotOpen +
                                                     texts::kOpenerFailed.arg(*status));
                     });
    watch->start();
}

// Call once for a form whose timers and buttons exist: connecting again would run each handler
// twice per signal, and one click would start two chains.
void connectPreview(Form1& form) {
    QObject::connect(form.TimerCopy, &QTimer::timeout, &form, [&form] { TimerCopy_Timer(form); });
    QObject::connect(form.startPreviewSub, &QTimer::timeout, &form, [&form] { startPreviewSub_Timer(form); });
    QObject::connect(form.cmdPlay, &QPushButton::clicked, &form, [&form] { cmdPlay_Click(form); });
    QObject::connect(form.Command1, &QPushButton::clicked, &form, [&form] { Command1_Click(form); });
    QObject::connect(previewJobs(form).stallTimer, &QTimer::timeout, &form, [&form] { chainStalled(form); });
}
