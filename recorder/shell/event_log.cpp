// The event log: one time-stamped line per event, shown at the bottom of the
// log window and written to the day's log file under Log/ in the program folder.

#include "recorder/shell/form1.h"

#include "platform/services/clock.h"
#include "platform/services/file_lock.h"
#include "platform/services/program_folder.h"
#include "recorder/shell/texts.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <filesystem>
#include <unistd.h>

namespace texts = olvo::recorder::texts;

namespace {

constexpr qsizetype kLogWindowLimit = 32000;
const QString kCrLf = QStringLiteral("\r\n");

QString timeTextOf(const QDateTime& now) { return now.time().toString(QStringLiteral("HH:mm:ss")); }
QString dateTextOf(const QDateTime& now) { return now.date().toString(QStringLiteral("yyyy.MM.dd.")); }

// The identifier of this run that tells two running instances apart.
QString runIdentifier() { return QString::number(::getpid()); }

// The window keeps one paragraph per line; the log speaks in CR LF line ends.
QString toWindowParagraphs(const QString& text) {
    QString converted = text;
    converted.replace(kCrLf, QStringLiteral("\n"));
    converted.replace(QChar('\r'), QChar('\n'));
    return converted;
}

}  // namespace

QString Form1::timeText() { return timeTextOf(olvo::platform::clock().now()); }
QString Form1::dateText() { return dateTextOf(olvo::platform::clock().now()); }

std::error_code Form1::openLogFile(const QString& path) {
    // Appends to the file of an earlier run of the day, creates it otherwise.
    if (auto ec = tsLog.open(path.toStdString(), olvo::text::OpenMode::Append)) return ec;
    // Held for the whole run: a second instance sees the file as in use.
    if (auto ec = olvo::platform::tryLockExclusive(tsLog.fd())) {
        tsLog.close();
        return ec;
    }
    return {};
}

void Form1::openLog() {
    const std::filesystem::path folder = olvo::platform::programFolder() / "Log";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directory(folder, ec);

    const QString base = QString::fromStdString((folder / channelShortName.toStdString()).string()) +
                         QChar('-') + dateStamp;
    logFileName = base + QStringLiteral(".log");
    ec = openLogFile(logFileName);
    if (ec && olvo::platform::isHeldElsewhere(ec)) {
        logFileName = base + QChar('-') + runIdentifier() + QStringLiteral(".log");
        ec = openLogFile(logFileName);
    }
    if (ec)
        pendingProblems_ << texts::kLogFileCannotOpen
                                .arg(logFileName, QString::fromLocal8Bit(ec.message()));
}

void Form1::appendLogLine(const QString& windowText, const QString& fileText) {
    textString = windowText;
    QTextCursor end(Text1->document());
    end.movePosition(QTextCursor::End);
    end.insertText(toWindowParagraphs(windowText));
    // Caret to the end, so that the newest line is in view.
    Text1->moveCursor(QTextCursor::End);
    Text1->ensureCursorVisible();
    // Flushed at once: a line is in the file before the caller goes on.
    if (tsLog.isOpen() && !tsLog.write(fileText.toStdString())) tsLog.flush();
}

void Form1::logStartHeader() {
    const QDateTime now = olvo::platform::clock().now();
    const QString first = dateTextOf(now) + QChar('-') + timeTextOf(now) + QStringLiteral(": ") + kCrLf;
    appendLogLine(first, first);
    const QString second = timeTextOf(now) + texts::kProgramId + runIdentifier() + kCrLf;
    appendLogLine(second, second);
}

void Form1::logEvent(const QString& message, const QString& separator) {
    const QDateTime now = olvo::platform::clock().now();
    const QString line = timeTextOf(now) + QStringLiteral(": ") + message + kCrLf;
    appendLogLine(line, dateTextOf(now) + separator + line);
}

void Form1::checkLogSize() {
    const qsizetype length = logWindowLength();
    if (length <= kLogWindowLimit) return;
    // Every line is already in the file, so clearing the window loses nothing.
    const QDateTime now = olvo::platform::clock().now();
    textString = timeTextOf(now) + QStringLiteral(": ") +
                 texts::kLogWindowCleared +
                 logFileName + texts::kLogWindowClearedFile + QString::number(length) + texts::kLogWindowClearedBytes +
                 kCrLf;
    setLogWindowText(textString);
    if (tsLog.isOpen() && !tsLog.write((dateTextOf(now) + QChar('-') + textString).toStdString())) tsLog.flush();
}

void Form1::closeLog() { tsLog.close(); }

QString Form1::logWindowText() const {
    QString text = Text1->toPlainText();
    text.replace(QChar('\n'), kCrLf);
    return text;
}

qsizetype Form1::logWindowLength() const {
    const QString text = Text1->toPlainText();
    return text.size() + text.count(QChar('\n'));
}

void Form1::setLogWindowText(const QString& text) { Text1->setPlainText(toWindowParagraphs(text)); }
