#pragma once
// The door of the HTTP server: it takes the connections before QHttpServer
// sees them, so no client can hold what the recording needs. Connections are
// counted (per peer and in all), a request's head must come whole within a
// time and a size, an idle connection is closed after a few seconds, and the
// server is handed one request at a time, only once the answer before it is
// complete, so an answer streamed for minutes never has another inside it.
// Every answer leaves with the security headers; HEAD is answered as GET
// without the body; POST is taken only by the route that changes something
// (/reload), which takes nothing else; other methods get 405; "Connection: close" and HTTP/1.0
// close the connection after the answer.

#include <QBasicTimer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <vector>

namespace olvo::service {

struct FrontLimits {
    int connections = 256;  // in all
    int perPeer = 32;       // from one address
    qsizetype requestLine = 8 * 1024;
    qsizetype head = 16 * 1024;
    std::chrono::milliseconds headTime{10'000};   // for a request's head to come whole
    std::chrono::milliseconds idleTime{5'000};    // between requests
    std::chrono::milliseconds stallTime{30'000};  // an answer not taken by its client
    std::chrono::milliseconds closeTime{2'000};   // for the client to take its last answer

    // Connections capped well below the open-file limit: the rest is the recording's.
    static FrontLimits forOpenFiles(long long openFileLimit);
};

// The headers every answer carries.
QByteArray securityHeaders();

class HttpFront;

class FrontSocket : public QTcpSocket {
    Q_OBJECT
public:
    explicit FrontSocket(HttpFront& front);
    ~FrontSocket() override;

    // The request being answered is HEAD: its answer is the head alone.
    bool headOnly() const { return headOnly_; }
    bool answering() const { return busy_; }
    const QHostAddress& peer() const { return peer_; }
    qint64 lastActivity() const { return lastActivity_; }
    // An answer of the door's own, then the connection closes.
    void refuse(int code, const QByteArray& reason, const QByteArray& extraHeaders = {});
    // Closed at once, and deleted when the server no longer looks after it.
    void end();
    bool serverListens() const;

protected:
    qint64 writeData(const char* data, qint64 size) override;
    void timerEvent(QTimerEvent* event) override;

private:
    friend class HttpFront;
    enum class Waiting { Idle, Head, Answer, Close };
    void takeInput();
    void nextRequest();
    void hand(QByteArray head, bool headOnly, bool closeAfter);
    void answerHeadDone(QByteArray head);
    qint64 passBody(const char* data, qint64 size);
    void answerEnded();
    void closeGently();
    void shutDownWhenSent();
    void wait(Waiting what, std::chrono::milliseconds time);
    void touch();

    HttpFront* front_;
    QHostAddress peer_;
    QByteArray in_;  // received, not yet handed to the server
    bool feeding_ = false;
    bool busy_ = false;
    bool headOnly_ = false;
    bool closeAfter_ = false;
    bool closing_ = false;
    bool dropInput_ = false;
    qint64 lastActivity_ = 0;
    Waiting waiting_ = Waiting::Idle;
    QBasicTimer timer_;

    // The answer going out.
    QByteArray outHead_;
    bool outInBody_ = false;
    bool outDrain_ = false;  // a HEAD's body, dropped until the answer is over
    qint64 bodyLeft_ = 0;
    bool chunked_ = false;
    enum class Chunk { Size, Data, DataEnd, LastEnd } chunk_ = Chunk::Size;
    QByteArray chunkLine_;
    qint64 chunkLeft_ = 0;
};

class HttpFront : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpFront(FrontLimits limits, QObject* parent = nullptr);
    ~HttpFront() override;
    const FrontLimits& limits() const { return limits_; }
    int connections() const { return static_cast<int>(sockets_.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    friend class FrontSocket;
    void forget(FrontSocket* socket);
    bool makeRoom();

    FrontLimits limits_;
    std::vector<FrontSocket*> sockets_;
    QHash<QHostAddress, int> perPeer_;
};

}  // namespace olvo::service
