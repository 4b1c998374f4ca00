/*
 * Builds the texts and paths of the preview's two sh scripts; nothing here runs them. The names
 * come from the first eight characters of the recording's file name, so preview_playback.cpp can
 * work out the same paths again on a later tick and test which files exist. Scripts lie in the
 * program folder, markers in the recording's folder.
 */
#include "recorder/preview/batch_jobs.h"

#include "platform/process/process_list.h"
#include "platform/services/program_folder.h"

#include <fstream>

namespace {

QString programFolderText() { return QString::fromStdString(olvo::platform::programFolder().string()); }

QString joined(const QString& folder, const QString& name) { return folder + QChar('/') + name; }

}  // namespace

QString shellQuoted(const QString& text) {
    QString quoted = text;
    // Ends the quoted part, adds an escaped quote and opens a new part: it's becomes 'it'\''s'.
    quoted.replace(QChar('\''), QStringLiteral("'\\''"));
    return QChar('\'') + quoted + QChar('\'');
}

bool writeScript(const QString& path, const QStringList& lines) {
    std::ofstream out(path.toStdString(), std::ios::binary | std::ios::trunc);
    for (const QString& line : lines) out << line.toStdString() << '\n';
    // Closing flushes the stream before its state is read, so a write that fails only at the flush
    // is reported too. A failed open also ends in false, as the writes then do nothing.
    out.close();
    return static_cast<bool>(out);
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

// The commands do not depend on each other's success: the marker goes even when cp fails. A
// missing marker therefore means ended, not copied, and copyFinished looks for the file itself.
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
    // Without the indexer the script still makes and removes its marker, so the tick sees it end
    // in the same way.
    if (withIndexer)
        lines << shellQuoted(joined(programFolder, QStringLiteral("wmindexer"))) + QStringLiteral(" -i ") +
                     shellQuoted(joined(recordingFolder, QStringLiteral("preview-") + shortName)) +
                     QStringLiteral(" -o ") + shellQuoted(indexedPreviewPath(recordingFolder, name8));
    lines << QStringLiteral("rm -f ") + marker;
    return lines;
}

bool IsIndexerRunning() { return olvo::platform::isProcessRunning("wmindexer"); }
