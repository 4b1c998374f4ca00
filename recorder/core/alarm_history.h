#pragma once
// Every alarm raised and cleared, kept a day at a time beside the day's log
// (`Log/<short name>-<yyyymmdd>.alarms`), so the archive's pages can show
// when each was up: one line each, UTF-8, the moment (ISO 8601 with its UTC
// offset, to the millisecond), the alarm's name, "raised" or "cleared", and
// its text, tab-separated.

#include "recorder/core/alarms.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <filesystem>
#include <system_error>
#include <vector>

namespace olvo::recorder {

std::filesystem::path alarmHistoryPath(const std::filesystem::path& stationFolder, const QString& shortName, const QDate& day);

std::error_code noteAlarmHistory(const std::filesystem::path& stationFolder, const QString& shortName,
                                 const QDateTime& when, AlarmKind kind, bool raised, const QString& text);

struct AlarmEvent {
    QDateTime when;
    QString alarm;  // its name
    bool raised = false;
    QString text;
};
// The day's lines, in order; lines that cannot be read are passed over. Only
// a regular file is read, never through a symbolic link.
std::vector<AlarmEvent> readAlarmHistory(const std::filesystem::path& stationFolder, const QString& shortName,
                                         const QDate& day);

}  // namespace olvo::recorder
