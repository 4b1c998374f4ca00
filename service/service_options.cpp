#include "service/service_options.h"

#include "platform/audio/source_names.h"
#include "recorder/core/station.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <set>

namespace olvo::service {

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
    if (options.stations.empty() && options.sections.empty()) {
        error = QStringLiteral("no station folder given");
        return std::nullopt;
    }
    return options;
}

namespace {

// The keys of olvo-extra.ini a section may set for its station.
const std::set<QString>& extraKeys() {
    static const std::set<QString> keys{
        QStringLiteral("continuous"),         QStringLiteral("continuous_period"),
        QStringLiteral("silence_threshold_db"), QStringLiteral("silence_seconds"),
        QStringLiteral("alarm_command"),      QStringLiteral("alarm_webhook"),
        QStringLiteral("retention_days"),     QStringLiteral("legal_hold"),
        QStringLiteral("disk_floor"),         QStringLiteral("disk_floor_action"),
        QStringLiteral("clip_max_hours"),     QStringLiteral("loudness_min_lufs"),
        QStringLiteral("loudness_max_lufs"),  QStringLiteral("loudness_seconds"),
        QStringLiteral("true_peak_max_dbtp"), QStringLiteral("channel_dead_seconds")};
    return keys;
}

std::filesystem::path fromConfigFolder(const std::filesystem::path& file, const QString& value) {
    std::filesystem::path path(value.toStdString());
    return path.is_relative() ? file.parent_path() / path : path;
}

// A section's key; false with the reason.
bool takeSectionKey(StationSection& section, const std::filesystem::path& file, const QString& key,
                    const QString& value, QString& error) {
    if (key == QStringLiteral("name")) {
        section.name = value;
    } else if (key == QStringLiteral("source")) {
        if (!olvo::audio::isSourceForm(value.toStdString())) {
            error = QStringLiteral("source wants pulse:NAME, alsa:DEVICE or stream:URL (olvoctl sources lists them)");
            return false;
        }
        if (olvo::audio::isStreamSource(value.toStdString())) {
            std::string why;
            if (!olvo::audio::deviceOfSource(value.toStdString(), why)) {
                error = QStringLiteral("source %1: %2").arg(value, QString::fromStdString(why));
                return false;
            }
        }
        section.source = value;
    } else if (key == QStringLiteral("folder")) {
        section.folder = fromConfigFolder(file, value);
    } else if (key == QStringLiteral("format")) {
        section.format = olvo::encoder::outputFormatNamed(value.toStdString());
        if (!section.format) {
            error = QStringLiteral("format wants wma, flac, opus, mp3 or wav, not %1").arg(value);
            return false;
        }
    } else if (key == QStringLiteral("bitrate")) {
        const auto bits = olvo::encoder::parseBitrate(value.toStdString());
        if (!bits) {
            error = QStringLiteral("bitrate wants bits a second (96000 or 96k), not %1").arg(value);
            return false;
        }
        section.bitrate = *bits;
    } else if (extraKeys().count(key)) {
        section.extra.emplace_back(key, value);
    } else if (key == QStringLiteral("station") || key == QStringLiteral("http") || key == QStringLiteral("http_token") ||
               key == QStringLiteral("signing_key")) {
        error = QStringLiteral("%1 belongs before the first [station …] section").arg(key);
        return false;
    } else {
        error = QStringLiteral("unknown key %1 in a [station …] section").arg(key);
        return false;
    }
    return true;
}

// What only the whole section can tell: a bit rate its format takes.
bool checkSection(const StationSection& section, QString& error) {
    const auto format = section.format.value_or(olvo::encoder::OutputFormat::Wma);
    if (section.bitrate > 0) {
        const std::string refusal = olvo::encoder::bitrateRefusal(format, section.bitrate);
        if (!refusal.empty()) {
            error = QStringLiteral("bitrate %1: %2").arg(section.bitrate).arg(QString::fromStdString(refusal));
            return false;
        }
    }
    return true;
}

}  // namespace

bool readConfigFile(const std::filesystem::path& file, ServiceOptions& options, QString& error) {
    const QString shown = QString::fromStdString(file.string());
    QFile config(shown);
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("the config file %1 cannot be read: %2").arg(shown, config.errorString());
        return false;
    }
    options.configFiles.push_back(file);
    static const QRegularExpression header(QStringLiteral(R"(^\[\s*station\s+(\S+)\s*\]$)"));
    const QStringList lines = QString::fromUtf8(config.readAll()).split(QChar('\n'));
    StationSection* section = nullptr;
    std::set<QString> shortNames;
    for (const StationSection& known : options.sections) shortNames.insert(known.shortName);
    auto finishSection = [&]() {
        if (section && !checkSection(*section, error)) {
            error = QStringLiteral("%1: %2").arg(section->where, error);
            return false;
        }
        return true;
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QChar('#'))) continue;
        const QString where = QStringLiteral("%1, line %2").arg(shown).arg(n + 1);
        if (line.startsWith(QChar('['))) {
            const QRegularExpressionMatch match = header.match(line);
            if (!match.hasMatch()) {
                error = QStringLiteral("%1: a section is [station SHORT]").arg(where);
                return false;
            }
            if (!finishSection()) return false;
            const QString shortName = match.captured(1);
            if (!olvo::recorder::isValidShortName(shortName)) {
                error = QStringLiteral("%1: the short name %2 is longer than 8 characters or holds one a file name "
                                       "may not (\\ / : * ? \" < > |)")
                            .arg(where, shortName);
                return false;
            }
            if (!shortNames.insert(shortName).second) {
                error = QStringLiteral("%1: a second [station %2]").arg(where, shortName);
                return false;
            }
            StationSection fresh;
            fresh.shortName = shortName;
            fresh.folder = file.parent_path() / shortName.toStdString();
            fresh.where = where;
            fresh.configFile = file;
            options.sections.push_back(std::move(fresh));
            section = &options.sections.back();
            continue;
        }
        const qsizetype equals = line.indexOf(QChar('='));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (equals < 0 || value.isEmpty()) {
            error = QStringLiteral("%1: \"key = value\" expected").arg(where);
            return false;
        }
        if (section) {
            if (!takeSectionKey(*section, file, key, value, error)) {
                error = QStringLiteral("%1: %2").arg(where, error);
                return false;
            }
            continue;
        }
        if (key == QStringLiteral("station")) {
            options.stations.push_back(fromConfigFolder(file, value));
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
        } else if (key == QStringLiteral("signing_key")) {
            options.signingKey = fromConfigFolder(file, value);
        } else {
            error = QStringLiteral("%1: unknown key %2").arg(where, key);
            return false;
        }
    }
    return finishSection();
}

std::optional<std::vector<StationSection>> readStationSections(const std::vector<std::filesystem::path>& files,
                                                                QString& error) {
    ServiceOptions options;
    for (const auto& file : files)
        if (!readConfigFile(file, options, error)) return std::nullopt;
    return options.sections;
}

}  // namespace olvo::service
