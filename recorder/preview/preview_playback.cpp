#include "recorder/preview/preview_playback.h"

#include "platform/process/launcher.h"
#include "platform/services/dialogs.h"
#include "platform/services/program_folder.h"
#include "recorder/preview/batch_jobs.h"
#include "recorder/preview/player_window.h"
#include "recorder/preview/preview_jobs.h"
#include "recorder/preview/timecode_trigger.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"
#include "timecode/timecode.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

namespace texts = olvo::recorder::texts;

namespace {


void removeFile(const QString& path) {
    std::error_code ec;
    std::filesystem::remove(path.toStdString(), ec);
}

QString indexerProgram() { return QString::fromStdString((olvo::platform::programFolder() / "wmindexer").string()); }

QString name8(const Form1& form) { return name8Of(form.shortSourceFileName); }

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
    if (!reason.isEmpty()) form.logEvent(reason);
    giveButtonBack(form);
}

void chainStalled(Form1& form) {
    PreviewJobs& jobs = previewJobs(form);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(previewStallTimeout()).count();
    endChain(form, texts::kPreviewCancelled + jobs.stalledStep +
                       texts::kStepStalled.arg(seconds));
}

// Every "preview-*.*" file of the previous preview's folder.
void deletePreviousPreview(const Form1& form) {
    if (form.shortSourcePathName.isEmpty()) return;
    QDir folder(form.shortSourcePathName);
    for (const QString& name : folder.entryList({QStringLiteral("preview-*.*")}, QDir::Files | QDir::Hidden))
        folder.remove(name);
}

bool encoderRunning(const Form1& form) {
    return form.encoder && form.encoder->runState() == olvo::encoder::RunState::Running;
}

void copyFinished(Form1& form) {
    removeFile(copyScriptPath(name8(form)));
    form.logEvent(texts::kCopyFinished + form.mediaDir);
    form.TimerCopy->stop();
    const QString previewName = QStringLiteral("preview-") + form.shortSourceFileName;
    if (!fileExists(form.mediaDir + QChar('/') + previewName)) {
        endChain(form, texts::kCopyMissing + form.mediaDir +
                           QChar('/') + previewName + texts::kClosingParenthesisDot);
        return;
    }
    StartPreviewIndexing(form, previewName);
    previewJobs(form).waitFor(texts::kStepIndex);
}

void indexingFinished(Form1& form) {
    removeFile(indexScriptPath(name8(form)));
    form.logEvent(previewFileName(form) + texts::kIndexFinished);
    form.TimerCopy->stop();
    form.previewShortPath = form.mediaDir + QChar('/') + previewFileName(form);
    if (!fileExists(form.previewShortPath)) {
        endChain(form, texts::kIndexMissing +
                           form.previewShortPath + texts::kClosingParenthesisDot);
        return;
    }
    // The preview begins where the recording began.
    const int start = olvo::timecode::TimecodeToSeconds(form.txtStartTime->text().toStdString()).value_or(0);
    const int length = previewLengthSeconds(form.fileStats ? form.fileStats->fileDuration() : 0);
    PreviewJobs& jobs = previewJobs(form);
    jobs.previewTimecode = startCuewright(
        form, timecodeArguments(form.previewShortPath, start, length, previewDateText(form.dateStamp),
                                form.lblChannelShortName->text()));
    if (!jobs.previewTimecode) {
        endChain(form, {});
        return;
    }
    form.startPreviewSub->start();
    jobs.waitFor(texts::kStepTimecode);
}

void startPlayer(Form1& form) {
    const QString preview = form.mediaDir + QChar('/') + previewFileName(form);
    form.logEvent(preview + texts::kPlaying);
    // The player finds the subtitle file beside the preview by itself.
    const olvo::platform::LaunchResult started =
        olvo::platform::launchDetached(form.fileMPlayer.toStdString(), {preview.toStdString()});
    if (!started)
        form.logEvent(texts::kArticle + form.fileMPlayer + texts::kPlayerCannotStart +
                      QString::fromLocal8Bit(started.error));
}

}  // namespace

int previewLengthSeconds(std::int64_t archiveDurationMs) {
    // Whole seconds recorded, as the time of day 0:m:s would show them.
    if (archiveDurationMs < 0) return 0;
    return static_cast<int>(archiveDurationMs / 1000 % 86400);
}

QString previewDateText(const QString& dateStamp) {
    return dateStamp.left(4) + QChar('.') + dateStamp.mid(4, 2) + QChar('.') + dateStamp.right(2);
}

void cmdPlay_Click(Form1& form) {
    if (!fileExists(indexerProgram())) {
        form.logEvent(texts::kArticle + indexerProgram() + texts::kProgramNotFound);
        return;
    }
    form.cmdPlay->setCursor(Qt::WaitCursor);
    form.cmdPlay->setEnabled(false);
    if (!form.shortSourceFileName.isEmpty()) ClosePlayerWindow(previewFileName(form));
    deletePreviousPreview(form);
    if (!encoderRunning(form)) {
        olvo::platform::dialogs().message(&form, {form.windowTitle(), texts::kNothingRecorded,
                                                  olvo::platform::MessageIcon::Warning,
                                                  olvo::platform::MessageButtons::Ok});
        giveButtonBack(form);
        return;
    }
    StartPreviewCopy(form, QString::fromStdString(form.encoder->file().localFileName()), form.mediaDir);
    previewJobs(form).waitFor(texts::kStepCopy);
}

void TimerCopy_Timer(Form1& form) {
    const QString folder = form.shortSourcePathName;
    if (!fileExists(copyMarkerPath(folder, name8(form))) && fileExists(copyScriptPath(name8(form)))) {
        copyFinished(form);
        return;
    }
    if (!fileExists(indexMarkerPath(folder, name8(form))) && fileExists(indexScriptPath(name8(form))))
        indexingFinished(form);
}

void startPreviewSub_Timer(Form1& form) {
    PreviewJobs& jobs = previewJobs(form);
    const std::optional<int> status = jobs.previewTimecode ? jobs.previewTimecode->exitStatus() : std::nullopt;
    if (fileExists(markerPath(form.previewShortPath, QStringLiteral(".startsub")))) logTimecodeWorking(form);
    const QString stopMarker = markerPath(form.previewShortPath, QStringLiteral(".stopsub"));
    if (fileExists(stopMarker)) {
        form.logEvent(texts::kTimecodeFinished);
        form.startPreviewSub->stop();
        jobs.stopWaiting();
        removeFile(stopMarker);
        startPlayer(form);
        giveButtonBack(form);
        return;
    }
    if (status)
        endChain(form, texts::kPreviewTimecodeFailed
                           .arg(*status));
}

void Command1_Click(Form1& form) {
    const olvo::platform::LaunchResult started = olvo::platform::launchDetached("xdg-open", {form.mediaDir.toStdString()});
    if (!started)
        form.logEvent(texts::kArticle + form.mediaDir + texts::kFolderCannotOpen +
                      QString::fromLocal8Bit(started.error));
}

void connectPreview(Form1& form) {
    QObject::connect(form.preStartSub, &QTimer::timeout, &form, [&form] { preStartSub_Timer(form); });
    QObject::connect(form.startSub, &QTimer::timeout, &form, [&form] { startSub_Timer(form); });
    QObject::connect(form.TimerCopy, &QTimer::timeout, &form, [&form] { TimerCopy_Timer(form); });
    QObject::connect(form.startPreviewSub, &QTimer::timeout, &form, [&form] { startPreviewSub_Timer(form); });
    QObject::connect(form.cmdPlay, &QPushButton::clicked, &form, [&form] { cmdPlay_Click(form); });
    QObject::connect(form.Command1, &QPushButton::clicked, &form, [&form] { Command1_Click(form); });
    QObject::connect(previewJobs(form).stallTimer, &QTimer::timeout, &form, [&form] { chainStalled(form); });
}
