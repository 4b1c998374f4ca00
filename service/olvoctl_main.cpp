// olvoctl: asks a running olvod how its stations stand.
#include "service/service_options.h"
#include "service/status_table.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kUsage =
    "Usage: olvoctl [--http ADDRESS:PORT] [--token-file FILE] status\n"
    "Asks the olvod service how its stations stand and prints one line a station.\n"
    "\n"
    "  --http ADDRESS:PORT  where olvod serves its status (default 127.0.0.1:8931)\n"
    "  --token-file FILE    the file that holds olvod's http_token (or set\n"
    "                       OLVO_HTTP_TOKEN); needed when olvod has a token\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 every station is healthy, 1 a station is not, 2 wrong use,\n"
    "3 olvod cannot be reached or refused the request.\n";

struct Options {
    olvo::service::ListenAddress http;
    QByteArray token;
    QString command;
};

std::optional<Options> parse(const QStringList& arguments, QString& error) {
    Options options;
    if (const char* token = std::getenv("OLVO_HTTP_TOKEN")) options.token = QByteArray(token).trimmed();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if ((argument == QStringLiteral("--http") || argument == QStringLiteral("--token-file")) &&
            i + 1 >= arguments.size()) {
            error = argument + QStringLiteral(" needs a value");
            return std::nullopt;
        }
        if (argument == QStringLiteral("--http")) {
            const auto http = olvo::service::parseListenAddress(arguments[++i]);
            if (!http || http->off) {
                error = QStringLiteral("--http wants ADDRESS:PORT, not ") + arguments[i];
                return std::nullopt;
            }
            options.http = *http;
        } else if (argument == QStringLiteral("--token-file")) {
            QFile file(arguments[++i]);
            if (!file.open(QIODevice::ReadOnly)) {
                error = QStringLiteral("the token file %1 cannot be read: %2").arg(arguments[i], file.errorString());
                return std::nullopt;
            }
            options.token = file.readAll().trimmed();
        } else if (argument.startsWith(QStringLiteral("--")) || !options.command.isEmpty()) {
            error = QStringLiteral("unknown argument: ") + argument;
            return std::nullopt;
        } else {
            options.command = argument;
        }
    }
    if (options.command != QStringLiteral("status")) {
        error = options.command.isEmpty() ? QStringLiteral("no command given")
                                          : QStringLiteral("unknown command: ") + options.command;
        return std::nullopt;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::puts("olvoctl " OLVO_VERSION);
        return 0;
    }
    QString error;
    const auto options = parse(arguments, error);
    if (!options) {
        std::fprintf(stderr, "olvoctl: %s\n\n%s", qPrintable(error), kUsage);
        return 2;
    }

    QCoreApplication app(argc, argv);
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://%1/status").arg(options->http.text())));
    if (!options->token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + options->token);
    request.setTransferTimeout(10'000);
    QNetworkReply* reply = network.get(request);
    QEventLoop wait;
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    wait.exec();
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        std::fprintf(stderr, "olvoctl: olvod at %s: %s\n", qPrintable(options->http.text()), qPrintable(reply->errorString()));
        return 3;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        std::fprintf(stderr, "olvoctl: olvod at %s did not answer with a status\n", qPrintable(options->http.text()));
        return 3;
    }
    const QByteArray table = olvo::service::statusTable(document.object()).toUtf8();
    std::fwrite(table.constData(), 1, static_cast<size_t>(table.size()), stdout);
    return olvo::service::everyStationHealthy(document.object()) ? 0 : 1;
}
