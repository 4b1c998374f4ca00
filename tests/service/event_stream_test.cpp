// GET /events as its followers meet it over real connections: a real olvod
// takes so many followers from one address and so many in all, refuses the
// next with 503 and takes one again when a place is free; and the event
// stream on a server of its own, its stations' states made large and
// frequent, lets go of a follower that stops reading while the one that
// reads goes on getting every state.
#include "service/event_stream.h"
#include "service/station_host.h"
#include "tests/service/olvod_process.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client of GET /events from the given loopback address: its socket and
// what it has been sent so far.
struct Follower {
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    QByteArray received;

    Follower(const char* source, quint16 port, int receiveBuffer = 0) {
        socket->bind(QHostAddress(QString::fromLatin1(source)));
        if (receiveBuffer > 0) {
            // Takes no more than this from the connection until asked: a client that stops reading.
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receiveBuffer);
            socket->setReadBufferSize(receiveBuffer);
        }
        socket->connectToHost(QHostAddress::LocalHost, port);
        if (socket->waitForConnected(5000)) socket->write("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        socket->flush();
    }
    // Reads what came within the time; false when the connection ended.
    bool read(std::chrono::milliseconds limit) {
        if (socket->bytesAvailable() == 0) socket->waitForReadyRead(static_cast<int>(limit.count()));
        received += socket->readAll();
        return socket->state() == QAbstractSocket::ConnectedState;
    }
    // The answer's status code once its head came (0: none in time).
    int code(std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (!received.contains("\r\n\r\n") && Clock::now() < end && read(100ms)) {
        }
        return received.startsWith("HTTP/1.1 ") ? received.mid(9, 3).toInt() : 0;
    }
};

TEST(EventStreamTest, FollowersAreCappedFromOneAddressAndInAllAndAFreedPlaceIsTakenAgain) {
    TempDir dir;
    makeStation(dir / "a", "Rádió", "egy", "Nincs ilyen kártya", "");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QString::fromStdString((dir / "a").string())});
    ASSERT_TRUE(waitFor([&] { return httpGet(port, "/status").code == 200; }, 20s)) << olvod.output();

    std::vector<std::unique_ptr<Follower>> followers;
    const auto follow = [&](const std::string& source) {
        followers.push_back(std::make_unique<Follower>(source.c_str(), port));
        return followers.back()->code();
    };
    // Four from one address; the fifth from it is refused, with when to try again.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(follow("127.0.3.1"), 200) << i;
    EXPECT_TRUE(followers[0]->received.contains("event: state")) << "each station's state first";
    ASSERT_EQ(follow("127.0.3.1"), 503);
    EXPECT_TRUE(followers.back()->received.contains("Retry-After: 10")) << followers.back()->received.toStdString();
    followers.pop_back();
    // Thirty-two in all, from other addresses; the next from a new one is refused.
    for (int i = 4; i < 32; ++i) ASSERT_EQ(follow("127.0.3." + std::to_string(2 + i / 4)), 200) << i;
    EXPECT_EQ(follow("127.0.3.100"), 503);
    followers.pop_back();
    // A follower that goes frees its place (once olvod has seen it go).
    followers[5]->socket->close();
    int code = 0;
    for (const auto end = Clock::now() + 5s; code != 200 && Clock::now() < end;) {
        code = follow("127.0.3.100");
        if (code != 200) followers.pop_back();
    }
    EXPECT_EQ(code, 200);
    // The others followed on all along.
    for (std::size_t i = 0; i < followers.size(); ++i) {
        if (i != 5) {
            EXPECT_TRUE(followers[i]->read(10ms)) << i;
        }
    }
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
}

// The event stream and an HTTP server for it on a thread of their own, as in
// olvod; one station (never started) whose every state is `stateBytes` long,
// told changed every 10 ms.
class EventServer {
public:
    explicit EventServer(qsizetype stateBytes) : padding_(stateBytes, QLatin1Char('x')) {
        coreApplication();
        context_.moveToThread(&thread_);
        thread_.start();
        onThread([this] {
            host_ = std::make_unique<service::StationHost>(folder_ / "nincs");
            events_ = std::make_unique<service::EventStream>(
                std::vector<const service::StationHost*>{host_.get()}, [this](const service::StationHost&) {
                    return QJsonObject{{QStringLiteral("station"), QStringLiteral("egy")}, {QStringLiteral("n"), ++states_},
                                       {QStringLiteral("padding"), padding_}};
                });
            http_ = std::make_unique<QHttpServer>();
            http_->route(QStringLiteral("/events"), QHttpServerRequest::Method::Get,
                         [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                             events_->follow(request, std::move(responder));
                         });
            auto* tcp = new QTcpServer(http_.get());
            tcp->listen(QHostAddress::LocalHost, 0);
            http_->bind(tcp);
            port_ = tcp->serverPort();
            ticker_ = std::make_unique<QTimer>();
            QObject::connect(ticker_.get(), &QTimer::timeout, host_.get(), [this] { emit host_->statusChanged(); });
            ticker_->start(10);
        });
    }
    ~EventServer() {
        onThread([this] {
            ticker_.reset();
            events_.reset();
            http_.reset();
            host_.reset();
        });
        thread_.quit();
        thread_.wait();
    }
    quint16 port() const { return port_; }
    int followers() {
        int count = 0;
        onThread([&] { count = events_->followers(); });
        return count;
    }

private:
    void onThread(const std::function<void()>& work) { QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection); }

    TempDir folder_;
    const QString padding_;
    QThread thread_;
    QObject context_;
    std::unique_ptr<service::StationHost> host_;
    std::unique_ptr<service::EventStream> events_;
    std::unique_ptr<QHttpServer> http_;
    std::unique_ptr<QTimer> ticker_;
    quint16 port_ = 0;
    int states_ = 0;
};

// States of 200 kB ten times a second: a follower that takes nothing has the
// limit of unsent bytes (256 kB) piled up within seconds, past what the
// connection itself holds.
TEST(EventStreamTest, AFollowerThatStopsReadingIsDroppedAndTheOneThatReadsGoesOn) {
    EventServer server(200 * 1024);
    Follower reader("127.0.4.1", server.port());
    Follower stopped("127.0.4.2", server.port(), 4096);
    ASSERT_EQ(reader.code(), 200);
    ASSERT_TRUE(waitFor([&] { return server.followers() == 2; }, 5s));

    const auto statesOf = [](const QByteArray& bytes) { return bytes.count("event: state"); };
    const auto until = Clock::now() + 20s;
    while (server.followers() == 2 && Clock::now() < until) ASSERT_TRUE(reader.read(50ms)) << "the reader keeps its stream";
    ASSERT_EQ(server.followers(), 1) << "the follower that stopped reading is let go of";
    const auto before = statesOf(reader.received);
    const auto goOn = Clock::now() + 1500ms;
    while (Clock::now() < goOn) ASSERT_TRUE(reader.read(50ms));
    EXPECT_GE(statesOf(reader.received) - before, 10) << "the reader gets the states on";
    // The one let go of finds its stream ended after what had reached it.
    stopped.socket->setReadBufferSize(0);
    const auto end = Clock::now() + 10s;
    while (stopped.read(200ms) && Clock::now() < end) {
    }
    EXPECT_NE(stopped.socket->state(), QAbstractSocket::ConnectedState);
    EXPECT_GT(stopped.received.size(), 100'000) << "it was sent states until it stopped taking them";
}

}  // namespace
}  // namespace olvo::test
