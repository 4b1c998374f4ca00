/*
 * Writes text to standard error line by line, each line marked with its priority when that stream
 * is the journal's. writeJournalLines() does the writing and takes the mark from priorityPrefix(),
 * which rests on one check of standard error kept for the life of the process. Qt's messages go
 * the same way once installJournalMessageHandler() has been called.
 */
#include "service/journal_stream.h"

#include <QStringList>
#include <QtGlobal>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace olvo::service {

namespace {

// JOURNAL_STREAM is "DEVICE:INODE" of the stream systemd connected; a child
// that redirected its standard error elsewhere keeps the variable, hence the
// comparison.
bool findJournalStream() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream) return false;
    unsigned long long device = 0, inode = 0;
    // Both numbers must parse: a malformed value counts as no journal, and the lines stay plain.
    if (std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat facts {};
    if (::fstat(2, &facts) != 0) return false;
    return static_cast<unsigned long long>(facts.st_dev) == device && static_cast<unsigned long long>(facts.st_ino) == inode;
}

JournalPriority priorityOf(QtMsgType type) {
    switch (type) {
    case QtDebugMsg: return JournalPriority::Debug;
    case QtInfoMsg: return JournalPriority::Info;
    case QtWarningMsg: return JournalPriority::Warning;
    case QtCriticalMsg:
    case QtFatalMsg: return JournalPriority::Error;
    }
    return JournalPriority::Info;
}

void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString category = context.category && qstrcmp(context.category, "default") != 0
                                 ? QString::fromUtf8(context.category) + QStringLiteral(": ")
                                 : QString();
    writeJournalLines(category + message, priorityOf(type));
    // abort() need not flush open streams, so it comes after writeJournalLines(), which has
    // flushed the message.
    if (type == QtFatalMsg) std::abort();
}

}  // namespace

bool standardErrorIsJournal() {
    // The first call settles it, once even when threads call together; a later redirection goes
    // unnoticed.
    static const bool journal = findJournalStream();
    return journal;
}

QByteArray priorityPrefix(JournalPriority priority) {
    if (!standardErrorIsJournal()) return {};
    return QByteArray("<") + QByteArray::number(static_cast<int>(priority)) + '>';
}

void writeJournalLines(const QString& text, JournalPriority priority) {
    const QByteArray prefix = priorityPrefix(priority);
    QByteArray out;
    // The journal takes a priority per line, so each gets its own: "a\r\n\nb" as a warning becomes
    // "<4>a" and "<4>b", the empty line dropped.
    for (const QString& line : text.split(QChar('\n'), Qt::SkipEmptyParts)) {
        const QString trimmed = line.endsWith(QChar('\r')) ? line.chopped(1) : line;
        if (trimmed.isEmpty()) continue;
        out += prefix + trimmed.toUtf8() + '\n';
    }
    if (out.isEmpty()) return;
    std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stderr);
    std::fflush(stderr);
}

void installJournalMessageHandler() { qInstallMessageHandler(onQtMessage); }

}  // namespace olvo::service
