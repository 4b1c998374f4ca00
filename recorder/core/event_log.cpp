// The event log: one time-stamped line per event, kept in the buffer the log
// window shows and written to the day's log file under Log/ in the station's
// folder.

#include "recorder/core/station.h"

#include "platform/services/clock.h"
#include "platform/services/file_lock.h"
#include "recorder/core/texts.h"

#include <filesystem>
#include <unistd.h>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

constexpr qsizetype kLogWindowLimit = 32000;
const QString kCrLf = QStringLiteral("\r\n");

QString timeTextOf(const QDateTime& now) { return now.time().toString(QStringLiteral("HH:mm:ss")); }
QString dateTextOf(const QDateTime& now) { return now.date().toString(QStringLiteral("yyyy.MM.dd.")); }

// The identifier of this run that tells two running instances apart.
QString runIdentifier() { return QString::number(::getpid()); }

// The log window holds one line per paragraph and speaks in CR LF line ends:
// a lone CR or LF inside a message ends a line there too.
QString asWindowLines(const QString& text) {
    QString lines = text;
    lines.replace(kCrLf, QStringLiteral("\n"));
    lines.replace(QChar('\r'), QChar('\n'));
    lines.replace(QChar('\n'), kCrLf);
    return lines;
}

}  // namespace

std::error_code Station::openLogFile(const QString& path) {
    // Appends to the file of an earlier run of the day, creates it otherwise.
    if (auto ec = tsLog.open(path.toStdString(), olvo::text::OpenMode::Append)) return ec;
    // Held for the whole run: a second instance sees the file as in use.
    if (auto ec = olvo::platform::tryLockExclusive(tsLog.fd())) {
        tsLog.close();
        return ec;
    }
    return {};
}

void Station::openLog() {
    const std::filesystem::path folder = folder_ / "Log";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);

    const QString base =
        QString::fromStdString((folder / channelShortName.toStdString()).string()) + QChar('-') + dateStamp;
    logFileName = base + QStringLiteral(".log");
    ec = openLogFile(logFileName);
    if (ec && olvo::platform::isHeldElsewhere(ec)) {
        logFileName = base + QChar('-') + runIdentifier() + QStringLiteral(".log");
        ec = openLogFile(logFileName);
    }
    if (ec) pendingProblems_ << texts::kLogFileCannotOpen.arg(logFileName, QString::fromLocal8Bit(ec.message()));
}

void Station::appendLogLine(const QString& windowText, const QString& fileText) {
    textString = windowText;
    logWindow_ += asWindowLines(windowText);
    emit logAppended(windowText);
    // Flushed at once: a line is in the file before the caller goes on.
    if (tsLog.isOpen() && !tsLog.write(fileText.toStdString())) tsLog.flush();
}

void Station::logStartHeader() {
    const QDateTime now = olvo::platform::clock().now();
    const QString first = dateTextOf(now) + QChar('-') + timeTextOf(now) + QStringLiteral(": ") + kCrLf;
    appendLogLine(first, first);
    const QString second = timeTextOf(now) + texts::kProgramId + runIdentifier() + kCrLf;
    appendLogLine(second, second);
    logStarted_ = true;
}

void Station::logEvent(const QString& message, const QString& separator) {
    const QDateTime now = olvo::platform::clock().now();
    const QString line = timeTextOf(now) + QStringLiteral(": ") + message + kCrLf;
    appendLogLine(line, dateTextOf(now) + separator + line);
}

void Station::logPendingProblems() {
    for (const QString& problem : std::as_const(pendingProblems_)) logEvent(problem);
    pendingProblems_.clear();
}

void Station::checkLogSize() {
    const qsizetype length = logWindowLength();
    if (length <= kLogWindowLimit) return;
    // Every line is already in the file, so clearing the window loses nothing.
    const QDateTime now = olvo::platform::clock().now();
    textString = timeTextOf(now) + QStringLiteral(": ") + texts::kLogWindowCleared + logFileName +
                 texts::kLogWindowClearedFile + QString::number(length) + texts::kLogWindowClearedBytes + kCrLf;
    setLogWindowText(textString);
    if (tsLog.isOpen() && !tsLog.write((dateTextOf(now) + QChar('-') + textString).toStdString())) tsLog.flush();
}

void Station::closeLog() { tsLog.close(); }

void Station::setLogWindowText(const QString& text) {
    logWindow_ = asWindowLines(text);
    emit logReplaced(text);
}

}  // namespace olvo::recorder
