#pragma once
// The event log: one time-stamped line per event, kept in the buffer the log
// window shows and written to the day's log file under Log/ in the station's
// folder. A line is in the file when the call that logs it returns; a file
// that cannot be opened or written keeps its lines waiting, in order, and is
// tried again every 10 seconds (the station raises and clears the alarm).
//
// Owned by the station and used on its thread only.

#include "platform/text/text_file.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace olvo::recorder {

class EventLog {
public:
    struct Hooks {
        std::function<void(const QString& windowText)> appended;  // a line for the log window
        std::function<void(const QString& text)> replaced;        // the window's whole text anew
        std::function<void(const QString& line)> failing;         // the file cannot be written (the line says why)
        std::function<void(const QString& line)> writableAgain;   // the waiting lines are in the file
    };
    explicit EventLog(Hooks hooks) : hooks_(std::move(hooks)) {}

    // Log/<short name>-<date>.log in `folder` (made when missing), appended
    // to and held for the run; when another program holds it, a file named
    // for this run beside it. The failure's line when neither can be opened
    // (the lines then wait for it).
    QString open(const std::filesystem::path& folder, const QString& shortName, const QString& dateStamp);
    // The two lines every run's log begins with.
    void writeStartHeader();
    bool headerWritten() const { return headerWritten_; }
    // "time: message" into the window, "date<separator>time: message" into the file.
    void logEvent(const QString& message, const QString& separator = QStringLiteral("-"));
    // A line given in its two forms (each ending with CR LF), for the lines
    // whose window form differs from the usual.
    void appendLine(const QString& windowText, const QString& fileText);
    // Past 32000 characters the window is cleared (every line is in the file).
    void checkWindowSize();
    void setWindowText(const QString& text);
    // The failed file tried again, once its wait is over.
    void retry();
    // A last try for the waiting lines, and the file closed.
    void close();

    bool failing() const { return failing_; }
    bool fileOpen() const { return file_.isOpen(); }
    const QString& fileName() const { return fileName_; }
    const QString& windowText() const { return window_; }
    // The last line logged (window form, without its line end).
    const QString& lastLine() const { return lastLine_; }
    // True when the last line logged says `message` (a wait is said once
    // while it is the last thing said).
    bool lastLineSays(const QString& message) const;
    // The line most recently composed, window form.
    const QString& lastComposed() const { return composed_; }

private:
    std::error_code openFile(const QString& path);
    void writeFile(const std::string& fileText);
    void fileFailed(const QString& line);

    Hooks hooks_;
    olvo::text::TextFileWriter file_{olvo::text::LineEnd::CrLf};
    QString fileName_;
    QString composed_;
    QString window_;
    QString lastLine_;
    bool headerWritten_ = false;
    bool failing_ = false;
    QDateTime retryAt_;
    std::deque<std::string> unwritten_;  // file lines waiting for the file
    qint64 unwrittenLost_ = 0;           // the oldest dropped past the limit
};

}  // namespace olvo::recorder
