// The event log: one time-stamped line per event, kept in the buffer the log
// window shows and written to the day's log file under Log/ in the station's
// folder.

#include "recorder/core/station.h"
#include "recorder/core/station_folder.h"

#include "platform/services/clock.h"
#include "platform/services/file_lock.h"
#include "recorder/core/texts.h"

#include <filesystem>
#include <unistd.h>

namespace olvo::recorder {

namespace texts = olvo::recorder::texts;

namespace {

constexpr qsizetype kLogWindowLimit = 32000;
// A log file that failed is tried again this often; meanwhile this many of
// its lines wait (the oldest go first past it, and their number is written).
constexpr int kLogRetrySeconds = 10;
constexpr std::size_t kUnwrittenLogLimit = 100000;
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
    if (auto ec = tsLog_.open(path.toStdString(), olvo::text::OpenMode::Append)) return ec;
    // Held for the whole run: a second instance sees the file as in use.
    if (auto ec = olvo::platform::tryLockExclusive(tsLog_.fd())) {
        tsLog_.close();
        return ec;
    }
    return {};
}

void Station::openLog() {
    const std::filesystem::path folder = folder_ / "Log";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);

    logFileName_ = QString::fromStdString(dayLogPath(folder_, settings_.channelShortName, dateStamp_).string());
    const QString base = logFileName_.chopped(4);  // without ".log"
    ec = openLogFile(logFileName_);
    if (ec && olvo::platform::isHeldElsewhere(ec)) {
        logFileName_ = base + QChar('-') + runIdentifier() + QStringLiteral(".log");
        ec = openLogFile(logFileName_);
    }
    if (ec) {
        logFileFailing_ = true;
        logRetryAt_ = olvo::platform::clock().now().addSecs(kLogRetrySeconds);
        pendingProblems_ << texts::kLogFileCannotOpen.arg(logFileName_, QString::fromLocal8Bit(ec.message()));
        // Told by the alarm command and webhook too; the line above is the log's.
        raiseAlarm(AlarmKind::LogUnwritable, pendingProblems_.back(), true);
    }
}

// The legal record of events is not lost with its file: the lines wait, and
// are written, in order, once the file can be opened again.
void Station::writeLogFile(const std::string& fileText) {
    if (tsLog_.isOpen()) {
        std::error_code ec = tsLog_.write(fileText);
        if (!ec) ec = tsLog_.flush();
        if (!ec) return;
        tsLog_.close();
        unwrittenLog_.push_back(fileText);
        logFileFailed(texts::kLogFileCannotWrite.arg(logFileName_, QString::fromLocal8Bit(ec.message())));
        return;
    }
    if (!logFileFailing_) return;  // no log file asked for (closed at the end of the run)
    unwrittenLog_.push_back(fileText);
    if (unwrittenLog_.size() > kUnwrittenLogLimit) {
        unwrittenLog_.pop_front();
        ++unwrittenLost_;
    }
}

void Station::logFileFailed(const QString& text) {
    logFileFailing_ = true;
    logRetryAt_ = olvo::platform::clock().now().addSecs(kLogRetrySeconds);
    raiseAlarm(AlarmKind::LogUnwritable, text);
}

void Station::retryLogFile() {
    if (!logFileFailing_ || olvo::platform::clock().now() < logRetryAt_) return;
    logRetryAt_ = olvo::platform::clock().now().addSecs(kLogRetrySeconds);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(logFileName_.toStdString()).parent_path();
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
    if (openLogFile(logFileName_)) return;
    logFileFailing_ = false;
    const qsizetype late = static_cast<qsizetype>(unwrittenLog_.size());
    std::deque<std::string> waiting;
    waiting.swap(unwrittenLog_);
    if (unwrittenLost_ > 0) {
        const QDateTime now = olvo::platform::clock().now();
        writeLogFile((dateTextOf(now) + QChar('-') + timeTextOf(now) + QStringLiteral(": ") +
                      texts::kLogLinesLost.arg(unwrittenLost_) + kCrLf).toStdString());
        unwrittenLost_ = 0;
    }
    for (const std::string& line : waiting) writeLogFile(line);
    if (logFileFailing_) return;  // failed again while catching up: the rest waits in order
    clearAlarm(AlarmKind::LogUnwritable, texts::kLogFileWritableAgain.arg(logFileName_).arg(late));
}

void Station::appendLogLine(const QString& windowText, const QString& fileText) {
    textString_ = windowText;
    logWindow_ += asWindowLines(windowText);
    lastLine_ = windowText.trimmed();
    emit logAppended(windowText);
    // Flushed at once: a line is in the file before the caller goes on.
    writeLogFile(fileText.toStdString());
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
    textString_ = timeTextOf(now) + QStringLiteral(": ") + texts::kLogWindowCleared + logFileName_ +
                 texts::kLogWindowClearedFile + QString::number(length) + texts::kLogWindowClearedBytes + kCrLf;
    setLogWindowText(textString_);
    writeLogFile((dateTextOf(now) + QChar('-') + textString_).toStdString());
}

// A last try before the end, so the waiting lines are not lost with the run.
void Station::closeLog() {
    if (logFileFailing_) {
        logRetryAt_ = olvo::platform::clock().now();
        retryLogFile();
    }
    tsLog_.close();
    logFileFailing_ = false;
}

void Station::setLogWindowText(const QString& text) {
    logWindow_ = asWindowLines(text);
    emit logReplaced(text);
}

}  // namespace olvo::recorder
