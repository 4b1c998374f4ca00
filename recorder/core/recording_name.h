#pragma once
// A recording's name, made and read in one place:
// `<short name>-<yyyyMMdd>-<hhmmss start>-<hhmmss length>-R64.wmv` in the
// media folder, or with a sound format's ending in place of `.wmv`
// (`….flac`, `….opus`, `….mp3`, `….wav`). A taken name gets a number
// ("-R64-2.wmv") or the fallback ending (".FIGYELEM.wmv"); both are still
// read as the recording they name.

#include <QDateTime>
#include <QString>

#include <optional>

namespace olvo::recorder {

struct RecordingName {
    QDateTime start;           // the second in the name (local time)
    qint64 lengthSeconds = 0;  // the length in the name
};

// The design's ending: its file holds the sound and the background video.
inline const QString kDesignExtension = QStringLiteral(".wmv");

// `media folder/short name-date-start-length-R64.wmv`, start and length given
// as hh:mm:ss (their colons are left out); `extension` is the format's ending.
QString recordingFileName(const QString& mediaDir, const QString& shortName, const QString& dateStamp,
                          const QString& startTime, const QString& length,
                          const QString& extension = kDesignExtension);
// The same, by the recording's first second and its length in seconds.
QString recordingFileName(const QString& mediaDir, const QString& shortName, const QDateTime& start,
                          qint64 lengthSeconds, const QString& extension = kDesignExtension);
// The name a recording takes when its own is held by another writer: the
// design's `….wmv.FIGYELEM.wmv`, a sound format's `….FIGYELEM.flac`.
QString fallbackFileName(const QString& path, const QString& fallbackSuffix);
// What the file name of one of the station's recordings says; nothing for
// any other file.
std::optional<RecordingName> readRecordingName(const QString& fileName, const QString& shortName);

}  // namespace olvo::recorder
