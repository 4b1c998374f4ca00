#pragma once
// An HTTP answer whose body is made while it is sent: a thread of a small
// pool makes the bytes (a clip decoded and encoded file by file; beyond the
// pool's threads the answer is 503 with Retry-After, so clips never take the
// recording's processor time), the server's
// thread hands them to the client no faster than it takes them, so a slow
// client holds no memory and no other request. A body that cannot be made to
// its end breaks the connection: the client never takes a cut clip for whole.

#include <QByteArray>
#include <QHttpServerResponder>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace olvo::service {

class ClipStream : public QObject {
    Q_OBJECT
public:
    // Hands the bytes of the body on; throws when the client is gone.
    // `sink(nullptr, 0)` sends what is gathered at once (a line of progress).
    using Sink = std::function<void(const char* bytes, std::size_t size)>;
    using Producer = std::function<void(const Sink& sink)>;
    using Headers = std::vector<std::pair<QByteArray, QByteArray>>;

    // Starts at once and deletes itself when done. With a known length the
    // body is sent as it is, else in chunks. `failed` gets what went wrong
    // when the body could not be made. A HEAD request gets the head alone.
    // False when the answer is 503 (the pool is full) or the client is gone.
    static bool start(QHttpServerResponder&& responder, Headers headers, std::optional<std::uint64_t> length,
                      Producer producer, std::function<void(const QString&)> failed);
    ~ClipStream() override;

    // How many bodies are made at once at most.
    static int poolSize();
    // Tells every body being made to stop and waits until no maker runs: the
    // program's end must not unload the codecs under a clip's encoder.
    static void endEveryMaker();
    // Seconds a client refused for a full pool is told to wait.
    static constexpr int kRetryAfterSeconds = 10;

private:
    ClipStream(QHttpServerResponder&& responder, bool chunked);
    void run(Producer producer);
    void push(const char* bytes, std::size_t size, bool last);
    void pump();
    void finish();
    void cancel();

    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
    bool chunked_ = false;
    std::function<void(const QString&)> failed_;

    std::mutex lock_;
    std::condition_variable room_;
    std::deque<QByteArray> queue_;
    std::size_t queuedBytes_ = 0;
    QByteArray piece_;  // gathered on the maker's thread
    bool made_ = false;
    QString failure_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> pumpAsked_{false};
    bool finished_ = false;
    bool making_ = false;  // the maker runs on a pool thread
    std::condition_variable makerDone_;
};

}  // namespace olvo::service
