/*
 * Turns the /status JSON into aligned text and tells whether every station in it is healthy. The
 * helpers make the text of single cells; sizes and levels show a dash when the value is missing or
 * of another type. statusTable gathers all rows before it writes a line, because a column's width
 * is known only once its longest cell is.
 */
#include "service/status_table.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace olvo::service {

namespace {

// Divides by 1024 while a larger unit is left: 1536 gives "1.5 KB", 1023 stays "1023 B". The limit
// of 4 keeps the index inside units.
QString bytesText(const QJsonValue& value) {
    if (!value.isDouble()) return QStringLiteral("-");
    double bytes = value.toDouble();
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(bytes, 'f', unit == 0 ? 0 : 1) + QChar(' ') + QString::fromLatin1(units[unit]);
}

// Hours are not split into days and may outgrow two digits: 3725 gives "01:02:05", 360000 gives
// "100:00:00".
QString secondsText(double seconds) {
    const qint64 whole = static_cast<qint64>(seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QChar('0'))
        .arg(whole / 60 % 60, 2, 10, QChar('0'))
        .arg(whole % 60, 2, 10, QChar('0'));
}

QString levelsText(const QJsonValue& levels) {
    if (!levels.isObject()) return QStringLiteral("-");
    const QJsonArray peak = levels.toObject().value(QStringLiteral("peak_dbfs")).toArray();
    // Peaks of -3.2 and -12.8 give "-3/-13". A missing array reads as empty and so ends here too.
    if (peak.size() != 2) return QStringLiteral("-");
    return QStringLiteral("%1/%2").arg(peak[0].toDouble(), 0, 'f', 0).arg(peak[1].toDouble(), 0, 'f', 0);
}

QString stateText(const QJsonObject& station) {
    // A missing "healthy" reads as false, so an incomplete entry shows as FAULT.
    if (!station.value(QStringLiteral("healthy")).toBool()) {
        if (station.value(QStringLiteral("device_lost")).toBool()) return QStringLiteral("CARD LOST");
        return QStringLiteral("FAULT");
    }
    return station.value(QStringLiteral("recording")).toBool() ? QStringLiteral("recording") : QStringLiteral("waiting");
}

}  // namespace

QString statusTable(const QJsonObject& status) {
    const QStringList header{QStringLiteral("STATION"), QStringLiteral("MODE"),  QStringLiteral("STATE"),
                             QStringLiteral("FILE"),    QStringLiteral("LENGTH"), QStringLiteral("SIZE"),
                             QStringLiteral("PEAK dB"), QStringLiteral("FREE"),  QStringLiteral("LAST ERROR")};
    std::vector<QStringList> rows{header};
    for (auto it = status.begin(); it != status.end(); ++it) {
        const QJsonObject station = it.value().toObject();
        const QString file = station.value(QStringLiteral("file")).toString();
        rows.push_back({it.key(), station.value(QStringLiteral("mode")).toString(), stateText(station),
                        file.isEmpty() ? QStringLiteral("-") : QFileInfo(file).fileName(),
                        secondsText(station.value(QStringLiteral("recorded_seconds")).toDouble()),
                        bytesText(station.value(QStringLiteral("file_bytes"))),
                        levelsText(station.value(QStringLiteral("levels"))),
                        bytesText(station.value(QStringLiteral("free_bytes"))),
                        station.value(QStringLiteral("last_error")).toString()});
    }
    std::vector<qsizetype> widths(header.size(), 0);
    for (const QStringList& row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        // Without a last error the line would end in padding, which trimmed() removes.
        table += line.trimmed() + QChar('\n');
    }
    return table;
}

// An empty document counts as healthy; an entry that is no object does not.
bool everyStationHealthy(const QJsonObject& status) {
    return std::all_of(status.begin(), status.end(),
                       [](const QJsonValue& station) { return station.toObject().value(QStringLiteral("healthy")).toBool(); });
}

}  // namespace olvo::service
