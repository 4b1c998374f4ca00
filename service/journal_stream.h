#pragma once
// Standard error as the journal reads it. Under systemd (JOURNAL_STREAM names
// the stream that standard error is) every line starts with its priority,
// "<3>" for alarms and failures, "<4>" for warnings, "<6>" for the rest, so
// `journalctl -p err` finds the alarms; written anywhere else (a terminal, a
// file, a pipe) the lines stay plain.

#include <QByteArray>
#include <QString>

namespace olvo::service {

enum class JournalPriority { Error = 3, Warning = 4, Info = 6, Debug = 7 };

// Whether standard error is the journal's stream (read once).
bool standardErrorIsJournal();
// "<N>" when it is, else nothing.
QByteArray priorityPrefix(JournalPriority priority);
// One line (or several, each given the prefix) to standard error, flushed.
void writeJournalLines(const QString& text, JournalPriority priority);
// Qt's own messages (the platform layers' categories) with their priority.
void installJournalMessageHandler();

}  // namespace olvo::service
