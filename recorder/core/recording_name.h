#pragma once
// A recording's name, made and read in one place:
// `<short name>-<yyyyMMdd>-<hhmmss start>-<hhmmss length>-R64.wmv` in the
// media folder. A taken name gets a number ("-R64-2.wmv") or the fallback
// ending (".FIGYELEM.wmv"); both are still read as the recording they name.

#include <QDateTime>
#include <QString>

#include <optional>

namespace olvo::recorder {

struct RecordingName {
    QDateTime start;           // the second in the name (local time)
    qint64 lengthSeconds = 0;  // the length in the name
};

// `media folder/short name-date-start-length-R64.wmv`, start and length given
// as hh:mm:ss (their colons are left out).
QString recordingFileName(const QString& mediaDir, const QString& shortName, const QString& dateStamp,
                          const QString& startTime, const QString& length);
// The same, by the recording's first second and its length in seconds.
QString recordingFileName(const QString& mediaDir, const QString& shortName, const QDateTime& start,
                          qint64 lengthSeconds);
// What the file name of one of the station's recordings says; nothing for
// any other file.
std::optional<RecordingName> readRecordingName(const QString& fileName, const QString& shortName);

}  // namespace olvo::recorder
