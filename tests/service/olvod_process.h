#pragma once
// olvod run as a real process for tests, and what they ask it over HTTP.

#include "tests/support/event_loop.h"

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>

namespace olvo::test {

// A port no one listens on now.
quint16 freePort();

struct HttpAnswer {
    int code = 0;  // 0: no answer
    QJsonObject body;
};

// GET http://127.0.0.1:PORT/PATH, with the token as a bearer when given.
HttpAnswer httpGet(quint16 port, const QString& path, const QByteArray& token = {});

// GET http://127.0.0.1:PORT/PATH_AND_QUERY (the query as given, not
// re-encoded) with its whole answer: code, body and headers.
struct Fetched {
    int code = 0;
    QByteArray body;
    std::map<QByteArray, QByteArray> headers;  // names in lower case
    bool complete = false;                      // the transfer ended without a network error
    QJsonObject json() const;
    QByteArray header(const QByteArray& lowerCaseName) const;
};
Fetched fetch(quint16 port, const QString& pathAndQuery, const QByteArray& authorization = {});
// Any method, with headers of the caller's own (an empty body).
Fetched fetch(quint16 port, const QByteArray& method, const QString& pathAndQuery,
              const std::vector<std::pair<QByteArray, QByteArray>>& headers);

// A station folder as the window leaves it: olvo.ini, the last state naming
// the card, and olvo-extra.ini.
void makeStation(const std::filesystem::path& folder, const std::string& name, const std::string& shortName,
                 const std::string& card, const std::string& extra);

// Polls the condition every 100 ms until it holds or the limit passes.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// olvod in the background, without a display, its output collected.
class Olvod {
public:
    Olvod(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& environment = {}) {
        coreApplication();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (const auto& [key, value] : environment) env.insert(key, value);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(OLVO_BIN_DIR "/olvod"), arguments);
        process_.waitForStarted();
    }
    ~Olvod() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // SIGTERM, and the exit code once it ended (-1: it did not end in time).
    int terminate(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        process_.terminate();
        return finish(limit);
    }
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        // -1 either way; which of the two it was goes to the test's output.
        if (!process_.waitForFinished(static_cast<int>(limit.count()))) {
            std::cerr << "olvod did not end within " << limit.count() << " ms\n";
            return -1;
        }
        if (process_.exitStatus() == QProcess::NormalExit) return process_.exitCode();
        std::cerr << "olvod crashed (" << process_.errorString().toStdString() << ")\n" << output();
        return -1;
    }
    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    qint64 pid() const { return process_.processId(); }

    std::string output() {
        // Without an event loop turning, the pipe is read here.
        if (process_.state() == QProcess::Running) process_.waitForReadyRead(20);
        output_ += process_.readAll().toStdString();
        return output_;
    }

private:
    QProcess process_;
    std::string output_;
};


}  // namespace olvo::test
