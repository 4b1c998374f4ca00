#include "service/clip_stream.h"

#include "service/http_front.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <set>

namespace olvo::service {

namespace {

// Pieces large enough that a clip of hundreds of megabytes crosses from the
// maker's thread to the server's, and into the socket, a few thousand times,
// not hundreds of thousands.
constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::size_t kQueuedLimit = 4 * 1024 * 1024;   // made but not yet sent
constexpr qint64 kSocketLimit = 1024 * 1024;            // sent but not yet taken

// Not a std::exception, so run can tell a client that left from a body that failed.
struct ClientGone {};

// Its threads end when idle for a while, so the memory of a busy hour is given back.
QThreadPool& makers() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(ClipStream::poolSize());
        made->setExpiryTimeout(10'000);
        return made;
    }();
    return *pool;
}

// The streams that exist, so the program's end can stop their makers.
std::mutex& liveLock() {
    static std::mutex lock;
    return lock;
}
std::set<ClipStream*>& live() {
    static auto* streams = new std::set<ClipStream*>;
    return *streams;
}

}  // namespace

void ClipStream::endEveryMaker() {
    {
        std::lock_guard guard(liveLock());
        for (ClipStream* stream : live()) {
            std::lock_guard streamGuard(stream->lock_);
            stream->cancelled_ = true;
            stream->room_.notify_all();
        }
    }
    // A maker stops at its next piece; one reading a file far away may take a while.
    makers().waitForDone(30'000);
}

// Half the processor cores, at least two: the rest is the recording's.
int ClipStream::poolSize() { return std::max(2, QThread::idealThreadCount() / 2); }

ClipStream::ClipStream(QHttpServerResponder&& responder, bool chunked)
    : responder_(std::move(responder)), socket_(responder_.socket()), chunked_(chunked) {
    std::lock_guard guard(liveLock());
    live().insert(this);
}

bool ClipStream::start(QHttpServerResponder&& responder, Headers headers, std::optional<std::uint64_t> length,
                       Producer producer, std::function<void(const QString&)> failed) {
    auto* stream = new ClipStream(std::move(responder), !length.has_value());
    stream->failed_ = std::move(failed);
    QTcpSocket* socket = stream->socket_;
    if (!socket) {
        delete stream;
        return false;
    }
    QByteArray head = QByteArrayLiteral("HTTP/1.1 200 OK\r\n");
    for (const auto& [key, value] : headers) head += key + ": " + value + "\r\n";
    head += length ? QByteArrayLiteral("Content-Length: ") + QByteArray::number(qulonglong(*length)) + "\r\n"
                   : QByteArrayLiteral("Transfer-Encoding: chunked\r\n");
    head += "\r\n";
    if (const auto* front = qobject_cast<FrontSocket*>(socket); front && front->headOnly()) {
        socket->write(head);
        delete stream;
        return true;
    }
    stream->making_ = true;
    if (!makers().tryStart([stream, producer = std::move(producer)] { stream->run(producer); })) {
        stream->making_ = false;
        stream->responder_.write(
            QJsonDocument(QJsonObject{{QStringLiteral("error"),
                                       QStringLiteral("%1 clips are being made already; try again later").arg(poolSize())}}),
            {{"Retry-After", QByteArray::number(kRetryAfterSeconds)}}, QHttpServerResponder::StatusCode::ServiceUnavailable);
        delete stream;
        return false;
    }
    socket->write(head);
    connect(socket, &QTcpSocket::bytesWritten, stream, &ClipStream::pump);
    connect(socket, &QTcpSocket::disconnected, stream, &ClipStream::cancel);
    connect(socket, &QObject::destroyed, stream, &ClipStream::cancel);
    return true;
}

ClipStream::~ClipStream() {
    {
        std::lock_guard liveGuard(liveLock());
        live().erase(this);
    }
    std::unique_lock guard(lock_);
    cancelled_ = true;
    room_.notify_all();
    makerDone_.wait(guard, [this] { return !making_; });
}

// On the maker's thread.
void ClipStream::run(Producer producer) {
    QString failure;
    bool gone = false;
    try {
        producer([this](const char* bytes, std::size_t size) { push(bytes, size, false); });
        push(nullptr, 0, true);
    } catch (const ClientGone&) {
        gone = true;
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    std::lock_guard guard(lock_);
    if (!gone) {
        made_ = true;
        failure_ = failure;
        QMetaObject::invokeMethod(this, &ClipStream::pump, Qt::QueuedConnection);
    }
    // The last the maker does with the stream: it may be deleted once the lock is let go.
    making_ = false;
    makerDone_.notify_all();
}

void ClipStream::push(const char* bytes, std::size_t size, bool last) {
    if (cancelled_) throw ClientGone{};
    const bool flush = bytes == nullptr && size == 0;
    if (bytes) {
        // Grown once to a piece's size, not doubled along the way.
        if (piece_.capacity() < static_cast<qsizetype>(kPieceBytes)) piece_.reserve(static_cast<qsizetype>(kPieceBytes));
        piece_.append(bytes, static_cast<qsizetype>(size));
    }
    if (piece_.size() < static_cast<qsizetype>(kPieceBytes) && !last && !flush) return;
    {
        std::unique_lock guard(lock_);
        room_.wait(guard, [this] { return cancelled_ || queuedBytes_ < kQueuedLimit; });
        if (cancelled_) throw ClientGone{};
        queuedBytes_ += static_cast<std::size_t>(piece_.size());
        if (!piece_.isEmpty()) queue_.push_back(std::move(piece_));
        piece_ = QByteArray();
    }
    if (!pumpAsked_.exchange(true)) QMetaObject::invokeMethod(this, &ClipStream::pump, Qt::QueuedConnection);
}

// On the server's thread: as much as the client's connection takes now.
void ClipStream::pump() {
    // Cleared before the queue is read, so a piece queued from here on asks for a new call.
    // Cleared afterwards, a piece could lie unsent.
    pumpAsked_ = false;
    if (finished_) return;
    if (!socket_) return cancel();
    for (;;) {
        // bytesWritten calls again once the socket has sent some.
        if (socket_->bytesToWrite() > kSocketLimit) return;
        QByteArray piece;
        bool done = false;
        {
            std::lock_guard guard(lock_);
            if (!queue_.empty()) {
                piece = std::move(queue_.front());
                queue_.pop_front();
                queuedBytes_ -= static_cast<std::size_t>(piece.size());
            } else {
                done = made_;
            }
        }
        if (piece.isEmpty()) {
            if (done) finish();
            return;
        }
        room_.notify_all();
        // A chunk's size goes ahead of it in hexadecimal: 65536 bytes as 10000.
        if (chunked_) socket_->write(QByteArray::number(piece.size(), 16) + "\r\n");
        socket_->write(piece);
        if (chunked_) socket_->write("\r\n");
    }
}

void ClipStream::finish() {
    // Set first: abort makes the socket emit disconnected, which calls cancel, and that must find
    // the stream finished.
    finished_ = true;
    if (!failure_.isEmpty()) {
        // Whatever the client holds is a part; a broken connection says so.
        if (failed_) failed_(failure_);
        socket_->abort();
    } else if (chunked_) {
        socket_->write("0\r\n\r\n");
    }
    deleteLater();
}

void ClipStream::cancel() {
    // The socket's disconnected and destroyed may both arrive; the second does nothing.
    if (finished_) return;
    finished_ = true;
    cancelled_ = true;
    room_.notify_all();
    deleteLater();
}

}  // namespace olvo::service
