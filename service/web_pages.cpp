#include "service/web_pages.h"

#include <QFile>
#include <QJsonObject>
#include <QUrl>

namespace olvo::service {

namespace {

QByteArray resource(const QString& path) {
    QFile file(path);
    // Compiled in: it opens unless the build left it out, which the service
    // says rather than ending over a page.
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical("olvod: the page %s is missing from the program", qPrintable(path));
        return QByteArrayLiteral("<!DOCTYPE html><meta charset=\"utf-8\"><p>Ez a lap hiányzik a programból.</p>\n");
    }
    return file.readAll();
}

QString escaped(const QString& text) {
    // toHtmlEscaped leaves the apostrophe, which could end a single-quoted attribute.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

QString stationItem(const QJsonObject& station) {
    const QString shortName = station.value(QStringLiteral("station")).toString();
    QString name = station.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) name = shortName;
    const QString href = QStringLiteral("day?station=") + QString::fromLatin1(QUrl::toPercentEncoding(shortName));
    return QStringLiteral("<li><a href=\"%1\">%2</a> <span class=\"short\">(%3)</span></li>\n")
        .arg(escaped(href), escaped(name), escaped(shortName));
}

}  // namespace

QByteArray dayPage() { return resource(QStringLiteral(":/web/day.html")); }

QByteArray stationsPage(const QJsonArray& stations) {
    QString items;
    for (const QJsonValue& station : stations) items += stationItem(station.toObject());
    if (stations.isEmpty()) items = QStringLiteral("<li>Nincs állomás.</li>\n");  // "No station."
    QByteArray page = resource(QStringLiteral(":/web/stations.html"));
    page.replace("<!--STATIONS-->\n", items.toUtf8());
    return page;
}

}  // namespace olvo::service
