#include "service/service_options.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace olvo::service {

namespace {

// One more token; a name or a secret given twice would make two callers one.
bool addTokenLine(const QString& value, std::vector<AccessToken>& tokens, QString& error) {
    std::optional<AccessToken> token = parseTokenLine(value, error);
    if (!token) return false;
    for (const AccessToken& known : tokens) {
        if (known.name == token->name) {
            error = QStringLiteral("a second token named %1").arg(token->name);
            return false;
        }
        if (known.secret == token->secret) {
            error = QStringLiteral("the tokens %1 and %2 have the same secret").arg(known.name, token->name);
            return false;
        }
    }
    tokens.push_back(std::move(*token));
    return true;
}

}  // namespace

QString ListenAddress::text() const {
    if (off) return QStringLiteral("off");
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return host + QChar(':') + QString::number(port);
}

std::optional<ListenAddress> parseListenAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    ListenAddress listen;
    if (trimmed == QStringLiteral("off")) {
        listen.off = true;
        return listen;
    }
    static const QRegularExpression form(QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([^:\[\]]+)):(\d{1,5})$)"));
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    if (host == QStringLiteral("localhost"))
        listen.address = QHostAddress(QHostAddress::LocalHost);
    else if (!listen.address.setAddress(host))
        return std::nullopt;
    const int port = match.captured(3).toInt();
    if (port < 1 || port > 65535) return std::nullopt;
    listen.port = static_cast<quint16>(port);
    return listen;
}

std::optional<ServiceOptions> parseCommandLine(const QStringList& arguments, QString& error) {
    ServiceOptions options;
    std::vector<std::filesystem::path> configs;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool takesValue = argument == QStringLiteral("--http") || argument == QStringLiteral("--config");
        if (takesValue && i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(argument);
            return std::nullopt;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            options.help = true;
        } else if (argument == QStringLiteral("--version")) {
            options.version = true;
        } else if (argument == QStringLiteral("--http")) {
            options.http = parseListenAddress(arguments[++i]);
            if (!options.http) {
                error = QStringLiteral("--http wants ADDRESS:PORT or off, not %1").arg(arguments[i]);
                return std::nullopt;
            }
        } else if (argument == QStringLiteral("--config")) {
            configs.emplace_back(arguments[++i].toStdString());
        } else if (argument.startsWith(QStringLiteral("--"))) {
            error = QStringLiteral("unknown option: %1").arg(argument);
            return std::nullopt;
        } else {
            options.stations.emplace_back(argument.toStdString());
        }
    }
    if (options.help || options.version) return options;
    for (const auto& config : configs)
        if (!readConfigFile(config, options, error)) return std::nullopt;
    if (options.stations.empty()) {
        error = QStringLiteral("no station folder given");
        return std::nullopt;
    }
    return options;
}

bool readConfigFile(const std::filesystem::path& file, ServiceOptions& options, QString& error) {
    const QString shown = QString::fromStdString(file.string());
    QFile config(shown);
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("the config file %1 cannot be read: %2").arg(shown, config.errorString());
        return false;
    }
    const QStringList lines = QString::fromUtf8(config.readAll()).split(QChar('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QChar('#'))) continue;
        const qsizetype equals = line.indexOf(QChar('='));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        const QString where = QStringLiteral("%1, line %2").arg(shown).arg(n + 1);
        if (equals < 0 || value.isEmpty()) {
            error = QStringLiteral("%1: \"key = value\" expected").arg(where);
            return false;
        }
        if (key == QStringLiteral("station")) {
            std::filesystem::path folder(value.toStdString());
            if (folder.is_relative()) folder = file.parent_path() / folder;
            options.stations.push_back(folder);
        } else if (key == QStringLiteral("http")) {
            const auto listen = parseListenAddress(value);
            if (!listen) {
                error = QStringLiteral("%1: http wants ADDRESS:PORT or off").arg(where);
                return false;
            }
            if (!options.http) options.http = listen;  // the command line's comes first
        } else if (key == QStringLiteral("http_token")) {
            options.token = value;
            options.tokenFile = file;
        } else if (key == QStringLiteral("token")) {
            if (!addTokenLine(value, options.tokens, error)) {
                error = QStringLiteral("%1: %2").arg(where, error);
                return false;
            }
            options.tokenFile = file;
        } else if (key == QStringLiteral("signing_key")) {
            std::filesystem::path keyFile(value.toStdString());
            if (keyFile.is_relative()) keyFile = file.parent_path() / keyFile;
            options.signingKey = keyFile;
        } else {
            error = QStringLiteral("%1: unknown key %2").arg(where, key);
            return false;
        }
    }
    return true;
}

}  // namespace olvo::service
