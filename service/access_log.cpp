#include "service/access_log.h"

#include "service/journal_stream.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace olvo::service {

namespace {

QByteArray methodText(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    default: return "OTHER";
    }
}

// Nothing of outside input may start a line of its own or split a field.
QByteArray oneField(QByteArray text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

}  // namespace

QByteArray accessLineText(const AccessLine& line) {
    const QByteArray token = line.token.isEmpty() ? QByteArray("-") : line.token.toUtf8();
    return oneField(line.time.toString(Qt::ISODate).toUtf8()) + '\t' + oneField(token) + '\t' +
           oneField(line.client.toString().toUtf8()) + '\t' + oneField(line.asked) + '\t' +
           QByteArray::number(line.status) + '\n';
}

AccessLine accessLineOf(const QHttpServerRequest& request, const std::optional<Caller>& caller, int status) {
    const QUrl url = request.url();
    QByteArray asked = methodText(request.method()) + ' ' + url.path(QUrl::FullyEncoded).toUtf8();
    if (url.hasQuery()) asked += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QHostAddress client = request.remoteAddress();
    // An IPv4 client of a server listening on both is written as IPv4.
    bool isV4 = false;
    if (const quint32 v4 = client.toIPv4Address(&isV4); isV4) client = QHostAddress(v4);
    // With its offset, so the line says the moment in either pass of an autumn hour.
    const QDateTime now = QDateTime::currentDateTime();
    return {now.toOffsetFromUtc(now.offsetFromUtc()), caller ? caller->name : QString(), client, asked, status};
}

// Appended in one write, so lines of requests answered at once never mix.
void writeAccessLine(const std::filesystem::path& stationFolder, const AccessLine& line) {
    const QByteArray text = accessLineText(line);
    // A station an archive front serves has its folder elsewhere: the journal keeps the line.
    if (stationFolder.empty()) {
        writeJournalLines(QStringLiteral("olvod: access: %1").arg(QString::fromUtf8(text.trimmed())), JournalPriority::Info);
        return;
    }
    const std::filesystem::path file = stationFolder / kAccessLogFile;
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    bool written = false;
    QString why;
    if (fd >= 0) {
        const ssize_t put = ::write(fd, text.constData(), static_cast<size_t>(text.size()));
        written = put == text.size();
        if (!written) why = put < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("written in part");
        ::close(fd);
    } else {
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!written)
        writeJournalLines(QStringLiteral("olvod: the access log %1 cannot be written (%2): %3")
                              .arg(QString::fromStdString(file.string()), why, QString::fromUtf8(text.trimmed())),
                          JournalPriority::Warning);
}

}  // namespace olvo::service
