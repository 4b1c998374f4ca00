// olvod's HTTP door as a hostile client meets it: a real olvod over raw
// sockets on 127.0.0.1 (clients from other loopback addresses count as other
// peers). Floods of idle connections and huge headers while a station records,
// heads refused without being buffered, HEAD and other methods, connections
// closed when asked, a request pipelined behind a clip, the clip pool, the
// token's forms, and a standard error that is closed under olvod.

#include "service/clip_stream.h"
#include "service/status_server.h"
#include "tests/platform/audio_test_device.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/process.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/olvod_process.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A client's socket, closed when it goes.
class Client {
public:
    Client() = default;
    // Connected from `source` (any 127.x.y.z) to olvod; blocking unless told.
    Client(const char* source, quint16 port, bool blocking = true) {
        // SOCK_CLOEXEC keeps these sockets out of the programs the tests start, where an inherited
        // copy would hold a connection open after this object closed its own.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        const int done = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // A non-blocking connect usually returns before the handshake is done, with EINPROGRESS.
        // That counts as connected here, so for such a client the flag means the attempt was under
        // way, not that the server accepted it.
        connected_ = done == 0 || (!blocking && errno == EINPROGRESS);
    }
    // The source is left with -1, so its destructor closes nothing. Without that, a vector moving
    // its clients while it grows would close the descriptors the new elements have just taken
    // over.
    Client(Client&& other) noexcept : fd_(std::exchange(other.fd_, -1)), connected_(other.connected_) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool connected() const { return connected_; }

    // Loops because one send may take just part of the bytes. False means the peer is gone or, on
    // a socket with SO_SNDTIMEO set, that the time ran out; part of the bytes may have left by
    // then.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            // With MSG_NOSIGNAL a connection the server has closed gives an error here instead of
            // a SIGPIPE that would end the whole test program.
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Up to `size` bytes; empty at the end of the stream or when the time is up.
    std::string receive(std::size_t size, std::chrono::milliseconds limit, bool* ended = nullptr) {
        pollfd wanted{fd_, POLLIN, 0};
        // A timeout returns empty with `ended` untouched; an end of stream or a reset returns
        // empty with `ended` set. Callers need the flag to tell the two apart.
        if (::poll(&wanted, 1, static_cast<int>(limit.count())) <= 0) return {};
        std::string got(size, '\0');
        const ssize_t n = ::recv(fd_, got.data(), size, 0);
        if (n <= 0 && ended) *ended = true;
        got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return got;
    }
    // The peer closed the connection (an end or a reset) within the time.
    bool closedWithin(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            bool ended = false;
            // Bytes still arriving are read and dropped, because the end of the stream shows up
            // behind them. A quiet connection uses up the remaining time in this one call.
            receive(65536, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()), &ended);
            if (ended) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// One HTTP answer. The head keeps the line break of its last line, which the header search relies
// on. A head may be filled in while the code is still 0, when the body did not arrive in full.
struct Answer {
    int code = 0;  // 0: no whole answer in time
    std::string head;
    std::string body;
    std::string header(const std::string& name) const {
        // The search runs on a lower-case copy, whose positions match those in the original, so
        // the name is found in any case and the value comes back as it was sent. A missing header
        // and an empty one both give an empty string.
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        // The leading line break ties the match to the start of a line, so neither the status line
        // nor a value containing the name can match.
        std::string wanted = "\r\n" + name + ":";
        std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
        const auto at = lower.find(wanted);
        if (at == std::string::npos) return {};
        const auto from = head.find_first_not_of(' ', at + wanted.size());
        return head.substr(from, head.find("\r\n", from) - from);
    }
    // Unlike header(), this compares the name in its exact case, and it tells a header that is
    // there but empty from one that is not. The colon keeps a longer name with the same beginning
    // from matching.
    bool has(const std::string& name) const { return head.find("\r\n" + name + ":") != std::string::npos; }
};

// One answer read from the connection: the head, then as much body as its
// Content-Length says (none for HEAD), within the time.
Answer readAnswer(Client& client, std::string& pending, std::chrono::milliseconds limit, bool headOnly = false) {
    // One deadline covers head and body together, so an answer that trickles in cannot stretch the
    // limit with each piece. Whatever was received beyond this answer stays in `pending`, and the
    // caller must pass the same string again to read the next answer on that connection.
    const auto end = Clock::now() + limit;
    const auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()); };
    Answer answer;
    std::size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        if (left().count() <= 0) return answer;
        bool ended = false;
        pending += client.receive(65536, left(), &ended);
        if (ended) return answer;
    }
    // Two of the four bytes found are kept, so the last header line still ends in a line break;
    // the erase below removes all four.
    answer.head = pending.substr(0, headEnd + 2);
    pending.erase(0, headEnd + 4);
    // The leading zero makes a missing Content-Length read as 0 instead of throwing, and leaves a
    // real one as it is: "0" + "512" is 512. With headOnly, a body that does follow is not waited
    // for, and what has arrived of it stays in `pending`.
    const std::size_t length = headOnly ? 0 : std::stoul("0" + answer.header("Content-Length"));
    while (pending.size() < length) {
        if (left().count() <= 0) return answer;
        bool ended = false;
        pending += client.receive(1 << 20, left(), &ended);
        if (ended) return answer;
    }
    answer.body = pending.substr(0, length);
    pending.erase(0, length);
    // The code is set last, so 0 marks every early return above. "HTTP/1.1 " is nine characters
    // long, which puts the three digits at offset 9.
    answer.code = std::atoi(answer.head.c_str() + 9);
    return answer;
}

// One request on a connection of its own, closed on return whether or not the server would have
// kept it. A HEAD request is recognised by its first letters, since its Content-Length announces a
// body that is not sent.
Answer ask(quint16 port, const std::string& request, std::chrono::milliseconds limit = 5s, const char* source = "127.0.0.1") {
    Client client(source, port);
    std::string pending;
    if (!client.send(request)) return {};
    return readAnswer(client, pending, limit, request.starts_with("HEAD"));
}

// `extra` is whole header lines, each with its own line break; the last line break here is the
// empty line that ends the head. Whatever a caller appends to the result is therefore a body or
// the next request.
std::string get(const std::string& path, const std::string& extra = {}) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

// Takes the number from the VmRSS line of the process's status in /proc, which is in kB. The 6
// skips "VmRSS:" and atol skips the blanks after it. A process that is gone gives -1, so callers
// check the first reading before they compare with it.
long residentKilobytes(qint64 pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

// Counts the entries of the process's fd folder in /proc. Errors go into `ec` instead of being
// thrown, because descriptors come and go during the walk; a folder that cannot be opened gives 0.
int openDescriptors(qint64 pid) {
    std::error_code ec;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++count;
    return count;
}

// Descriptors enough for thousands of clients in this process.
void raiseOwnOpenFileLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A process may raise its soft limit up to its hard limit without privileges, so this works
    // for an ordinary user and reaches as far as the hard limit allows.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// A folder that cannot be read gives an empty list, not an exception, so the caller's check on the
// number of files reports it.
std::vector<std::filesystem::path> recordingsIn(const std::filesystem::path& media) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(media, ec))
        if (entry.path().extension() == ".wmv") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A station that cannot record (no such card): enough for what is only HTTP.
class HttpDoorTest : public ::testing::Test {
protected:
    void SetUp() override {
        makeStation(dir / "a", "Rádió", "egy", "Nincs ilyen kártya", "");
        port = freePort();
        olvod = std::make_unique<Olvod>(QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), text(dir / "a")});
        // The tests may send requests at once because the status has already answered here. The
        // output of olvod goes into the message, since a failed start is explained there.
        ASSERT_TRUE(waitFor([&] { return ask(port, get("/status"), 1s).code == 200; }, 20s)) << olvod->output();
    }
    // Members are destroyed in reverse order, so the olvod object goes before the folder its
    // station lives in is removed.
    TempDir dir;
    quint16 port = 0;
    std::unique_ptr<Olvod> olvod;
};

// --- the goal: a flood while a station records -----------------------------

TEST(HttpFloodTest, IdleConnectionsAndHugeHeadersLeaveTheRecordingWhole) {
    ASSERT_TRUE(soundServerRuns());
    raiseOwnOpenFileLimit();
    TempDir dir;
    NullSink sink("olvod_flood", "Olvod_Flood");
    SignalPlayer tone(Signal::tone(24, 16384, 16384, 441), sink.name());
    makeStation(dir / "a", "Rádió Egy", "egy", sink.card(), "continuous = on\ncontinuous_period = 10\n");
    const quint16 port = freePort();
    Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), text(dir / "a")});
    ASSERT_TRUE(waitFor([&] { return ask(port, get("/health"), 1s).code == 200; }, 20s)) << olvod.output();
    // Taken once olvod answers; the length of the recordings is compared with the time from here,
    // so what was recorded earlier can only add to them.
    const auto recordingSince = Clock::now();
    std::this_thread::sleep_for(1s);
    // The baseline for the memory check at the end, read after a second of normal running so that
    // the start itself is not counted as growth.
    const long startKb = residentKilobytes(olvod.pid());
    ASSERT_GT(startKb, 0);

    // Ten clients, each from an address of its own, sending a head of 20 MB.
    std::atomic<bool> stop{false};
    std::atomic<int> refusedHeads{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 10; ++i)
        senders.emplace_back([&, i] {
            const std::string source = "127.0.2." + std::to_string(i + 1);
            Client client(source.c_str(), port);
            // Olvod may stop reading a refused head, and a blocking send would then wait on a full
            // buffer. After two seconds without progress send() gives up and the thread goes on to
            // read the answer.
            timeval patience{2, 0};
            ::setsockopt(client.fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
            std::string piece(64 * 1024, 'a');
            client.send("GET /status HTTP/1.1\r\nX-Fill: ");
            // 320 pieces of 65,536 bytes make 20,971,520 bytes. A failed send is the expected way
            // out, since the refusal may come long before the last piece.
            for (int sent = 0; sent < 320 && !stop; ++sent)  // 20 MB
                if (!client.send(piece)) break;
            std::string pending;
            if (readAnswer(client, pending, 3s).code == 431) ++refusedHeads;
        });
    // Two thousand connections that send nothing, from fifty addresses.
    std::vector<Client> idle;
    // Room for all of them at once, so the vector does not move clients while the flood is being
    // built up.
    idle.reserve(2000);
    for (int i = 0; i < 2000; ++i) {
        // 2000 connections over 50 addresses are 40 from each, so the flood tests the total as
        // well as the share of one peer.
        const std::string source = "127.0.1." + std::to_string(1 + i % 50);
        idle.emplace_back(source.c_str(), port, false);
    }
    EXPECT_GE(std::count_if(idle.begin(), idle.end(), [](const Client& c) { return c.connected(); }), 1900);

    // The status answers at once throughout, and past a file switch.
    int asked = 0;
    // 13 seconds are longer than the period of 10 set for the station, so a file switch falls
    // within the flood.
    const auto holdUntil = Clock::now() + 13s;
    while (Clock::now() < holdUntil) {
        const auto before = Clock::now();
        // Asked from an address that neither the senders nor the idle connections use, so their
        // share of connections is not counted against it.
        const Answer status = ask(port, get("/status"), 1s, "127.0.0.2");
        EXPECT_EQ(status.code, 200) << "asked at " << asked;
        EXPECT_LT(Clock::now() - before, 1s);
        ++asked;
        std::this_thread::sleep_for(500ms);
    }
    // Read while the idle clients are still held: a process that had accepted all 2000 would show
    // more than twice this number.
    EXPECT_LT(openDescriptors(olvod.pid()), 1000) << "connections capped well below the open-file limit";
    // Set before the joins, so a sender still busy stops at its next piece. Each then waits up to
    // three seconds for its 431, and the count is complete once all have been joined.
    stop = true;
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(refusedHeads, 10) << "every huge head refused with 431";
    idle.clear();

    // Memory given back once the clients are gone.
    EXPECT_TRUE(waitFor([&] { return residentKilobytes(olvod.pid()) - startKb < 20 * 1024; }, 5s))
        << "from " << startKb << " kB to " << residentKilobytes(olvod.pid()) << " kB";
    const Answer status = ask(port, get("/status"), 1s);
    ASSERT_EQ(status.code, 200);
    // The status is one JSON object with a member for each station, under its short name; "egy" is
    // the name this station was made with.
    const QJsonObject station = QJsonDocument::fromJson(QByteArray::fromStdString(status.body)).object().value("egy").toObject();
    EXPECT_TRUE(station.value("recording").toBool());
    EXPECT_TRUE(station.value("alarms").toArray().isEmpty()) << status.body;
    EXPECT_TRUE(station.value("last_error").isNull()) << status.body;

    // Measured before olvod is told to end, so the time it takes to shut down does not count as
    // time that should have been recorded.
    const double recordedFor = std::chrono::duration<double>(Clock::now() - recordingSince).count();
    EXPECT_EQ(olvod.terminate(), 0) << olvod.output();
    const std::string output = olvod.output();
    EXPECT_EQ(output.find("Too many open files"), std::string::npos) << output;
    EXPECT_EQ(output.find("Kódolási hiba"), std::string::npos) << output;
    // Every file whole, and together as long as the time recorded.
    const auto files = recordingsIn(dir / "a" / "Media");
    ASSERT_GE(files.size(), 2u) << "a file switch under the flood";
    double seconds = 0;
    // Decoded after olvod has ended, so the last file is finished as well. An empty error means
    // the file decoded; the lengths add up to the time covered across the switches.
    for (const auto& file : files) {
        const DecodedRecording decoded = decodeRecording(file);
        EXPECT_EQ(decoded.error, "") << file;
        seconds += decoded.audioSeconds();
    }
    EXPECT_GT(seconds, recordedFor - 2.0) << "nothing lost between the files";
}

// --- time-outs and closing ------------------------------------------------

TEST_F(HttpDoorTest, ConnectionCloseAndHttp10CloseTheSocketAfterTheAnswer) {
    struct Case {
        const char* name;
        std::string request;
        bool closes;
    };
    for (const Case& c : {Case{"HTTP/1.0", "GET /status HTTP/1.0\r\n\r\n", true},
                          Case{"HTTP/1.0 keep-alive", "GET /status HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
                          Case{"Connection: close", get("/status", "Connection: close\r\n"), true},
                          Case{"Connection: Keep-Alive, Close", get("/status", "Connection: Keep-Alive, Close\r\n"), true},
                          Case{"HTTP/1.1", get("/status"), false}}) {
        SCOPED_TRACE(c.name);
        Client client("127.0.0.1", port);
        std::string pending;
        ASSERT_TRUE(client.send(c.request));
        const Answer answer = readAnswer(client, pending, 3s);
        EXPECT_EQ(answer.code, 200);
        // Compared as two truth values, so the case that is kept open must also not announce a
        // close.
        EXPECT_EQ(answer.header("Connection") == "close", c.closes) << answer.head;
        // For the kept connection this waits out the whole second, because its proof is that no
        // end arrives. For the others it returns as soon as the end is seen.
        EXPECT_EQ(client.closedWithin(1s), c.closes);
        if (!c.closes) {
            // Kept: a second request on it is answered.
            ASSERT_TRUE(client.send(get("/health")));
            // Any whole answer shows that the connection still works; which code the health of a
            // station without a card gives is not the question here.
            EXPECT_NE(readAnswer(client, pending, 3s).code, 0);
        }
    }
}

TEST_F(HttpDoorTest, SilentAndSlowClientsAreClosedAfterTheirTime) {
    Client silent("127.0.0.1", port);
    const auto start = Clock::now();
    EXPECT_TRUE(silent.closedWithin(8s)) << "an idle connection is closed after a few seconds";
    // The lower bound matters as much as the upper one: a server that dropped new connections at
    // once would pass the first check.
    EXPECT_GT(Clock::now() - start, 3s);

    // A header line every half second never finishes its head: closed at the head's time.
    Client slow("127.0.0.1", port);
    ASSERT_TRUE(slow.send("GET /status HTTP/1.1\r\n"));
    const auto slowStart = Clock::now();
    bool closed = false;
    // closedWithin() also sets the pace, as it waits half a second whenever the connection is
    // still open. In 15 seconds that makes about 30 lines of 11 bytes, far too few to meet a size
    // limit, so a close here comes from the time.
    while (!closed && Clock::now() - slowStart < 15s) {
        slow.send("X-Slow: 1\r\n");
        closed = slow.closedWithin(500ms);
    }
    EXPECT_TRUE(closed);
    // Together the bounds show that the lines do not restart the clock: with a time counted from
    // the last line received, this client would still be connected after 15 seconds.
    EXPECT_GT(Clock::now() - slowStart, 8s);
    EXPECT_LT(Clock::now() - slowStart, 13s);
}

// --- heads refused, methods ------------------------------------------------

TEST_F(HttpDoorTest, HeadsBeyondTheLimitsAndOtherMethodsAreRefused) {
    struct Case {
        const char* name;
        std::string request;
        int code;
        const char* allow;
    };
    // The two "never ended" heads have no empty line, so their refusal has to come before the head
    // is complete. The body of the GET case is five bytes that look like a new request; the
    // connection must end after the 400, so they are not taken for one.
    const std::vector<Case> cases{
        {"long URL", get("/status?x=" + std::string(9000, 'a')), 414, ""},
        {"long URL never ended", "GET /" + std::string(200'000, 'a'), 414, ""},
        {"big header", get("/status", "X-Big: " + std::string(20'000, 'a') + "\r\n"), 431, ""},
        {"many headers", get("/status", [] { std::string h; for (int i = 0; i < 2000; ++i) h += "X-N: 123456789\r\n"; return h; }()), 431, ""},
        {"head never ended", "GET /status HTTP/1.1\r\nX-Big: " + std::string(4'000'000, 'a'), 431, ""},
        {"POST", "POST /status HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 405, "GET, HEAD"},
        {"DELETE", "DELETE /clip HTTP/1.1\r\n\r\n", 405, "GET, HEAD"},
        {"OPTIONS", "OPTIONS * HTTP/1.1\r\n\r\n", 405, "GET, HEAD"},
        {"GET with a body", get("/status", "Content-Length: 5\r\n") + "GET /", 400, ""},
        {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", 405, "GET, HEAD"},
        {"control character", get("/status", "X-Bad: a\x01z\r\n"), 400, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client("127.0.0.1", port);
        std::string pending;
        // The result is not checked: olvod may answer and close before it has taken a request of
        // megabytes, and the send then fails although the refusal is correct.
        client.send(c.request);
        const Answer answer = readAnswer(client, pending, 3s);
        EXPECT_EQ(answer.code, c.code) << answer.head;
        // header() gives an empty string for a header that is not there, so the cases with an
        // empty `allow` demand that none is sent with a value.
        EXPECT_EQ(answer.header("Allow"), c.allow);
        EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
        EXPECT_TRUE(client.closedWithin(3s));
    }
    EXPECT_EQ(ask(port, get("/status")).code, 200) << "still serving";
    EXPECT_LT(residentKilobytes(olvod->pid()), 200 * 1024);
}

TEST_F(HttpDoorTest, HeadIsAnsweredAsGetWithoutTheBodyAndEveryAnswerCarriesTheSecurityHeaders) {
    for (const char* path : {"/status", "/health", "/", "/day?station=egy", "/nowhere", "/archive?station=nincs"}) {
        SCOPED_TRACE(path);
        const Answer got = ask(port, get(path));
        ASSERT_NE(got.code, 0);
        Client client("127.0.0.1", port);
        std::string pending;
        client.send(std::string("HEAD ") + path + " HTTP/1.1\r\n\r\n");
        // Read as a head alone: the Content-Length is the one GET would have, and waiting for that
        // many bytes would run into the time limit.
        const Answer head = readAnswer(client, pending, 3s, true);
        EXPECT_EQ(head.code, got.code);
        EXPECT_EQ(head.header("Content-Length"), got.header("Content-Length"));
        EXPECT_EQ(head.header("Content-Type"), got.header("Content-Type"));
        // Nothing follows the head: the next answer on the connection is the next request's.
        client.send(get("/health"));
        const Answer next = readAnswer(client, pending, 3s);
        // Had a body followed the HEAD answer, its bytes would stand first in `pending` and this
        // head would start with them instead of a status line.
        EXPECT_TRUE(next.head.starts_with("HTTP/1.1 ")) << next.head.substr(0, 40);
        for (const Answer& answer : {got, head}) {
            EXPECT_EQ(answer.header("Cache-Control"), "no-store");
            EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
            EXPECT_NE(answer.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
        }
    }
}

TEST_F(HttpDoorTest, ARequestPipelinedBehindAClipIsAnsweredAfterItsBody) {
    // A minute of silence (nothing was recorded), then the status, in one write.
    const std::string clip = get("/clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:01:00&format=wav");
    Client client("127.0.0.1", port);
    // Four requests in one write: the WAV clip, the status, a HEAD and an MP3 clip. The answers
    // must come back in that order, and one `pending` carries the bytes from each to the next.
    ASSERT_TRUE(client.send(clip + get("/status") + "HEAD /health HTTP/1.1\r\n\r\n" + get("/clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:00:01&format=mp3")));
    std::string pending;
    const Answer wav = readAnswer(client, pending, 10s);
    ASSERT_EQ(wav.code, 200) << wav.head;
    // A header of 44 bytes, then 60 seconds of 44,100 frames with 4 bytes each: 10,584,044 bytes
    // in all. An exact size shows that the silence is neither cut short nor padded.
    EXPECT_EQ(wav.body.size(), 44u + 60u * 44100u * 4u);
    EXPECT_EQ(wav.body.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.body.find("HTTP/1.1"), std::string::npos) << "nothing inside the clip's body";
    const Answer status = readAnswer(client, pending, 3s);
    EXPECT_EQ(status.code, 200);
    EXPECT_TRUE(QJsonDocument::fromJson(QByteArray::fromStdString(status.body)).object().contains("egy")) << status.body;
    EXPECT_NE(readAnswer(client, pending, 3s, true).code, 0);
    // A chunked clip behind them, whole to its last chunk.
    const Answer mp3Head = readAnswer(client, pending, 3s, true);
    // The MP3 answer was read as a head alone because a chunked body has no Content-Length; its
    // chunks stay in `pending` and are collected below.
    EXPECT_EQ(mp3Head.code, 200);
    EXPECT_EQ(mp3Head.header("Transfer-Encoding"), "chunked");
    const auto end = Clock::now() + 10s;
    while (pending.find("\r\n0\r\n\r\n") == std::string::npos && Clock::now() < end) pending += client.receive(65536, 1s);
    // A chunk of length 0 ends a chunked body. The line break in front of it belongs to the chunk
    // before, so the digit of a longer size such as 10 does not match.
    EXPECT_NE(pending.find("\r\n0\r\n\r\n"), std::string::npos);
}

TEST_F(HttpDoorTest, BeyondThePoolOfClipMakersTheAnswerIs503WithRetryAfter) {
    // Hour-long clips whose clients read nothing: each holds a maker.
    const std::string clip = get("/clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T11:00:00&format=wav");
    // Keeps every connection open. If a client were closed at the end of its round, its maker
    // would be free again and the pool would not fill up.
    std::vector<Client> holding;
    Answer refused;
    int served = 0;
    // Stops at the first 503. The 32 keeps the test finite if none comes, and the check on the
    // code below then fails.
    for (int i = 0; i < 32 && refused.code == 0; ++i) {
        holding.emplace_back("127.0.0.1", port);
        ASSERT_TRUE(holding.back().send(clip));
        std::string pending;
        // The body is left unread on purpose. An hour of this WAV is 635,040,000 bytes, far more
        // than the socket buffers take, so the maker cannot finish and stays occupied.
        const Answer answer = readAnswer(holding.back(), pending, 5s, true);
        if (answer.code == 503) refused = answer;
        else if (answer.code == 200) ++served;
        else FAIL() << answer.head;
        std::this_thread::sleep_for(100ms);  // its maker is at work
    }
    EXPECT_EQ(refused.code, 503);
    EXPECT_EQ(refused.header("Retry-After"), std::to_string(service::ClipStream::kRetryAfterSeconds));
    EXPECT_GE(served, 2);
    // hardware_concurrency() may return 0 when the number is not known; the 2 covers that case as
    // well as machines with a single core.
    EXPECT_LE(served, std::max(2, static_cast<int>(std::thread::hardware_concurrency())));
    // Its clients gone, the makers are free again.
    holding.clear();
    EXPECT_TRUE(waitFor([&] { return ask(port, "HEAD /clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:00:10 HTTP/1.1\r\n\r\n").code == 200 &&
                                     ask(port, get("/clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:00:10")).code == 200; }, 5s));
}

// Clips being made when the service is told to end: it ends as it should,
// not by a maker still freeing its encoder while the program unloads the codecs.
TEST_F(HttpDoorTest, ClipsBeingMadeWhenTheServiceEndsLetItEndNormally) {
    const std::string clip = get("/clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T11:00:00&format=opus");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) {
            // The olvod of the round before has already ended by terminate(), so each further
            // round starts a new one on the same station folder, on a port of its own.
            port = freePort();
            olvod = std::make_unique<Olvod>(QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), text(dir / "a")});
            ASSERT_TRUE(waitFor([&] { return ask(port, get("/status"), 1s).code == 200; }, 20s)) << olvod->output();
        }
        // Clients that read nothing: their makers encode until their queues are full.
        std::vector<Client> holding;
        // As many clips as there are makers, so none is refused and every maker has work when the
        // end comes.
        for (int i = 0; i < service::ClipStream::poolSize(); ++i) {
            holding.emplace_back("127.0.0.1", port);
            ASSERT_TRUE(holding.back().send(clip));
        }
        // 150, 250, 350 and 450 ms in the four rounds, so that the end meets the makers at
        // different stages of their work. The clients are still connected at that moment, so it is
        // not their leaving that stops the makers.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + 100 * round));
        EXPECT_EQ(olvod->terminate(), 0);
    }
}

TEST_F(HttpDoorTest, DatesOutsideTheArchiveYearsAreRefused) {
    for (const char* path : {"/clip?station=egy&from=9000-01-01T00:00:00&to=9000-01-01T00:00:10",
                             "/clip?station=egy&from=1969-12-31T23:59:50&to=1970-01-01T00:00:10",
                             "/archive?station=egy&date=9999-12-31", "/archive?station=egy&date=0001-01-01",
                             "/day?station=egy&date=8700-01-01"}) {
        SCOPED_TRACE(path);
        // The second path has just its start out of range, by ten seconds, and is refused as well:
        // one date outside is enough.
        EXPECT_EQ(ask(port, get(path)).code, 400);
    }
    // The same request with an ordinary date, so that the refusals above are known to come from
    // the year and not from the path.
    EXPECT_EQ(ask(port, get("/archive?station=egy&date=2026-01-01")).code, 200);
}

TEST_F(HttpDoorTest, AClipWithManyGapsGivesTheirCountButNoHeaderOfManyKilobytes) {
    // A second recorded every three seconds: a gap of two seconds after each.
    const auto media = dir / "a" / "Media";
    const QDateTime start(QDate(2026, 1, 1), QTime(10, 0));
    const auto first = makeArchiveRecording(media, "egy", start, 1.0);
    // The copies differ in nothing but the name, which gives each its start. The last, for k =
    // 149, begins 447 seconds after the first, at 10:07:27.
    for (int k = 1; k < 150; ++k)
        std::filesystem::copy_file(first, media / ("egy-" + start.addSecs(3 * k).toString("yyyyMMdd-HHmmss").toStdString() + "-000001-R64.wmv"));
    const Answer many = ask(port, "HEAD /clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:07:30 HTTP/1.1\r\n\r\n");
    ASSERT_EQ(many.code, 200) << many.head;
    // The last recording ends at 10:07:28 and the clip at 10:07:30, so the silence after it counts
    // too: 150 recordings, 150 gaps.
    EXPECT_EQ(many.header("X-Olvo-Gap-Count"), "150");
    EXPECT_FALSE(many.has("X-Olvo-Gaps")) << many.head.size() << " bytes of head";
    const Answer few = ask(port, "HEAD /clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:00:09 HTTP/1.1\r\n\r\n");
    ASSERT_EQ(few.code, 200) << few.head;
    // Nine seconds hold the recordings at 0, 3 and 6 seconds, and so the gaps from 1 to 3, 4 to 6
    // and 7 to 9.
    EXPECT_EQ(few.header("X-Olvo-Gap-Count"), "3");
    const std::string listed = few.header("X-Olvo-Gaps");
    // Each listed gap has one slash in it, so counting the slashes counts the gaps without
    // depending on how the times are written.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '/'), 3) << few.head;
}

// --- the token --------------------------------------------------------------

TEST(CarriesTokenTest, TheSchemeInAnyCaseAndOnlyStrictBase64) {
    const QByteArray token = "titok-1234567890abcdef";
    const QByteArray basic = "user:" + token;
    struct Case {
        QByteArray authorization;
        bool carries;
    };
    // The Basic scheme accepts any user, even an empty one, but the colon has to be there. The
    // Bearer case with one more character shows that the whole token is compared, not its
    // beginning.
    for (const Case& c : {Case{"Bearer " + token, true}, Case{"bearer " + token, true}, Case{"BEARER " + token, true},
                          Case{"Basic " + basic.toBase64(), true}, Case{"basic " + basic.toBase64(), true},
                          Case{"Basic " + QByteArray(":" + token).toBase64(), true},
                          Case{"Bearer " + token + "x", false}, Case{"Bearer", false}, Case{token, false},
                          Case{"Basic " + basic.toBase64() + "!!", false},                     // junk a lenient decoder skips
                          Case{"Basic " + basic.toBase64().insert(4, "*"), false},
                          Case{"Basic " + token.toBase64(), false},                            // no user part
                          Case{"Token " + token, false}, Case{"", false}}) {
        SCOPED_TRACE(c.authorization.toStdString());
        EXPECT_EQ(service::carriesToken(c.authorization, token), c.carries);
    }
}

TEST(TokenWarningTest, AShortTokenOrOneOthersCanReadIsWarnedAbout) {
    TempDir dir;
    makeStation(dir / "a", "Rádió", "egy", "Nincs ilyen kártya", "");
    struct Case {
        const char* token;
        // Set with chmod after the file is written, so the mode is exact whatever the umask of the
        // test is.
        mode_t mode;
        bool readableWarned;
        bool shortWarned;
    };
    // The first case should bring both warnings and the second neither. With nine characters
    // against twenty, the test does not pin down where exactly a token stops being short.
    for (const Case& c : {Case{"titok-123", 0644, true, true}, Case{"0123456789abcdef0123", 0600, false, false}}) {
        SCOPED_TRACE(c.token);
        writeFileBytes(dir / "olvod.conf", std::string("station = a\nhttp_token = ") + c.token + "\n");
        ::chmod((dir / "olvod.conf").c_str(), c.mode);
        const quint16 port = freePort();
        Olvod olvod({QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--config"), text(dir / "olvod.conf")});
        // Waits for olvod's line about its HTTP address; the warnings are looked for in the output
        // that has arrived by then.
        ASSERT_TRUE(waitFor([&] { return olvod.output().find("status on http") != std::string::npos; }, 20s)) << olvod.output();
        const std::string output = olvod.output();
        EXPECT_EQ(output.find("más felhasználók is olvashatják") != std::string::npos, c.readableWarned) << output;
        EXPECT_EQ(output.find("A HTTP token rövid") != std::string::npos, c.shortWarned) << output;
        EXPECT_EQ(output.find(c.token), std::string::npos) << "the token is never printed";
        EXPECT_EQ(olvod.terminate(), 0);
    }
}

// --- a closed standard error ----------------------------------------------

TEST(ClosedOutputTest, AStandardErrorWhoseReaderIsGoneDoesNotEndTheService) {
    TempDir dir;
    makeStation(dir / "a", "Rádió", "egy", "Nincs ilyen kártya", "");
    const quint16 port = freePort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    const std::string folder = (dir / "a").string();
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("DISPLAY=") && !std::string_view(*variable).starts_with("WAYLAND_DISPLAY="))
            environment.emplace_back(*variable);
    std::vector<char*> envp;
    // A loop of its own, after the list is complete: a growing vector moves its strings, and
    // pointers taken earlier to short ones would no longer be valid. `environment` owns the text,
    // so it must live until the exec.
    for (auto& variable : environment) envp.push_back(variable.data());
    // execve finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    // Its output and its standard error into a pipe this test reads no more.
    int output[2];
    // The flag closes both original ends in the child at its exec, while the copies made by dup2
    // do not carry it and stay open as 1 and 2. Without it olvod would hold a reading end itself,
    // and the pipe would not break.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // Address, folder and environment are prepared before this point, so the child does little
    // more than system calls between fork and exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // As systemd starts it: SIGPIPE as the system leaves it, not as this test may have set it.
        ::signal(SIGPIPE, SIG_DFL);
        // The signal mask is kept across an exec, so a signal blocked in the test would be blocked
        // in olvod too, and the SIGHUP and SIGTERM sent below might not arrive.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(output[1], 1);
        ::dup2(output[1], 2);
        // If the exec fails, the child ends with 127, which the message further down then shows as
        // its exit code.
        const char* argv[] = {"olvod", "--http", address.c_str(), folder.c_str(), nullptr};
        ::execve(OLVO_BIN_DIR "/olvod", const_cast<char**>(argv), envp.data());
        ::_exit(127);
    }
    // Closed before its first line (the sound server's library, once connected,
    // would ignore SIGPIPE on its own): every line meets the broken pipe.
    ::close(output[1]);
    ::close(output[0]);
    // Kept in a variable and checked later: a fatal assertion here would leave the test with the
    // child still running.
    const bool serving = waitFor([&] { return ask(port, get("/status"), 1s).code == 200; }, 20s);
    // Each clip and the settings read again write a line.
    for (int i = 0; i < 3; ++i) ask(port, get("/clip?station=egy&from=2026-01-01T10:00:00&to=2026-01-01T10:00:01&format=sub"));
    ::kill(pid, SIGHUP);
    std::this_thread::sleep_for(500ms);
    int status = 0;
    // WNOHANG returns 0 while the child is running. If it has ended, this call collects it and
    // fills in the status from which the message tells a signal from an exit code.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    EXPECT_TRUE(serving);
    EXPECT_EQ(ended, 0) << "olvod ended: " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)));
    // Skipped if the child was already collected, since its pid may by then belong to another
    // process that the signal would hit.
    if (ended == 0) {
        EXPECT_EQ(ask(port, get("/status")).code, 200);
        ::kill(pid, SIGTERM);
        // Waits without a limit for the end that SIGTERM asks for, which also leaves no zombie
        // behind.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace olvo::test
