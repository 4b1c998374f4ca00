#include "recorder/core/recording_name.h"

#include "recorder/core/time_text.h"

#include <QRegularExpression>

namespace olvo::recorder {

namespace {

QString withoutColons(QString text) { return text.remove(QChar(':')); }

}  // namespace

QString recordingFileName(const QString& mediaDir, const QString& shortName, const QString& dateStamp,
                          const QString& startTime, const QString& length) {
    return mediaDir + QChar('/') + shortName + QChar('-') + dateStamp + QChar('-') + withoutColons(startTime) +
           QChar('-') + withoutColons(length) + QStringLiteral("-R64.wmv");
}

QString recordingFileName(const QString& mediaDir, const QString& shortName, const QDateTime& start,
                          qint64 lengthSeconds) {
    return recordingFileName(mediaDir, shortName, start.toString(QStringLiteral("yyyyMMdd")),
                             start.toString(QStringLiteral("HH:mm:ss")), lengthTextOfSeconds(lengthSeconds));
}

std::optional<RecordingName> readRecordingName(const QString& fileName, const QString& shortName) {
    const QRegularExpression pattern(
        QStringLiteral("^%1-(\\d{8})-(\\d{6})-(\\d{2})(\\d{2})(\\d{2})-R64(?:-\\d+)?(?:\\.wmv)?(?:\\.FIGYELEM)?\\.wmv$")
            .arg(QRegularExpression::escape(shortName)));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch()) return std::nullopt;
    const QDateTime start = QDateTime::fromString(match.captured(1) + match.captured(2), QStringLiteral("yyyyMMddHHmmss"));
    if (!start.isValid()) return std::nullopt;
    return RecordingName{start, match.captured(3).toLongLong() * 3600 + match.captured(4).toLongLong() * 60 +
                                    match.captured(5).toLongLong()};
}

}  // namespace olvo::recorder
