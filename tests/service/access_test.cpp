// Who may ask a real olvod for what, and who fetched what: a station whose
// media folder holds yesterday's sealed recordings (10:00:00–10:00:20,
// 10:00:20–10:00:40), served by one olvod whose olvod.conf has a token of
// each role beside http_token. Every route asked with each token, the access
// log read back, the reload asked over HTTP, olvoctl taking its token from
// the config, and a config whose token lines cannot be used.

#include "platform/evidence/sealer.h"
#include "platform/text/text_file.h"
#include "tests/service/archive_fixture.h"
#include "tests/service/olvod_process.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include <sys/stat.h>

namespace olvo::test {
namespace {

using namespace std::chrono_literals;

// Checks, over real HTTP and through olvoctl, that olvod gives a token the rights of its role and
// keeps secrets out of what it writes. The AccessTest suite builds one station, seals its
// recordings, writes the config and starts olvod once; its tests then send requests through ask()
// and get() and compare the answers, log lines and command output with what each role should get.
// They share that archive and log, so a test reads the log from where it began and puts back a
// file it changes. AccessConfigTest stands apart and starts its own olvod for each config.
const std::string kBin = OLVO_BIN_DIR;

// Holds no role: configText() gives each token its role, and the tests tell the roles apart by
// name or by the constant's address. The name is what olvod shows in its log and answers, the
// secret is what a request carries.
struct Token {
    const char* name;
    const char* secret;
};
const Token kListen{"hallgato", "hallgato-0123456789abcdef"};
const Token kExport{"hatosag", "hatosag-0123456789abcdef"};
const Token kAdmin{"mernok", "mernok-0123456789abcdef"};
// The config's http_token line has a secret but no name; olvod reports this token under the name
// of the setting itself.
const Token kHttpToken{"http_token", "regi-token-0123456789abcdef"};
// A request without a token. Its name is what the access log is expected to hold in the token's
// field for such a request.
const Token kNone{"-", ""};

Fetched ask(quint16 port, const QByteArray& method, const QString& target, const Token& token = kNone,
            std::vector<std::pair<QByteArray, QByteArray>> headers = {}) {
    // With an empty secret no Authorization header is sent at all, rather than a Bearer with
    // nothing after it. The list is taken by value, so the header joins the caller's own, such as
    // Origin, without changing them.
    if (*token.secret) headers.emplace_back("Authorization", QByteArray("Bearer ") + token.secret);
    return fetch(port, method, target, headers);
}

Fetched get(quint16 port, const QString& target, const Token& token = kNone) { return ask(port, "GET", target, token); }

// What the whole suite shares, from SetUpTestSuite to TearDownTestSuite. olvod is declared after
// dir, so the Olvod object is destroyed before the folder it serves.
struct Shared {
    TempDir dir;
    // Taken once, so file names, queries and expected names keep to the same day even if the run
    // passes midnight.
    QDate day = QDate::currentDate().addDays(-1);
    quint16 port = freePort();
    std::unique_ptr<Olvod> olvod;
    // Empty when the suite is ready. Otherwise it holds why the setup failed, and SetUp() skips
    // each test with that reason.
    std::string error;

    std::filesystem::path station() const { return dir / "egy"; }
    std::filesystem::path config() const { return dir / "olvod.conf"; }
    std::filesystem::path accessLog() const { return station() / "olvo-access.log"; }
    // A time on the recordings' day as the routes take it: the ISO date, a T and the time given,
    // with no offset from UTC.
    QString at(const char* time) const { return day.toString(Qt::ISODate) + u'T' + QLatin1String(time); }
};
// Null outside the AccessTest suite; accessLinesFrom() and accessLogSize() follow it unchecked, so
// they may be called only while the suite runs.
Shared* shared = nullptr;

// The one place where the tokens get their roles: a token line is name, role, secret. A change of
// role here must be followed in the expectations of the tests, which know the roles only by
// constant.
std::string configText(const std::filesystem::path& station, quint16 port, const std::string& more = {}) {
    return "station = " + station.string() + "\nhttp = 127.0.0.1:" + std::to_string(port) + "\nhttp_token = " +
           kHttpToken.secret + "\ntoken = " + kListen.name + " listen " + kListen.secret + "\ntoken = " + kExport.name +
           " export " + kExport.secret + "\ntoken = " + kAdmin.name + " admin " + kAdmin.secret + "\n" + more;
}

// The order of the suite's setup matters: the station and its sealed recordings come first, then
// the config, then the olvod that reads them, and the first test runs only after olvod has
// answered.
class AccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        coreApplication();
        shared = new Shared;
        // On a card this machine does not have: nothing records, the archive is served.
        makeStation(shared->station(), "Rádió Egy", "egy", "Nincs ilyen kártya", "continuous = off\n");
        const std::filesystem::path media = shared->station() / "Media";
        const QDateTime ten(shared->day, QTime(10, 0));
        {
            // Sealed as the station seals its files, with its own key.
            bool made = false, loosened = false;
            std::string error;
            // The key lies in the station's own folder, where /signing-key and the verification
            // can find it. Without a key the setup returns early and shared->olvod stays null,
            // which is harmless to the tests only because they are all skipped then.
            const auto key = evidence::loadOrMakeSigningKey(shared->station() / "olvo-signing.key", made, loosened, error);
            if (!key) {
                shared->error = "no signing key: " + error;
                return;
            }
            evidence::Sealer sealer(media, "egy", *key);
            // Two recordings back to back, 10:00:00 and 10:00:20, 20 seconds each: the 2
            // recordings and 40.000 seconds that the olvoctl test expects.
            for (const QDateTime& start : {ten, ten.addSecs(20)}) {
                evidence::FinishedRecording recording;
                recording.file = makeArchiveRecording(media, "egy", start, 20);
                // Milliseconds since the epoch times 1000: the field is in microseconds.
                recording.firstSound = start.toMSecsSinceEpoch() * 1000;
                // 882000 frames, which at 44100 a second are the 20 seconds the file was made
                // with.
                recording.frames = 20 * 44100;
                recording.ending = evidence::ending::kSwitched;
                sealer.sealFinished(recording);
            }
        }
        writeFileBytes(shared->config(), configText(shared->station(), shared->port));
        ::chmod(shared->config().c_str(), 0600);
        shared->olvod = std::make_unique<Olvod>(QStringList{QStringLiteral("--config"), QString::fromStdString(shared->config().string())});
        // Polls for up to 20 seconds, since the process needs time before it listens. The listen
        // token is enough for /status, and a 200 also shows that the config's token lines were
        // accepted. On a timeout olvod's own output becomes the reason for skipping.
        if (!waitFor([] { return get(shared->port, QStringLiteral("/status"), kListen).code == 200; }, 20s))
            shared->error = "olvod did not answer: " + shared->olvod->output();
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp() keeps the test's body from running, so the bodies may use
        // shared->olvod without checking it.
        if (!shared->error.empty()) GTEST_SKIP() << shared->error;
    }
};

// The access log's lines written since `from` bytes, each split at its tabs.
std::vector<QStringList> accessLinesFrom(std::size_t from) {
    // The cut is made on the bytes, before the conversion to QString, because `from` is a file
    // size and not a count of characters.
    const std::string text = readFileBytes(shared->accessLog());
    std::vector<QStringList> lines;
    // substr() throws when its start lies past the end, so `from` is held to the text's size. The
    // newline that ends the last line would otherwise give an empty line, which SkipEmptyParts
    // drops.
    for (const QString& line : QString::fromStdString(text.substr(std::min(from, text.size()))).split(u'\n', Qt::SkipEmptyParts))
        lines.push_back(line.split(u'\t'));
    return lines;
}

std::size_t accessLogSize() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(shared->accessLog(), ec);
    // A log that cannot be measured, for one because nothing has been written yet, counts as 0, so
    // that everything in it later is new.
    return ec ? 0 : static_cast<std::size_t>(size);
}

// Every route with every token: listening needs any token, clips, evidence
// and verifying an export token, and http_token keeps every right.
TEST_F(AccessTest, EachRouteAsksForTheRightsOfItsRole) {
    const QString date = shared->day.toString(Qt::ISODate);
    // Two seconds from inside the first recording, so the routes that cut out sound have some to
    // give.
    const QString stretch = QStringLiteral("station=egy&from=%1&to=%2").arg(shared->at("10:00:05"), shared->at("10:00:07"));
    struct Route {
        QString target;
        bool exports;  // needs export
        int allowed;   // the code a token with the right gets
    };
    // The file asked from /recording is the first one the setup made: its name holds the start,
    // 100000, and the length, 000020. A route added here is asked with all five tokens.
    const std::vector<Route> routes{
        {QStringLiteral("/status"), false, 200},
        {QStringLiteral("/health"), false, 503},  // not armed: it has no card
        {QStringLiteral("/"), false, 200},
        {QStringLiteral("/day?station=egy&date=") + date, false, 200},
        {QStringLiteral("/archive?station=egy&date=") + date, false, 200},
        {QStringLiteral("/play?") + stretch, false, 200},
        {QStringLiteral("/signing-key?station=egy"), false, 200},
        {QStringLiteral("/clip?") + stretch + QStringLiteral("&format=wav"), true, 200},
        {QStringLiteral("/evidence?") + stretch, true, 200},
        {QStringLiteral("/verify?station=egy&date=") + date, true, 200},
        {QStringLiteral("/recording?station=egy&file=egy-") + shared->day.toString(QStringLiteral("yyyyMMdd")) +
             QStringLiteral("-100000-000020-R64.wmv"),
         true, 200},
        {QStringLiteral("/loudness?station=egy&date=") + date, false, 200},
        {QStringLiteral("/alarms?station=egy&date=") + date, false, 200},
        {QStringLiteral("/search?station=egy&from=%1&to=%1").arg(date), false, 200},
    };
    for (const Token& token : {kNone, kListen, kExport, kAdmin, kHttpToken}) {
        for (const Route& route : routes) {
            SCOPED_TRACE(std::string(token.name) + " " + route.target.toStdString());
            const Fetched answer = get(shared->port, route.target, token);
            const bool known = *token.secret != 0;
            // Only the listen token is kept from the exports. On /clip it is known but may not, so
            // 403; without a token the same route gives 401, and with the export token 200. The
            // names are compared as text because the loop's list holds copies of the tokens, whose
            // addresses say nothing.
            const bool may = known && (!route.exports || std::string(token.name) != kListen.name);
            EXPECT_EQ(answer.code, !known ? 401 : may ? route.allowed : 403) << answer.body.left(300).toStdString();
            if (!known) EXPECT_TRUE(answer.header("www-authenticate").startsWith("Basic ")) << "a browser asks for a token";
            if (known && !may) {
                // The refusal names the token, so that its holder can see which one lacks the
                // right.
                EXPECT_NE(answer.json().value("error").toString().indexOf(QLatin1String(token.name)), -1) << answer.body.toStdString();
                // RIFF is how a WAV file begins: no sound may come along with the refusal.
                EXPECT_EQ(answer.body.indexOf("RIFF"), -1);
            }
        }
    }
    // The day page learns what its token may do.
    for (const Token* token : {&kListen, &kExport, &kAdmin, &kHttpToken}) {
        // Pointers this time, so the address tells which role to expect. http_token has no role in
        // the config and is reported as admin.
        const QJsonObject access = get(shared->port, QStringLiteral("/archive?station=egy&date=") + date, *token).json().value("access").toObject();
        EXPECT_EQ(access.value("token").toString(), QLatin1String(token->name));
        EXPECT_EQ(access.value("role").toString(),
                  token == &kListen ? "listen" : token == &kExport ? "export" : "admin");
    }
}

// Each play, export, verification and reload is a line of the station's
// access log: time, token name, client, request, answer; never the secret.
// Looking at the status or the day is not written.
TEST_F(AccessTest, EveryPlayExportAndVerificationIsWrittenToTheAccessLog) {
    // Measured before the first request, because the suite's other tests write to the same log.
    const std::size_t before = accessLogSize();
    const QString stretch = QStringLiteral("station=egy&from=%1&to=%2").arg(shared->at("10:00:05"), shared->at("10:00:07"));
    struct Asked {
        QByteArray method;
        QString target;
        const Token* token;
        int code;
    };
    // The first two are the ones that leave no line, and they must stay in front: line i of the
    // log is compared with asked[i + 2]. Ten requests therefore make eight lines. Refused and
    // malformed requests are written too, with their 401, 403 or 400.
    const std::vector<Asked> asked{
        {"GET", QStringLiteral("/status"), &kAdmin, 200},
        {"GET", QStringLiteral("/archive?station=egy&date=") + shared->day.toString(Qt::ISODate), &kAdmin, 200},
        {"GET", QStringLiteral("/play?") + stretch, &kListen, 200},
        {"GET", QStringLiteral("/clip?") + stretch + QStringLiteral("&format=mp3"), &kListen, 403},
        {"GET", QStringLiteral("/clip?") + stretch + QStringLiteral("&format=mp3"), &kExport, 200},
        {"GET", QStringLiteral("/clip?station=egy&from=nem&to=ido"), &kExport, 400},
        {"GET", QStringLiteral("/evidence?") + stretch, &kAdmin, 200},
        {"GET", QStringLiteral("/verify?station=egy"), &kHttpToken, 200},
        {"GET", QStringLiteral("/clip?") + stretch, &kNone, 401},
        {"POST", QStringLiteral("/reload"), &kExport, 403},
    };
    for (const Asked& one : asked) EXPECT_EQ(ask(shared->port, one.method, one.target, *one.token).code, one.code) << one.target.toStdString();
    // Read at once, with no waiting: olvod must have written a request's line by the time its
    // answer has arrived.
    const std::vector<QStringList> lines = accessLinesFrom(before);
    // An ASSERT, because the loop below pairs the lines with the requests by index and a missing
    // line would shift them all.
    ASSERT_EQ(lines.size(), asked.size() - 2) << readFileBytes(shared->accessLog());
    const QDateTime now = QDateTime::currentDateTime();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Asked& one = asked[i + 2];
        SCOPED_TRACE(one.target.toStdString());
        ASSERT_EQ(lines[i].size(), 5) << lines[i].join(u'|').toStdString();
        const QDateTime written = QDateTime::fromString(lines[i][0], Qt::ISODate);
        // The clock was read after all the requests, so a minute leaves room for slow ones such as
        // the evidence.
        EXPECT_TRUE(written.isValid() && std::abs(written.secsTo(now)) < 60) << lines[i][0].toStdString();
        EXPECT_TRUE(lines[i][0].contains(u'+') || lines[i][0].endsWith(u'Z')) << "the offset from UTC: " << lines[i][0].toStdString();
        EXPECT_EQ(lines[i][1], QLatin1String(one.token->name));
        EXPECT_EQ(lines[i][2], QStringLiteral("127.0.0.1"));
        // The target is logged as it was sent, query included, so the line tells which stretch was
        // played or exported.
        EXPECT_EQ(lines[i][3], QString::fromLatin1(one.method) + u' ' + one.target);
        EXPECT_EQ(lines[i][4], QString::number(one.code));
    }
    // The whole log this time, not only the new lines, so requests of the tests that ran earlier
    // are covered as well.
    const std::string log = readFileBytes(shared->accessLog());
    const std::string output = shared->olvod->output();
    for (const Token& token : {kListen, kExport, kAdmin, kHttpToken}) {
        EXPECT_EQ(log.find(token.secret), std::string::npos) << "a secret in the access log";
        EXPECT_EQ(output.find(token.secret), std::string::npos) << "a secret in olvod's output";
    }
}

// The player's stretch is Ogg Opus whatever is asked, to be played where it
// is, at most an hour; a stretch that ends before the day's first recording
// begins is its own length of silence.
TEST_F(AccessTest, ThePlayerGetsOpusOfTheStretchAskedAndNoLonger) {
    TempDir out;
    // The stretch ends five seconds before the first recording begins, so the length of the answer
    // cannot come from a file. The format=wav is there to be ignored.
    const Fetched played = get(shared->port,
                               QStringLiteral("/play?station=egy&from=%1&to=%2&format=wav").arg(shared->at("09:59:50"), shared->at("09:59:55")),
                               kListen);
    ASSERT_EQ(played.code, 200) << played.body.left(200).toStdString();
    EXPECT_TRUE(played.header("content-type").startsWith("audio/ogg")) << played.header("content-type").toStdString();
    EXPECT_EQ(played.headers.count("content-disposition"), 0u) << "played, not downloaded";
    writeFileBytes(out / "played.opus", played.body.toStdString());
    // Decoded to raw samples on the standard output, so the size of the output gives the exact
    // length.
    const ProcessResult decoded = runProcess({"/usr/bin/ffmpeg", "-v", "error", "-i", (out / "played.opus").string(), "-f",
                                              "s16le", "-ac", "2", "-ar", "48000", "-"});
    ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
    // A frame is two channels of two bytes, so dividing by 4 gives frames: 960000 bytes are 240000
    // frames, five seconds at 48000 a second. One frame more or less is allowed.
    EXPECT_NEAR(static_cast<double>(decoded.out.size()) / 4, 5 * 48000, 1) << "five seconds, no more";
    // 3601 seconds, one more than the limit, which the error has to name.
    const Fetched tooLong = get(shared->port,
                                QStringLiteral("/play?station=egy&from=%1&to=%2").arg(shared->at("10:00:00"), shared->at("11:00:01")),
                                kListen);
    EXPECT_EQ(tooLong.code, 400);
    EXPECT_NE(tooLong.json().value("error").toString().indexOf(QStringLiteral("3600")), -1) << tooLong.body.toStdString();
}

// An admin has every station's settings read again over HTTP, as SIGHUP does;
// its station log says who asked. A page of another site cannot ask it with
// the browser's credentials, and the route takes nothing but POST.
TEST_F(AccessTest, AnAdminHasTheSettingsReadAgain) {
    const Fetched reloaded = ask(shared->port, "POST", QStringLiteral("/reload"), kAdmin);
    ASSERT_EQ(reloaded.code, 200) << reloaded.body.toStdString();
    EXPECT_EQ(reloaded.json().value("reloading").toArray(), QJsonArray{QStringLiteral("egy")});
    // The station's log is named after today, not after shared->day, the recordings' day.
    const std::filesystem::path log =
        shared->station() / "Log" / ("egy-" + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString() + ".log");
    // The answer does not promise that the settings have been read already, so the log is polled.
    // Each try reads into a new list, and a log that is not there yet simply has no such line.
    ASSERT_TRUE(waitFor([&] {
        std::vector<std::string> lines;
        text::readTextLines(log, lines);
        return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Beállítások újraolvasva (HTTP, mernok).") != std::string::npos;
        });
    }, 10s)) << readFileBytes(log);
    struct Case {
        const char* name;
        QByteArray method;
        QString target;
        const Token* token;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
        int code;
        QByteArray allow;  // the methods a 405 names
    };
    const QString reload = QStringLiteral("/reload");
    // Written as a browser sends an Origin: scheme, host and port, with no slash at the end.
    const QByteArray self = "http://127.0.0.1:" + QByteArray::number(shared->port);
    // The first two differ only in their Origin, so the 403 comes from the foreign site and not
    // from the token or the header's mere presence. Both 405 cases use the admin token, so that a
    // lack of rights cannot be what refuses them.
    for (const Case& c : {Case{"another site", "POST", reload, &kAdmin, {{"Origin", "http://pelda.example"}}, 403, {}},
                          Case{"its own page", "POST", reload, &kAdmin, {{"Origin", self}}, 200, {}},
                          Case{"an export token", "POST", reload, &kExport, {}, 403, {}},
                          Case{"no token", "POST", reload, &kNone, {}, 401, {}},
                          Case{"GET", "GET", reload, &kAdmin, {}, 405, "POST"},
                          Case{"POST elsewhere", "POST", QStringLiteral("/status"), &kAdmin, {}, 405, "GET, HEAD"}}) {
        SCOPED_TRACE(c.name);
        const Fetched answer = ask(shared->port, c.method, c.target, *c.token, c.headers);
        EXPECT_EQ(answer.code, c.code) << answer.body.toStdString();
        if (!c.allow.isEmpty()) EXPECT_EQ(answer.header("allow"), c.allow);
    }
}

// olvoctl takes the token with the most rights from olvod's config: it has
// the settings read again, and has olvod check its station's folder; a
// changed file is named and the exit status says it. A listen token may not
// verify.
TEST_F(AccessTest, OlvoctlVerifiesAndReloadsThroughOlvod) {
    const std::string config = shared->config().string();
    // No token is given: olvoctl has to find one in the config, and only the admin token or
    // http_token may reload.
    const ProcessResult reloaded = runProcess({kBin + "/olvoctl", "--config", config, "reload"});
    EXPECT_EQ(reloaded.exitStatus, 0) << reloaded.out << reloaded.err;
    EXPECT_NE(reloaded.out.find("egy"), std::string::npos) << reloaded.out;

    const ProcessResult whole = runProcess({kBin + "/olvoctl", "--config", config, "verify", "--station", "egy"});
    EXPECT_EQ(whole.exitStatus, 0) << whole.out << whole.err;
    // Without --date the whole station is checked, which is the two recordings of the setup.
    EXPECT_NE(whole.out.find("2 recording(s) checked"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("Seconds on record: 40.000"), std::string::npos) << whole.out;
    EXPECT_EQ(whole.out.find("progress"), std::string::npos) << "progress is for a terminal: " << whole.out;
    EXPECT_TRUE(whole.out.ends_with("Whole\n")) << whole.out;

    TempDir out;
    // The token file takes precedence over the config's tokens, or olvoctl would use one that may
    // verify. It ends in a newline, which must not count as part of the secret.
    writeFileBytes(out / "listen", std::string(kListen.secret) + "\n");
    const ProcessResult refused =
        runProcess({kBin + "/olvoctl", "--config", config, "--token-file", (out / "listen").string(), "verify", "--station", "egy"});
    // A refusal has an exit status of its own, 3, so a script can tell it from a broken archive,
    // which gives 1.
    EXPECT_EQ(refused.exitStatus, 3) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("may not"), std::string::npos) << refused.err;

    // A byte of the second recording flipped, and put back afterwards.
    const std::string name = "egy-" + shared->day.toString(QStringLiteral("yyyyMMdd")).toStdString() + "-100020-000020-R64.wmv";
    const std::filesystem::path file = shared->station() / "Media" / name;
    const std::string bytes = readFileBytes(file);
    std::string flipped = bytes;
    // One bit in the middle of the file changes while its length stays the same, so only a check
    // of the contents can notice it.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x20);
    writeFileBytes(file, flipped);
    const ProcessResult broken = runProcess({kBin + "/olvoctl", "--config", config, "verify", "--station", "egy",
                                             "--date", shared->day.toString(Qt::ISODate).toStdString()});
    // Put back before anything is checked, since the other tests read the same archive.
    writeFileBytes(file, bytes);
    EXPECT_EQ(broken.exitStatus, 1) << broken.out << broken.err;
    EXPECT_NE(broken.out.find("BROKEN changed file: " + name), std::string::npos) << broken.out;
}

// Token lines that cannot be used stop olvod before it starts (wrong use),
// saying which line and why, never the secret; a short secret is warned
// about by its token's name.
TEST(AccessConfigTest, TokenLinesThatCannotBeUsedAreRefusedAndShortOnesWarnedAbout) {
    TempDir dir;
    makeStation(dir / "egy", "Rádió Egy", "egy", "Nincs ilyen kártya", "continuous = off\n");
    const std::string secret = "titkos-0123456789abcdef";
    // One config and what olvod should make of it; the lines are added after the station and http
    // lines.
    struct Case {
        const char* name;
        std::string lines;
        int exit;          // 0: it starts
        const char* said;  // in its output
    };
    // Each config breaks one rule only. For the name given twice the second secret gets an x in
    // front, so that the secrets differ and only the name clashes; since it still contains the
    // first, the search for a printed secret finds it too.
    const std::vector<Case> cases{
        {"two fields", "token = olvaso " + secret + "\n", 2, "token wants NAME ROLE SECRET"},
        {"unknown role", "token = olvaso reader " + secret + "\n", 2, "listen, export or admin, not reader"},
        {"name with a slash", "token = a/b listen " + secret + "\n", 2, "a token's name"},
        {"a name twice", "token = a listen " + secret + "\ntoken = a export x" + secret + "\n", 2, "a second token named a"},
        {"a secret twice", "token = a listen " + secret + "\ntoken = b export " + secret + "\n", 2, "the same secret"},
        {"http_token's secret", "http_token = " + secret + "\ntoken = a listen " + secret + "\n", 2, "the secret of http_token"},
        {"named http_token", "token = http_token listen " + secret + "\n", 2, "may not be named http_token"},
        {"short", "token = rovid listen kurta\n", 0, "A(z) rovid nevű HTTP token rövid (5 karakter)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own port and overwrites the same config; the olvod of the case before
        // has ended by then.
        const quint16 port = freePort();
        writeFileBytes(dir / "olvod.conf", "station = egy\nhttp = 127.0.0.1:" + std::to_string(port) + "\n" + c.lines);
        ::chmod((dir / "olvod.conf").c_str(), 0600);
        Olvod olvod({QStringLiteral("--config"), QString::fromStdString((dir / "olvod.conf").string())});
        if (c.exit != 0) {
            // A refused config makes olvod exit by itself, so the test waits for that and sends no
            // signal.
            EXPECT_EQ(olvod.finish(20s), c.exit) << olvod.output();
        } else {
            // olvod is stopped only once it has said that it serves, so the exit status 0 is that
            // of a full start and an orderly end.
            ASSERT_TRUE(waitFor([&] { return olvod.output().find("status on http") != std::string::npos; }, 20s)) << olvod.output();
            EXPECT_EQ(olvod.terminate(), 0);
        }
        // Taken after the process has ended, so the search for secrets covers everything from its
        // start to its stop.
        const std::string output = olvod.output();
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_EQ(output.find(secret), std::string::npos) << "the secret is never printed";
        EXPECT_EQ(output.find("kurta"), std::string::npos) << "the secret is never printed";
    }
}

}  // namespace
}  // namespace olvo::test
