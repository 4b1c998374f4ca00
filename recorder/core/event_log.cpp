#include "recorder/core/event_log.h"

#include "platform/services/clock.h"
#include "platform/services/file_lock.h"
#include "recorder/core/station_folder.h"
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

std::error_code EventLog::openFile(const QString& path) {
    // Appends to the file of an earlier run of the day, creates it otherwise.
    if (auto ec = file_.open(path.toStdString(), olvo::text::OpenMode::Append)) return ec;
    // Held for the whole run: a second instance sees the file as in use.
    if (auto ec = olvo::platform::tryLockExclusive(file_.fd())) {
        file_.close();
        return ec;
    }
    return {};
}

QString EventLog::open(const std::filesystem::path& folder, const QString& shortName, const QString& dateStamp) {
    const StationPaths paths{folder};
    std::error_code ec;
    if (!std::filesystem::is_directory(paths.logFolder(), ec)) std::filesystem::create_directory(paths.logFolder(), ec);

    fileName_ = QString::fromStdString(paths.dayLog(shortName, dateStamp).string());
    const QString base = fileName_.chopped(4);  // without ".log"
    ec = openFile(fileName_);
    if (ec && olvo::platform::isHeldElsewhere(ec)) {
        fileName_ = base + QChar('-') + runIdentifier() + QStringLiteral(".log");
        ec = openFile(fileName_);
    }
    if (!ec) return {};
    failing_ = true;
    retryAt_ = olvo::platform::clock().now().addSecs(kLogRetrySeconds);
    return texts::kLogFileCannotOpen.arg(fileName_, QString::fromLocal8Bit(ec.message()));
}

// The legal record of events is not lost with its file: the lines wait, and
// are written, in order, once the file can be opened again.
void EventLog::writeFile(const std::string& fileText) {
    if (file_.isOpen()) {
        std::error_code ec = file_.write(fileText);
        if (!ec) ec = file_.flush();
        if (!ec) return;
        file_.close();
        unwritten_.push_back(fileText);
        fileFailed(texts::kLogFileCannotWrite.arg(fileName_, QString::fromLocal8Bit(ec.message())));
        return;
    }
    if (!failing_) return;  // no log file asked for (closed at the end of the run)
    unwritten_.push_back(fileText);
    if (unwritten_.size() > kUnwrittenLogLimit) {
        unwritten_.pop_front();
        ++unwrittenLost_;
    }
}

void EventLog::fileFailed(const QString& line) {
    failing_ = true;
    retryAt_ = olvo::platform::clock().now().addSecs(kLogRetrySeconds);
    if (hooks_.failing) hooks_.failing(line);
}

void EventLog::retry() {
    if (!failing_ || olvo::platform::clock().now() < retryAt_) return;
    retryAt_ = olvo::platform::clock().now().addSecs(kLogRetrySeconds);
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(fileName_.toStdString()).parent_path();
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);
    if (openFile(fileName_)) return;
    failing_ = false;
    const qsizetype late = static_cast<qsizetype>(unwritten_.size());
    std::deque<std::string> waiting;
    waiting.swap(unwritten_);
    if (unwrittenLost_ > 0) {
        const QDateTime now = olvo::platform::clock().now();
        writeFile((dateTextOf(now) + QChar('-') + timeTextOf(now) + QStringLiteral(": ") +
                   texts::kLogLinesLost.arg(unwrittenLost_) + kCrLf).toStdString());
        unwrittenLost_ = 0;
    }
    for (const std::string& line : waiting) writeFile(line);
    if (failing_) return;  // failed again while catching up: the rest waits in order
    if (hooks_.writableAgain) hooks_.writableAgain(texts::kLogFileWritableAgain.arg(fileName_).arg(late));
}

void EventLog::appendLine(const QString& windowText, const QString& fileText) {
    composed_ = windowText;
    window_ += asWindowLines(windowText);
    lastLine_ = windowText.trimmed();
    if (hooks_.appended) hooks_.appended(windowText);
    // Flushed at once: a line is in the file before the caller goes on.
    writeFile(fileText.toStdString());
}

void EventLog::writeStartHeader() {
    const QDateTime now = olvo::platform::clock().now();
    const QString first = dateTextOf(now) + QChar('-') + timeTextOf(now) + QStringLiteral(": ") + kCrLf;
    appendLine(first, first);
    const QString second = timeTextOf(now) + texts::kProgramId + runIdentifier() + kCrLf;
    appendLine(second, second);
    headerWritten_ = true;
}

void EventLog::logEvent(const QString& message, const QString& separator) {
    const QDateTime now = olvo::platform::clock().now();
    const QString line = timeTextOf(now) + QStringLiteral(": ") + message + kCrLf;
    appendLine(line, dateTextOf(now) + separator + line);
}

bool EventLog::lastLineSays(const QString& message) const {
    return window_.endsWith(message + kCrLf, Qt::CaseInsensitive);
}

void EventLog::checkWindowSize() {
    const qsizetype length = window_.size();
    if (length <= kLogWindowLimit) return;
    // Every line is already in the file, so clearing the window loses nothing.
    const QDateTime now = olvo::platform::clock().now();
    composed_ = timeTextOf(now) + QStringLiteral(": ") + texts::kLogWindowCleared + fileName_ +
                texts::kLogWindowClearedFile + QString::number(length) + texts::kLogWindowClearedBytes + kCrLf;
    setWindowText(composed_);
    writeFile((dateTextOf(now) + QChar('-') + composed_).toStdString());
}

// A last try before the end, so the waiting lines are not lost with the run.
void EventLog::close() {
    if (failing_) {
        retryAt_ = olvo::platform::clock().now();
        retry();
    }
    file_.close();
    failing_ = false;
}

void EventLog::setWindowText(const QString& text) {
    window_ = asWindowLines(text);
    if (hooks_.replaced) hooks_.replaced(text);
}

}  // namespace olvo::recorder
