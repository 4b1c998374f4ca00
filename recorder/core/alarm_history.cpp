/*
 * Appends alarm changes to one text file per station and day, and reads a day's file back as
 * events. The writer and the reader share the path function and a layout of four tab-separated
 * fields, so a change of format has to be made on both sides. No file stays open between calls,
 * and the reader checks every line before it becomes an event.
 */
#include "recorder/core/alarm_history.h"

#include "recorder/core/station_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::recorder {

std::filesystem::path alarmHistoryPath(const std::filesystem::path& stationFolder, const QString& shortName, const QDate& day) {
    return StationPaths{stationFolder}.dayAlarms(shortName, day.toString(QStringLiteral("yyyyMMdd")));
}

std::error_code noteAlarmHistory(const std::filesystem::path& stationFolder, const QString& shortName,
                                 const QDateTime& when, AlarmKind kind, bool raised, const QString& text) {
    QString line = text;
    // A tab or line break left in the text would add a field or split the line, and the reader
    // drops a line that has not exactly four fields.
    line.replace(QChar('\n'), QChar(' ')).replace(QChar('\r'), QChar(' ')).replace(QChar('\t'), QChar(' '));
    // The conversion makes the text carry a numeric UTC offset, which a local time lacks in ISO
    // form, so the hour repeated at a clock change stays unambiguous.
    const QByteArray bytes = (when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs) + QChar('\t') +
                              alarmName(kind) + QChar('\t') + (raised ? QStringLiteral("raised") : QStringLiteral("cleared")) +
                              QChar('\t') + line + QChar('\n'))
                                 .toUtf8();
    // The event's own date picks the file: one of 23:59:59 noted after midnight still goes to the
    // earlier day.
    const std::filesystem::path path = alarmHistoryPath(stationFolder, shortName, when.date());
    std::error_code ignored;
    // A failure here needs no report of its own, because the open below then fails and returns its
    // error.
    std::filesystem::create_directories(path.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code error;
    if (::write(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())) != bytes.size())
        error = {errno, std::generic_category()};
    ::close(fd);
    return error;
}

std::vector<AlarmEvent> readAlarmHistory(const std::filesystem::path& stationFolder, const QString& shortName,
                                         const QDate& day) {
    std::vector<AlarmEvent> events;
    // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the S_ISREG test then
    // turns it away.
    const int fd = ::open(alarmHistoryPath(stationFolder, shortName, day).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return events;
    struct stat status {};
    QByteArray bytes;
    constexpr off_t kLargest = 8 * 1024 * 1024;
    // A file over 8 MiB gives no events at all, not a part of them.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kLargest) {
        bytes.resize(static_cast<qsizetype>(status.st_size));
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<std::size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        bytes.resize(got);
    }
    ::close(fd);
    for (const QByteArray& raw : bytes.split('\n')) {
        const QStringList fields = QString::fromUtf8(raw).split(QChar('\t'));
        // The empty piece after the last newline has one field and ends here too.
        if (fields.size() != 4) continue;
        const QDateTime when = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
        if (!when.isValid() || !alarmKindNamed(fields[1]) || (fields[2] != u"raised" && fields[2] != u"cleared")) continue;
        events.push_back({when, fields[1], fields[2] == u"raised", fields[3]});
    }
    return events;
}

}  // namespace olvo::recorder
