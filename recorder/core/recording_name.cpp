/*
 * Builds a recording's file name from its parts and reads such a name back into start and length.
 * Both builders end in the same text form, and the reader's pattern has to match it, so a change
 * to the layout must be made in both places. The reader also accepts the forms a taken name turns
 * into, among them the result of fallbackFileName.
 */
#include "recorder/core/recording_name.h"

#include "recorder/core/time_text.h"

#include <QRegularExpression>

namespace olvo::recorder {

namespace {

QString withoutColons(QString text) { return text.remove(QChar(':')); }

// Every ending a recording may have: the design's, then the sound formats'.
constexpr const char* kEndings = R"((?:wmv|flac|opus|mp3|wav))";

}  // namespace

QString recordingFileName(const QString& mediaDir, const QString& shortName, const QString& dateStamp,
                          const QString& startTime, const QString& length, const QString& extension) {
    return mediaDir + QChar('/') + shortName + QChar('-') + dateStamp + QChar('-') + withoutColons(startTime) +
           QChar('-') + withoutColons(length) + QStringLiteral("-R64") + extension;
}

QString recordingFileName(const QString& mediaDir, const QString& shortName, const QDateTime& start,
                          qint64 lengthSeconds, const QString& extension) {
    return recordingFileName(mediaDir, shortName, start.toString(QStringLiteral("yyyyMMdd")),
                             start.toString(QStringLiteral("HH:mm:ss")), lengthTextOfSeconds(lengthSeconds), extension);
}

QString fallbackFileName(const QString& path, const QString& fallbackSuffix) {
    if (path.endsWith(kDesignExtension)) return path + fallbackSuffix;
    // ".FIGYELEM.wmv" less its ".wmv", before the format's own ending.
    const QString marker = fallbackSuffix.chopped(kDesignExtension.size());
    // The marker goes in before the last dot, so "x-R64.flac" becomes "x-R64.FIGYELEM.flac" and
    // keeps the ending that readRecordingName looks for.
    const qsizetype dot = path.lastIndexOf(QChar('.'));
    return path.left(dot) + marker + path.mid(dot);
}

std::optional<RecordingName> readRecordingName(const QString& fileName, const QString& shortName) {
    const QRegularExpression pattern(
        QStringLiteral("^%1-(\\d{8})-(\\d{6})-(\\d{2})(\\d{2})(\\d{2})-R64(?:-\\d+)?(?:\\.wmv)?(?:\\.FIGYELEM)?\\.%2$")
            .arg(QRegularExpression::escape(shortName), QString::fromLatin1(kEndings)));
    const QRegularExpressionMatch match = pattern.match(fileName);
    if (!match.hasMatch()) return std::nullopt;
    // Eight digits need not be a date: month 13 is refused here. The length has no such check;
    // 013000 gives 3600 + 1800 = 5400 seconds.
    const QDateTime start = QDateTime::fromString(match.captured(1) + match.captured(2), QStringLiteral("yyyyMMddHHmmss"));
    if (!start.isValid()) return std::nullopt;
    return RecordingName{start, match.captured(3).toLongLong() * 3600 + match.captured(4).toLongLong() * 60 +
                                    match.captured(5).toLongLong()};
}

}  // namespace olvo::recorder
