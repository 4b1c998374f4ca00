#pragma once
// /status as a table for people: one line a station.

#include <QJsonObject>
#include <QString>

namespace olvo::service {

QString statusTable(const QJsonObject& status);
bool everyStationHealthy(const QJsonObject& status);

}  // namespace olvo::service
