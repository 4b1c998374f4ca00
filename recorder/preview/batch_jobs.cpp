#include "recorder/preview/batch_jobs.h"

#include "platform/process/launcher.h"
#include "platform/process/process_list.h"
#include "platform/services/program_folder.h"
#include "recorder/shell/form1.h"
#include "recorder/shell/texts.h"

#include <QFileInfo>
#include <QTimer>

#include <filesystem>
#include <fstream>

namespace texts = olvo::recorder::texts;

namespace {

QString programFolderText() { return QString::fromStdString(olvo::platform::programFolder().string()); }

QString joined(const QString& folder, const QString& name) { return folder + QChar('/') + name; }

// Scripts carry the paths byte for byte as the file system has them (UTF-8),
// one command a line, LF line ends. Returns false when it cannot be written.
bool writeScript(const QString& path, const QStringList& lines) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    for (const QString& line : lines) out << line.toStdString() << '\n';
    out.close();
    return static_cast<bool>(out);
}

// Runs a script hidden with /bin/sh; failing to write or start it is logged.
// What the job does is learnt from its marker, as the window's timer polls it.
void startScript(Form1& form, const QString& path, const QStringList& lines) {
    if (!writeScript(path, lines)) {
        form.station().logEvent(texts::kArticle + path + texts::kScriptNotWritable);
        return;
    }
    olvo::platform::LaunchResult started = olvo::platform::launchDetached("/bin/sh", {path.toStdString()});
    if (!started) {
        form.station().logEvent(texts::kArticle + path + texts::kCannotStart +
                      QString::fromLocal8Bit(started.error));
    }
}

}  // namespace

QString shellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(QChar('\''), QStringLiteral("'\\''"));
    return QChar('\'') + quoted + QChar('\'');
}

QString name8Of(const QString& shortName) { return shortName.left(8); }

QString copyScriptPath(const QString& name8) { return joined(programFolderText(), name8 + QStringLiteral(".sh")); }
QString indexScriptPath(const QString& name8) {
    return joined(programFolderText(), QStringLiteral("preview") + name8 + QStringLiteral(".sh"));
}
QString copyMarkerPath(const QString& recordingFolder, const QString& name8) {
    return joined(recordingFolder, name8 + QStringLiteral(".tmp"));
}
QString indexMarkerPath(const QString& recordingFolder, const QString& name8) {
    return joined(recordingFolder, QStringLiteral("preview") + name8 + QStringLiteral(".tmp"));
}
QString indexedPreviewPath(const QString& folder, const QString& name8) {
    return joined(folder, QStringLiteral("preview-") + name8 + QStringLiteral("-idx.wmv"));
}

QStringList copyScriptLines(const QString& recordingFolder, const QString& shortName, const QString& mediaFolder) {
    const QString marker = shellQuoted(copyMarkerPath(recordingFolder, name8Of(shortName)));
    return {QStringLiteral("echo > ") + marker,
            QStringLiteral("cp -f ") + shellQuoted(joined(recordingFolder, shortName)) + QChar(' ') +
                shellQuoted(joined(mediaFolder, QStringLiteral("preview-") + shortName)),
            QStringLiteral("rm -f ") + marker};
}

QStringList indexScriptLines(const QString& recordingFolder, const QString& shortName, const QString& programFolder,
                             bool withIndexer) {
    const QString name8 = name8Of(shortName);
    const QString marker = shellQuoted(indexMarkerPath(recordingFolder, name8));
    QStringList lines{QStringLiteral("echo > ") + marker};
    if (withIndexer)
        lines << shellQuoted(joined(programFolder, QStringLiteral("wmindexer"))) + QStringLiteral(" -i ") +
                     shellQuoted(joined(recordingFolder, QStringLiteral("preview-") + shortName)) +
                     QStringLiteral(" -o ") + shellQuoted(indexedPreviewPath(recordingFolder, name8));
    lines << QStringLiteral("rm -f ") + marker;
    return lines;
}

void StartPreviewCopy(Form1& form, const QString& recordingPath, const QString& mediaFolder) {
    const QFileInfo recording(recordingPath);
    form.shortSourceFileName = recording.fileName();
    form.shortSourcePathName = recording.path();
    const QString name8 = name8Of(form.shortSourceFileName);
    startScript(form, copyScriptPath(name8),
                copyScriptLines(form.shortSourcePathName, form.shortSourceFileName, mediaFolder));
    form.station().logEvent(texts::kCopyingRecording, QStringLiteral(" "));
    form.TimerCopy->start();
}

void StartPreviewIndexing(Form1& form, const QString& previewName) {
    const QString name8 = name8Of(form.shortSourceFileName);
    const QString folder = form.shortSourcePathName;
    const bool indexerBusy = IsIndexerRunning();
    const QStringList lines = indexScriptLines(folder, form.shortSourceFileName, programFolderText(), !indexerBusy);
    if (indexerBusy) {
        // Played without an index: the copy takes the indexed preview's name.
        std::error_code ec;
        std::filesystem::rename(joined(folder, previewName).toStdString(),
                                indexedPreviewPath(folder, name8).toStdString(), ec);
    }
    startScript(form, indexScriptPath(name8), lines);
    if (indexerBusy)
        form.station().logEvent(texts::kIndexerBusy,
                      QStringLiteral(" "));
    else
        form.station().logEvent(texts::kIndexing, QStringLiteral(" "));
    form.TimerCopy->start();
}

bool IsIndexerRunning() { return olvo::platform::isProcessRunning("wmindexer"); }
