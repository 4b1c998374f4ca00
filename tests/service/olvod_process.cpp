/*
 * Helpers that let a test prepare a station folder, start against a free local port and question
 * the running service over HTTP. The request functions all end in send(), which turns an event
 * loop of its own until the reply finishes, so callers get a plain blocking call. waitFor() is the
 * outer loop: it repeats such a call until the answer is the one hoped for.
 */
#include "tests/service/olvod_process.h"

#include "platform/text/text_file.h"
#include "tests/support/event_loop.h"
#include "tests/support/process.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>

#include <thread>

namespace olvo::test {

using namespace std::chrono_literals;

// Port 0 lets the system choose. The probe closes on return, so the port is not reserved for the
// caller.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}


namespace {

// One request and its whole answer, waited for (the transfer given up after `limit`).
Fetched send(const QUrl& url, const QByteArray& method, const std::vector<std::pair<QByteArray, QByteArray>>& headers,
             std::chrono::milliseconds limit) {
    coreApplication();
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // Giving up also emits finished, so the loop below ends even when the server never answers.
    request.setTransferTimeout(static_cast<int>(limit.count()));
    QNetworkReply* reply = network.sendCustomRequest(request, method, QByteArray());
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    Fetched fetched;
    // Without a response the attribute is invalid and toInt() makes it 0.
    fetched.code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) fetched.headers[name.toLower()] = value;
    // Qt reports a status such as 404 as an error too, although the answer arrived; the code tells
    // it from a broken connection.
    fetched.complete = reply->error() == QNetworkReply::NoError || fetched.code >= 400;
    reply->deleteLater();
    return fetched;
}

Fetched get(const QUrl& url, const QByteArray& authorization, std::chrono::milliseconds limit) {
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    if (!authorization.isEmpty()) headers.emplace_back("Authorization", authorization);
    return send(url, "GET", headers, limit);
}

}  // namespace

HttpAnswer httpGet(quint16 port, const QString& path, const QByteArray& token) {
    const Fetched got = get(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)),
                            token.isEmpty() ? QByteArray() : "Bearer " + token, 5s);
    return {got.code, got.json()};
}

// A body that is not JSON, or is an array, gives an empty object.
QJsonObject Fetched::json() const { return QJsonDocument::fromJson(body).object(); }

QByteArray Fetched::header(const QByteArray& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? QByteArray() : found->second;
}

Fetched fetch(quint16 port, const QByteArray& method, const QString& pathAndQuery,
              const std::vector<std::pair<QByteArray, QByteArray>>& headers) {
    // The path is appended after arg(), so an escape such as %20 in it is not taken for a place
    // marker.
    return send(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + pathAndQuery, QUrl::StrictMode), method, headers, 30s);
}

Fetched fetch(quint16 port, const QString& pathAndQuery, const QByteArray& authorization) {
    return get(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + pathAndQuery, QUrl::StrictMode), authorization, 30s);
}

// Tests rewrite olvo.ini by line index (0 the name, 5 the media folder), so the order matters. A
// second call on the same folder replaces the settings and leaves recordings in place.
void makeStation(const std::filesystem::path& folder, const std::string& name, const std::string& shortName,
                 const std::string& card, const std::string& extra) {
    std::filesystem::create_directories(folder);
    // In the system's code page, as the window writes them.
    text::writeTextFile(folder / "olvo.ini",
                        {name, shortName, std::string(OLVO_BIN_DIR) + "/video.wmv", "/bin/sh", "1", (folder / "Media").string()},
                        text::LineEnd::CrLf);
    text::writeTextFile(folder / (shortName + ".ini"), {card, "", "00:00:00", "00:00:00", "00:00:00"}, text::LineEnd::CrLf);
    writeFileBytes(folder / "olvo-extra.ini", extra);
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    // One last look, for a condition that came true during the final sleep; a limit of zero still
    // checks once.
    return condition();
}

}  // namespace olvo::test
