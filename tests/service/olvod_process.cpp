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

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}


HttpAnswer httpGet(quint16 port, const QString& path, const QByteArray& token) {
    coreApplication();
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
    request.setTransferTimeout(5000);
    QNetworkReply* reply = network.get(request);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    HttpAnswer answer;
    answer.code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return answer;
}

QJsonObject Fetched::json() const { return QJsonDocument::fromJson(body).object(); }

Fetched fetch(quint16 port, const QString& pathAndQuery, const QByteArray& authorization) {
    coreApplication();
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + pathAndQuery, QUrl::StrictMode));
    if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
    request.setTransferTimeout(30000);
    QNetworkReply* reply = network.get(request);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    Fetched fetched;
    fetched.code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) fetched.headers[name.toLower()] = value;
    fetched.complete = reply->error() == QNetworkReply::NoError || fetched.code >= 400;
    reply->deleteLater();
    return fetched;
}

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
    return condition();
}

}  // namespace olvo::test
