#include "service/http_front.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QTimerEvent>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace olvo::service {

namespace {

constexpr qint64 kReadBuffer = 64 * 1024;

bool isTokenChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible ASCII only: what a request's target may hold, escaped or not.
bool isTarget(QByteArrayView text) {
    return text.startsWith('/') && std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

bool isFieldValue(QByteArrayView text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7f);
    });
}

bool hasToken(QByteArrayView list, QByteArrayView token) {
    for (const QByteArrayView part : QByteArray(list.toByteArray()).split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The targets asked with POST (their answer changes something), with or without a query.
bool isPostTarget(QByteArrayView target) {
    const qsizetype query = target.indexOf('?');
    const QByteArrayView path = query < 0 ? target : target.first(query);
    return path == "/reload";
}

// The head of a request, checked; `code` set when it is refused.
struct Head {
    QByteArray method;
    QByteArray allow;  // the methods the target is asked with
    bool http10 = false;
    bool close = false;
    int code = 0;
    QByteArray reason;
};

Head checkHead(QByteArrayView head) {
    Head result;
    const auto refuse = [&](int code, const char* reason) {
        result.code = code;
        result.reason = reason;
        return result;
    };
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> line = head.first(lineEnd).toByteArray().split(' ');
    if (line.size() != 3 || !isToken(line[0])) return refuse(400, "Bad Request");
    result.method = line[0];
    // A route that changes something is asked with POST alone, every other with GET or HEAD.
    const bool postRoute = isPostTarget(line[1]);
    result.allow = postRoute ? "POST" : "GET, HEAD";
    const bool allowed = postRoute ? result.method == "POST" : result.method == "GET" || result.method == "HEAD";
    if (!allowed) return refuse(405, "Method Not Allowed");
    if (line[2] == "HTTP/1.0") result.http10 = true;
    else if (line[2] != "HTTP/1.1") return refuse(505, "HTTP Version Not Supported");
    if (!isTarget(line[1])) return refuse(400, "Bad Request");
    qsizetype at = lineEnd + 2;
    while (at < head.size() - 2) {
        const qsizetype end = head.indexOf("\r\n", at);
        const QByteArrayView field = head.sliced(at, end - at);
        at = end + 2;
        const qsizetype colon = field.indexOf(':');
        if (colon <= 0 || !isToken(field.first(colon)) || !isFieldValue(field.sliced(colon + 1)))
            return refuse(400, "Bad Request");
        const QByteArrayView name = field.first(colon);
        const QByteArrayView value = field.sliced(colon + 1).trimmed();
        // A request to this server has no body: one that says it has is refused
        // rather than its body taken for the next request.
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 ||
            (name.compare("Content-Length", Qt::CaseInsensitive) == 0 && value != "0"))
            return refuse(400, "Bad Request");
        if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
            if (hasToken(value, "close")) result.close = true;
        }
    }
    // HTTP/1.0 closes even with keep-alive: one answer a connection is enough for its clients.
    if (result.http10) result.close = true;
    return result;
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

bool headHas(const QByteArray& head, QByteArrayView name) {
    return head.toLower().contains("\r\n" + name.toByteArray().toLower() + ":");
}

}  // namespace

FrontLimits FrontLimits::forOpenFiles(long long openFileLimit) {
    FrontLimits limits;
    // Half of what is left once the recording's part is set aside.
    const long long spare = (openFileLimit - 256) / 2;
    limits.connections = static_cast<int>(std::clamp<long long>(spare, 16, 512));
    limits.perPeer = std::min(limits.perPeer, std::max(4, limits.connections / 4));
    return limits;
}

QByteArray securityHeaders() {
    // The pages are compiled in and carry their own script and style; they
    // fetch and play only from this server.
    return QByteArrayLiteral(
        "Cache-Control: no-store\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; media-src 'self'; img-src 'self' data:; form-action 'self'; base-uri 'none'; "
        "frame-ancestors 'none'\r\n"
        "Referrer-Policy: no-referrer\r\n");
}

FrontSocket::FrontSocket(HttpFront& front) : QTcpSocket(&front), front_(&front) {
    setReadBufferSize(kReadBuffer);
    // Connected before the server's own slot, so this one runs first.
    connect(this, &QIODevice::readyRead, this, &FrontSocket::takeInput);
    connect(this, &QIODevice::bytesWritten, this, [this] {
        if (closing_) shutDownWhenSent();
        else if (busy_) wait(Waiting::Answer, front_->limits().stallTime);
    });
    touch();
    // Until its first request: a connection that sends nothing is idle.
    wait(Waiting::Idle, front_->limits().idleTime);
}

FrontSocket::~FrontSocket() {
    if (front_) front_->forget(this);
}

void FrontSocket::touch() { lastActivity_ = nowMs(); }

void FrontSocket::wait(Waiting what, std::chrono::milliseconds time) {
    waiting_ = what;
    timer_.start(static_cast<int>(time.count()), this);
}

void FrontSocket::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_.timerId()) return QTcpSocket::timerEvent(event);
    timer_.stop();
    end();
}

bool FrontSocket::serverListens() const {
    return isSignalConnected(QMetaMethod::fromSignal(&QAbstractSocket::disconnected));
}

void FrontSocket::end() {
    const bool serverListening = serverListens();
    if (front_) front_->forget(this);
    abort();
    // A connection the server stopped listening to is let go of here.
    if (!serverListening) deleteLater();
}

// Everything received is taken here before the server's slot runs: the
// server reads only what hand() gives it.
void FrontSocket::takeInput() {
    if (feeding_) return;
    // The server's own transaction, begun on a read that found nothing.
    if (isTransactionStarted()) commitTransaction();
    const QByteArray got = readAll();
    if (got.isEmpty() || closing_ || dropInput_) return;
    touch();
    if (busy_) {
        // A request sent before this answer is over waits its turn; more
        // than a head's worth of them closes the connection after the answer.
        if (in_.size() + got.size() > front_->limits().head) {
            in_.clear();
            dropInput_ = true;
            closeAfter_ = true;
        } else {
            in_ += got;
        }
        return;
    }
    if (in_.isEmpty()) wait(Waiting::Head, front_->limits().headTime);
    in_ += got;
    nextRequest();
}

void FrontSocket::nextRequest() {
    const FrontLimits& limits = front_->limits();
    while (!busy_ && !closing_ && !in_.isEmpty()) {
        qsizetype start = 0;
        while (in_.sliced(start).startsWith("\r\n")) start += 2;
        if (start > 0) in_.remove(0, start);
        if (in_.isEmpty()) break;
        const qsizetype lineEnd = in_.indexOf("\r\n");
        if (lineEnd > limits.requestLine || (lineEnd < 0 && in_.size() > limits.requestLine))
            return refuse(414, "URI Too Long");
        const qsizetype end = in_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (in_.size() > limits.head) return refuse(431, "Request Header Fields Too Large");
            if (waiting_ != Waiting::Head) wait(Waiting::Head, limits.headTime);
            return;
        }
        if (end + 4 > limits.head) return refuse(431, "Request Header Fields Too Large");
        QByteArray head = in_.first(end + 4);
        in_.remove(0, end + 4);
        const Head checked = checkHead(head);
        if (checked.code == 405) return refuse(405, checked.reason, "Allow: " + checked.allow + "\r\n");
        if (checked.code != 0) return refuse(checked.code, checked.reason);
        const bool headOnly = checked.method == "HEAD";
        // The server's routes answer GET; the body of a HEAD is dropped on its way out.
        if (headOnly) head.replace(0, 4, "GET");
        hand(head, headOnly, checked.close);
    }
    if (!busy_ && !closing_ && in_.isEmpty()) wait(Waiting::Idle, limits.idleTime);
}

// The head put back before the read position, and the server told it is there.
void FrontSocket::hand(QByteArray head, bool headOnly, bool closeAfter) {
    busy_ = true;
    headOnly_ = headOnly;
    closeAfter_ = closeAfter;
    wait(Waiting::Answer, front_->limits().stallTime);
    if (isTransactionStarted()) commitTransaction();
    for (qsizetype i = head.size(); i-- > 0;) ungetChar(head[i]);
    feeding_ = true;
    emit readyRead();
    feeding_ = false;
    // The server stops listening to a connection whose request it cannot read.
    const bool taken = bytesAvailable() == 0 && isSignalConnected(QMetaMethod::fromSignal(&QIODevice::readyRead));
    if (!taken && busy_ && !outInBody_ && outHead_.isEmpty()) {
        if (bytesAvailable() > 0) read(bytesAvailable());
        busy_ = false;
        refuse(400, "Bad Request");
    }
}

void FrontSocket::refuse(int code, const QByteArray& reason, const QByteArray& extraHeaders) {
    if (closing_) return;
    const QByteArray body = QByteArray::number(code) + ' ' + reason + '\n';
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\n" +
                        "Content-Type: text/plain; charset=utf-8\r\n" + "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n" + securityHeaders() + "Connection: close\r\n" +
                        extraHeaders + "\r\n" + body;
    in_.clear();
    busy_ = false;
    QTcpSocket::writeData(answer.constData(), answer.size());
    closeGently();
}

// The last answer goes out whole: the sending side is shut, what the client
// still sends is read and dropped, and the connection ends when the client
// closes its side or the time is up (closing at once would throw the answer
// away with a reset while the client is still sending).
void FrontSocket::closeGently() {
    closing_ = true;
    in_.clear();
    wait(Waiting::Close, front_->limits().closeTime);
    flush();
    shutDownWhenSent();
}

void FrontSocket::shutDownWhenSent() {
    if (bytesToWrite() == 0 && state() == QAbstractSocket::ConnectedState) ::shutdown(socketDescriptor(), SHUT_WR);
}

// The answer on its way out: its head gets the security headers (and
// "Connection: close" when the connection ends after it), its body is
// counted to know where the answer ends, and dropped for HEAD.
qint64 FrontSocket::writeData(const char* data, qint64 size) {
    if (!busy_ || closing_) return QTcpSocket::writeData(data, size);
    qint64 taken = 0;
    while (taken < size && busy_) {
        if (outDrain_) return size;
        if (outInBody_) {
            const qint64 used = passBody(data + taken, size - taken);
            if (used < 0) return -1;
            taken += used;
            continue;
        }
        // The head comes in pieces (the status line, a header at a time).
        const qsizetype before = outHead_.size();
        outHead_.append(data + taken, static_cast<qsizetype>(size - taken));
        const qsizetype end = outHead_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
        if (end < 0) return size;
        taken += end + 4 - before;
        QByteArray head = outHead_.first(end + 4);
        outHead_.clear();
        answerHeadDone(head);
    }
    if (taken < size) QTcpSocket::writeData(data + taken, size - taken);
    return size;
}

void FrontSocket::answerHeadDone(QByteArray head) {
    QByteArray added;
    for (const QByteArray& line : securityHeaders().split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && !headHas(head, line.first(colon))) added += line + '\n';
    }
    if (closeAfter_ && !headHas(head, "Connection")) added += "Connection: close\r\n";
    head.insert(head.size() - 2, added);
    QTcpSocket::writeData(head.constData(), head.size());

    const QByteArray lower = head.toLower();
    chunked_ = lower.contains("\r\ntransfer-encoding: chunked");
    bodyLeft_ = 0;
    if (const qsizetype at = lower.indexOf("\r\ncontent-length:"); at >= 0) {
        const qsizetype from = at + 17;
        bodyLeft_ = lower.mid(from, lower.indexOf("\r\n", from) - from).trimmed().toLongLong();
    }
    chunk_ = Chunk::Size;
    chunkLine_.clear();
    if (headOnly_) {
        // What the writer sends after the head, in the same turn of the loop, is dropped.
        outDrain_ = true;
        QMetaObject::invokeMethod(this, &FrontSocket::answerEnded, Qt::QueuedConnection);
    } else if (!chunked_ && bodyLeft_ == 0) {
        outDrain_ = true;
        QMetaObject::invokeMethod(this, &FrontSocket::answerEnded, Qt::QueuedConnection);
    } else {
        outInBody_ = true;
    }
}

// How many of the bytes belong to the body; the answer ends with its last.
qint64 FrontSocket::passBody(const char* data, qint64 size) {
    qint64 used = 0;
    if (!chunked_) {
        used = std::min(size, bodyLeft_);
        bodyLeft_ -= used;
    } else {
        while (used < size && chunk_ != Chunk::LastEnd) {
            const char c = data[used];
            if (chunk_ == Chunk::Data) {
                const qint64 n = std::min(size - used, chunkLeft_);
                used += n;
                chunkLeft_ -= n;
                if (chunkLeft_ == 0) chunk_ = Chunk::DataEnd;
                continue;
            }
            ++used;
            chunkLine_ += c;
            if (c != '\n') continue;
            if (chunk_ == Chunk::Size) {
                chunkLeft_ = chunkLine_.trimmed().split(';').value(0).toLongLong(nullptr, 16);
                chunk_ = chunkLeft_ > 0 ? Chunk::Data : Chunk::LastEnd;
                chunkLine_.clear();
                if (chunk_ == Chunk::LastEnd) break;
            } else {
                chunk_ = Chunk::Size;
                chunkLine_.clear();
            }
        }
        if (chunk_ == Chunk::LastEnd) {
            // The last chunk's empty line closes the body.
            while (used < size && !chunkLine_.endsWith("\r\n")) chunkLine_ += data[used++];
        }
    }
    if (QTcpSocket::writeData(data, used) < 0) return -1;
    const bool ended = chunked_ ? (chunk_ == Chunk::LastEnd && chunkLine_.endsWith("\r\n")) : bodyLeft_ == 0;
    if (ended) {
        outInBody_ = false;
        outDrain_ = true;
        QMetaObject::invokeMethod(this, &FrontSocket::answerEnded, Qt::QueuedConnection);
    }
    return used;
}

void FrontSocket::answerEnded() {
    if (!busy_) return;
    busy_ = false;
    headOnly_ = false;
    outDrain_ = false;
    outInBody_ = false;
    outHead_.clear();
    touch();
    if (closeAfter_) return closeGently();
    wait(Waiting::Idle, front_->limits().idleTime);
    if (!in_.isEmpty()) nextRequest();
}

HttpFront::HttpFront(FrontLimits limits, QObject* parent) : QTcpServer(parent), limits_(limits) {
    // A burst of connections waits in the kernel's queue rather than having
    // its handshakes dropped and retried a second later (a status asked among
    // them with it).
    setListenBacklogSize(4096);
}

HttpFront::~HttpFront() {
    for (FrontSocket* socket : sockets_) socket->front_ = nullptr;
}

void HttpFront::incomingConnection(qintptr descriptor) {
    auto* socket = new FrontSocket(*this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        socket->front_ = nullptr;
        delete socket;
        return;
    }
    socket->peer_ = socket->peerAddress();
    const bool peerFull = perPeer_.value(socket->peer_) >= limits_.perPeer;
    if (peerFull || !makeRoom()) {
        // Refused at once: its descriptor is not held while a client fills the rest.
        socket->front_ = nullptr;
        const QByteArray answer = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\nContent-Length: 0\r\n" +
                                  securityHeaders() + "Connection: close\r\n\r\n";
        socket->write(answer);
        socket->flush();
        socket->abort();
        socket->deleteLater();
        return;
    }
    sockets_.push_back(socket);
    ++perPeer_[socket->peer_];
    addPendingConnection(socket);
}

// Below the cap, or a connection that is answering nothing let go for the new one.
bool HttpFront::makeRoom() {
    if (connections() < limits_.connections) return true;
    // The one idle the longest; one closing (its last answer on the way, gone
    // within the closing time anyway) only when there is no other.
    FrontSocket* oldest = nullptr;
    const auto before = [](const FrontSocket* a, const FrontSocket* b) {
        if (a->closing_ != b->closing_) return !a->closing_;
        return a->lastActivity() < b->lastActivity();
    };
    // One whose bytes are in the kernel, not yet read in a busy moment, is not idle.
    for (int tries = 0; tries < 8; ++tries) {
        oldest = nullptr;
        for (FrontSocket* socket : sockets_)
            if (!socket->answering() && (!oldest || before(socket, oldest))) oldest = socket;
        int unread = 0;
        if (!oldest || oldest->closing_ || ::ioctl(static_cast<int>(oldest->socketDescriptor()), FIONREAD, &unread) != 0 ||
            unread == 0)
            break;
        oldest->touch();
    }
    if (!oldest) return false;
    oldest->end();
    return true;
}

void HttpFront::forget(FrontSocket* socket) {
    const auto at = std::find(sockets_.begin(), sockets_.end(), socket);
    if (at == sockets_.end()) return;
    sockets_.erase(at);
    if (--perPeer_[socket->peer_] <= 0) perPeer_.remove(socket->peer_);
}

}  // namespace olvo::service
