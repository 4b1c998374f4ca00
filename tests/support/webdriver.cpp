/*
 * Drives a headless Chromium through chromedriver's HTTP interface, with each request made as a
 * blocking call. ChromeDriver starts the program on a free port and polls it until it reports
 * ready; BrowserSession requires that, opens one session and puts the session's id into the path
 * of its later commands. Commands pass through call(), which builds the JSON and turns transport
 * and driver errors into one text, and then send(), which runs a local event loop until the reply
 * is finished. The session's destructor sends a last command, so the driver should still be
 * running then.
 */
#include "tests/support/webdriver.h"

#include "tests/support/event_loop.h"
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>

namespace olvo::test {

namespace {

using namespace std::chrono_literals;

constexpr const char* kChromeDriver = "/usr/bin/chromedriver";
constexpr const char* kChromium = "/usr/bin/chromium";
// The key W3C WebDriver gives an element reference.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// Port 0 makes the system pick the number; the probe gives the port up on return, so chromedriver
// can then listen on it.
quint16 freeLocalPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct HttpReply {
    int code = 0;  // 0: no answer
    QByteArray body;
    QString networkError;
};

// Blocks its caller, yet Qt events are still handled while it waits. The limit is Qt's transfer
// timeout: it runs out when no bytes move for that long, so it does not cap the whole request.
HttpReply send(const QByteArray& method, const QUrl& url, const QByteArray& body, std::chrono::milliseconds limit) {
    coreApplication();
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    request.setTransferTimeout(static_cast<int>(limit.count()));
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    // A reply that is already finished would not emit its signal again, and the loop would never
    // quit.
    if (!reply->isFinished()) wait.exec();
    HttpReply answer;
    answer.code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    // Qt also reports HTTP statuses such as 404 as errors, but those come with a body that call()
    // reads. The network text is kept only when no status arrived at all.
    if (reply->error() != QNetworkReply::NoError && answer.code == 0) answer.networkError = reply->errorString();
    reply->deleteLater();
    return answer;
}

}  // namespace

ChromeDriver::ChromeDriver() {
    coreApplication();
    const quint16 port = freeLocalPort();
    url_ = QStringLiteral("http://127.0.0.1:%1").arg(port);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The browser inherits the environment: the test sound server
    // (PULSE_SERVER) is where its audio goes.
    process_.start(QString::fromLatin1(kChromeDriver), {QStringLiteral("--port=%1").arg(port)});
    if (!process_.waitForStarted()) return;
    const auto end = std::chrono::steady_clock::now() + 15s;
    // Gives up early when the program exits, for instance because it could not start listening. On
    // either way out of the loop ready_ stays false, and BrowserSession turns that into its start
    // error.
    while (std::chrono::steady_clock::now() < end && process_.state() == QProcess::Running) {
        const HttpReply status = send("GET", QUrl(url_ + QStringLiteral("/status")), {}, 2s);
        if (status.code == 200 &&
            QJsonDocument::fromJson(status.body).object().value(QStringLiteral("value")).toObject().value(
                QStringLiteral("ready")).toBool()) {
            ready_ = true;
            return;
        }
        QThread::msleep(100);
    }
}

ChromeDriver::~ChromeDriver() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // A polite end first, with three seconds to comply, then a kill; the second wait lets QProcess
    // see the exit before it is destroyed.
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

std::string ChromeDriver::output() {
    // Gives output still on its way 20 ms to arrive. Reading consumes it, so a later call returns
    // only what came since.
    if (process_.state() == QProcess::Running) process_.waitForReadyRead(20);
    return process_.readAll().toStdString();
}

BrowserSession::BrowserSession(const ChromeDriver& driver, const Options& options) : driverUrl_(driver.url()) {
    if (!driver.ready()) {
        startError_ = QStringLiteral("chromedriver does not run (is chromium-driver installed?)");
        return;
    }
    // Chromium refuses to run as root with its sandbox on, and without the autoplay switch a page
    // could not start sound before a user gesture.
    const QJsonArray arguments{
        QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
        QStringLiteral("--disable-dev-shm-usage"), QStringLiteral("--autoplay-policy=no-user-gesture-required"),
        QStringLiteral("--no-first-run"), QStringLiteral("--disable-extensions"),
        QStringLiteral("--user-data-dir=") + QString::fromStdString(options.profile.string()),
        QStringLiteral("--window-size=%1,%2").arg(options.width).arg(options.height)};
    QJsonObject chromeOptions{{QStringLiteral("binary"), QString::fromLatin1(kChromium)},
                              {QStringLiteral("args"), arguments}};
    if (!options.downloads.empty())
        chromeOptions[QStringLiteral("prefs")] = QJsonObject{
            {QStringLiteral("download.default_directory"), QString::fromStdString(options.downloads.string())},
            {QStringLiteral("download.prompt_for_download"), false},
            {QStringLiteral("safebrowsing.enabled"), false}};
    const QJsonObject capabilities{
        {QStringLiteral("alwaysMatch"), QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                                                    {QStringLiteral("goog:chromeOptions"), chromeOptions}}}};
    const WebDriverAnswer started =
        call("POST", QStringLiteral("/session"), QJsonObject{{QStringLiteral("capabilities"), capabilities}});
    // Stays empty when the start failed, which also tells the destructor that there is no session
    // to delete.
    sessionId_ = started.value.toObject().value(QStringLiteral("sessionId")).toString();
    if (!started.ok() || sessionId_.isEmpty()) {
        startError_ = started.ok() ? QStringLiteral("no session id") : started.error;
        return;
    }
    // Both limits are 30 s, below the 60 s that call() allows, so a script or page that hangs
    // comes back as a WebDriver error with its message and not as a missing answer.
    call("POST", QStringLiteral("/session/%1/timeouts").arg(sessionId_),
         QJsonObject{{QStringLiteral("script"), 30000}, {QStringLiteral("pageLoad"), 30000}});
}

BrowserSession::~BrowserSession() {
    if (!sessionId_.isEmpty()) call("DELETE", QStringLiteral("/session/%1").arg(sessionId_));
}

WebDriverAnswer BrowserSession::call(const QByteArray& method, const QString& path, const QJsonObject& body) {
    // WebDriver expects a JSON object with each POST, even for commands without parameters:
    // click() passes no body and sends {}.
    const QByteArray payload = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
    const HttpReply reply = send(method, QUrl(driverUrl_ + path), payload, 60s);
    WebDriverAnswer answer;
    if (reply.code == 0) {
        answer.error = QStringLiteral("%1 %2: no answer from chromedriver (%3)")
                           .arg(QString::fromLatin1(method), path, reply.networkError);
        return answer;
    }
    const QJsonObject document = QJsonDocument::fromJson(reply.body).object();
    answer.value = document.value(QStringLiteral("value"));
    if (reply.code != 200) {
        const QJsonObject value = answer.value.toObject();
        // On failure the value is an object with an error code and a message. Only the first three
        // lines of the message are kept, since a long stack trace can follow.
        answer.error = QStringLiteral("%1 %2: HTTP %3 %4: %5")
                           .arg(QString::fromLatin1(method), path)
                           .arg(reply.code)
                           .arg(value.value(QStringLiteral("error")).toString(),
                                value.value(QStringLiteral("message")).toString().section(QLatin1Char('\n'), 0, 2));
    }
    return answer;
}

WebDriverAnswer BrowserSession::navigate(const QString& url) {
    return call("POST", QStringLiteral("/session/%1/url").arg(sessionId_), QJsonObject{{QStringLiteral("url"), url}});
}

WebDriverAnswer BrowserSession::currentUrl() { return call("GET", QStringLiteral("/session/%1/url").arg(sessionId_)); }

// The script is a function body, so it must use return to hand back a value.
WebDriverAnswer BrowserSession::execute(const QString& script, const QJsonArray& arguments) {
    return call("POST", QStringLiteral("/session/%1/execute/sync").arg(sessionId_),
                QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}});
}

// The script's return value does not count here: WebDriver adds a callback as the last argument,
// and the answer is what the script passes to it, within the script limit set at the start.
WebDriverAnswer BrowserSession::executeAsync(const QString& script, const QJsonArray& arguments) {
    return call("POST", QStringLiteral("/session/%1/execute/async").arg(sessionId_),
                QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), arguments}});
}

WebDriverAnswer BrowserSession::findElement(const QString& cssSelector) {
    return call("POST", QStringLiteral("/session/%1/element").arg(sessionId_),
                QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")},
                            {QStringLiteral("value"), cssSelector}});
}

// Takes the object that findElement() answered, whose single useful entry is the element's id
// under the standard key.
WebDriverAnswer BrowserSession::click(const QJsonObject& element) {
    const QString id = element.value(QLatin1String(kElementKey)).toString();
    return call("POST", QStringLiteral("/session/%1/element/%2/click").arg(sessionId_, id));
}

WebDriverAnswer BrowserSession::clickAt(int x, int y) {
    // Move, press and release are one sequence of a virtual mouse, with x and y counted from the
    // top left corner of the viewport. No element is looked up, so the click lands on whatever
    // lies at that point.
    const QJsonArray steps{
        QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerMove")}, {QStringLiteral("duration"), 0},
                    {QStringLiteral("origin"), QStringLiteral("viewport")}, {QStringLiteral("x"), x},
                    {QStringLiteral("y"), y}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerDown")}, {QStringLiteral("button"), 0}},
        QJsonObject{{QStringLiteral("type"), QStringLiteral("pointerUp")}, {QStringLiteral("button"), 0}}};
    const QJsonArray actions{QJsonObject{
        {QStringLiteral("type"), QStringLiteral("pointer")}, {QStringLiteral("id"), QStringLiteral("mouse")},
        {QStringLiteral("parameters"), QJsonObject{{QStringLiteral("pointerType"), QStringLiteral("mouse")}}},
        {QStringLiteral("actions"), steps}}};
    const WebDriverAnswer done = call("POST", QStringLiteral("/session/%1/actions").arg(sessionId_),
                                      QJsonObject{{QStringLiteral("actions"), actions}});
    // Releases the input state that the session keeps between action calls. Its answer is dropped;
    // the caller gets that of the click.
    call("DELETE", QStringLiteral("/session/%1/actions").arg(sessionId_));
    return done;
}

QByteArray BrowserSession::screenshotPng(QString& error) {
    const WebDriverAnswer shot = call("GET", QStringLiteral("/session/%1/screenshot").arg(sessionId_));
    error = shot.error;
    // After a failure the value is no string, so the result is empty and the error tells why.
    return QByteArray::fromBase64(shot.value.toString().toLatin1());
}

// Must be called while a test runs, as the file is named after it: prefix "player" in test Plays
// gives player_Plays.png in the current folder. The path is returned even when no picture could be
// taken.
QString BrowserSession::saveScreenshotOfThisTest(const QString& prefix) {
    QString error;
    const QByteArray png = screenshotPng(error);
    const QString name =
        QStringLiteral("%1/%2_%3.png")
            .arg(QDir::currentPath(), prefix,
                 QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    QFile file(name);
    if (!png.isEmpty() && file.open(QIODevice::WriteOnly)) file.write(png);
    return name;
}

// The script runs at least once, even with a limit of zero, and the time is checked only after a
// try, so a slow call can overrun the limit. Only a JSON true ends the wait: a script returning 1
// or a text counts as not yet, and so does one that fails.
bool BrowserSession::waitUntil(const QString& script, std::chrono::milliseconds limit, QString* lastError) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const WebDriverAnswer answer = execute(script);
        if (lastError) *lastError = answer.error;
        if (answer.ok() && answer.value.toBool()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        // The condition is never met, so this is a pause of 100 ms that keeps handling events;
        // objects living on this thread can go on working while the page waits for them.
        pumpUntil([] { return false; }, 100ms);
    }
}

}  // namespace olvo::test
