#pragma once
// The archive's pages for a browser, compiled into the program (no file is
// read at run time, nothing is fetched from the network): the day page of a
// station (it reads the station and the day from its own address and asks
// /archive and /clip itself) and the list of the stations.

#include <QByteArray>
#include <QJsonArray>

namespace olvo::service {

// The day page: text/html; charset=utf-8.
QByteArray dayPage();

// The station list: each of `stations` ({"station": short name, "name": the
// station's name}) linked to its day page, names HTML-escaped. text/html; charset=utf-8.
QByteArray stationsPage(const QJsonArray& stations);

}  // namespace olvo::service
