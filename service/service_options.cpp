/*
 * Turns the command line and the config files it names into one ServiceOptions, or into the first
 * error met. parseCommandLine walks the arguments first and reads the config files afterwards, so
 * their values are added to options that already hold the command line's. readConfigFile sends
 * each line by where it stands: before the first section header to the service-wide and archive
 * keys, after it to the section opened last. readStationSections runs the same reader on fresh
 * options and keeps only the sections.
 */
#include "service/service_options.h"

#include "platform/audio/source_names.h"
#include "recorder/core/station.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <set>

namespace olvo::service {

namespace {

// One more token; a name or a secret given twice would make two callers one.
bool addTokenLine(const QString& value, std::vector<AccessToken>& tokens, QString& error) {
    // parseTokenLine writes the reason itself, which readConfigFile then puts behind the file and
    // line.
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
    // Reached only when neither name nor secret is known yet, so a refused token leaves the list
    // as it was. The messages above name tokens, never their secrets.
    tokens.push_back(std::move(*token));
    return true;
}

}  // namespace

QString ListenAddress::text() const {
    if (off) return QStringLiteral("off");
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and
    // parseListenAddress reads the same form back.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return host + QChar(':') + QString::number(port);
}

// Gives nothing, without a reason, for text of the wrong form; its callers write the message,
// since one speaks of --http and the other of a config line.
std::optional<ListenAddress> parseListenAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    ListenAddress listen;
    if (trimmed == QStringLiteral("off")) {
        // Returned at once, so address and port keep their initial values; off must be looked at
        // before them.
        listen.off = true;
        return listen;
    }
    // Either a host in brackets, which may hold colons, or one without brackets, which may not. An
    // IPv6 address without brackets is therefore refused rather than cut at the wrong colon.
    static const QRegularExpression form(QStringLiteral(R"(^(?:\[([0-9A-Fa-f:.]+)\]|([^:\[\]]+)):(\d{1,5})$)"));
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    const QString host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    // The only name accepted, and taken as the IPv4 loopback address without a lookup. Anything
    // else must be a numeric address, because setAddress resolves no names.
    if (host == QStringLiteral("localhost"))
        listen.address = QHostAddress(QHostAddress::LocalHost);
    else if (!listen.address.setAddress(host))
        return std::nullopt;
    const int port = match.captured(3).toInt();
    // Five digits can still be too large: 70000 fits the pattern and is refused here. So is 0,
    // which would let the system choose a port.
    if (port < 1 || port > 65535) return std::nullopt;
    listen.port = static_cast<quint16>(port);
    return listen;
}

std::optional<ServiceOptions> parseCommandLine(const QStringList& arguments, QString& error) {
    ServiceOptions options;
    // Only collected during the loop and read after it, so that --http wins over a config's http
    // wherever the two stand on the command line.
    std::vector<std::filesystem::path> configs;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const bool takesValue = argument == QStringLiteral("--http") || argument == QStringLiteral("--config");
        // Checked before a branch below steps to the next argument, so that step cannot go past
        // the end of the list.
        if (takesValue && i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs a value").arg(argument);
            return std::nullopt;
        }
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            options.help = true;
        } else if (argument == QStringLiteral("--version")) {
            options.version = true;
        } else if (argument == QStringLiteral("--archive-only")) {
            options.archiveOnly = true;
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
    // Before any config file is opened, so --help and --version work with a missing or broken
    // config. A bad option anywhere on the command line has already failed in the loop.
    if (options.help || options.version) return options;
    // Files are read in the order given into the same options: sections and stations add up, and
    // for most single values a later file replaces an earlier one.
    for (const auto& config : configs)
        if (!readConfigFile(config, options, error)) return std::nullopt;
    if (options.archiveOnly) {
        if (configs.empty()) {
            error = QStringLiteral("--archive-only needs --config FILE (its catalogue)");
            return std::nullopt;
        }
        // By now this list also holds the station lines of the config files, so a folder given
        // there is refused just like one on the command line.
        if (!options.stations.empty()) {
            error = QStringLiteral("--archive-only records nothing: no station folder may be given");
            return std::nullopt;
        }
        return options;
    }
    // Either kind is enough: folders given directly, or [station …] sections in a config file.
    if (options.stations.empty() && options.sections.empty()) {
        error = QStringLiteral("no station folder given");
        return std::nullopt;
    }
    return options;
}

namespace {

// The keys of olvo-extra.ini a section may set for its station.
const std::set<QString>& extraKeys() {
    // A key missing here is refused by takeSectionKey as unknown, so a new setting of
    // olvo-extra.ini must be added before a section can carry it.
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

// Relative paths start at the config file's folder, not at the process's working directory:
// "rec/AB" in /etc/olvo/a.conf means /etc/olvo/rec/AB. An absolute path is kept.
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
        // Two steps: the form is checked for every source, and a stream source must also pass
        // deviceOfSource, whose reason goes into the message. For the other kinds only the form is
        // checked here, not whether the device exists.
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
        // Kept as text in the order of the file; only the key is checked here, not the value.
        section.extra.emplace_back(key, value);
    } else if (key == QStringLiteral("station") || key == QStringLiteral("http") || key == QStringLiteral("http_token") ||
               key == QStringLiteral("token") || key == QStringLiteral("signing_key")) {
        // These keys are valid, but only at the top of the file. A message of their own tells the
        // reader to move the line, where "unknown key" would suggest a misspelling.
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
    // Waits for the end of the section because bitrate may stand before format. A section without
    // a format is judged as Wma; one without a bit rate has nothing to check.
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

// Both limits are allowed values. out is written only on success, so a refused value leaves the
// option as it was.
bool wholeNumber(const QString& value, int low, int high, int& out) {
    bool number = false;
    const int n = value.toInt(&number);
    if (!number || n < low || n > high) return false;
    out = n;
    return true;
}

}  // namespace

// The keys of the shared archive; false for a key that is none of them, or
// with `error` for a value that cannot be used.
bool readArchiveKey(const std::filesystem::path& file, const QString& key, const QString& value, ServiceOptions& options,
                    QString& error) {
    if (key == u"catalogue") options.catalogue = value;
    else if (key == u"archive_store") options.archiveStore = value;
    else if (key == u"s3_endpoint") {
        // Only the scheme is checked; whether the store can be reached shows with the first
        // request.
        if (!value.startsWith(QStringLiteral("http://")) && !value.startsWith(QStringLiteral("https://"))) {
            error = QStringLiteral("s3_endpoint wants http://HOST:PORT or https://HOST");
            return false;
        }
        options.s3Endpoint = value;
    } else if (key == u"s3_region") options.s3Region = value;
    else if (key == u"s3_credentials_file") options.s3CredentialsFile = fromConfigFolder(file, value);
    else if (key == u"archive_cache") options.archiveCache = fromConfigFolder(file, value);
    else if (key == u"s3_part_size") {
        const auto bytes = parseSize(value);
        // The limits in bytes are 5242880 and 5368709120, both allowed. A plain "5" is five bytes,
        // not megabytes, and is refused.
        if (!bytes || *bytes < (5LL << 20) || *bytes > (5LL << 30)) {
            error = QStringLiteral("s3_part_size wants a size from 5M to 5G");
            return false;
        }
        options.s3PartBytes = *bytes;
    } else if (key == u"s3_max_rate") {
        // parseSize takes a 0, which here means no limit, so only text that is not a size is
        // refused.
        const auto bytes = parseSize(value);
        if (!bytes) {
            error = QStringLiteral("s3_max_rate wants bytes a second (4M, 512K; 0: no limit)");
            return false;
        }
        options.s3MaxRate = *bytes;
    } else if (key == u"local_days") {
        if (!wholeNumber(value, 0, 36500, options.localDays)) {
            error = QStringLiteral("local_days wants a whole number of days (0 keeps the local copies)");
            return false;
        }
    } else if (key == u"upload_behind") {
        // The upper limit is 30 days: 30 * 86400 = 2592000 seconds, the number in the message.
        if (!wholeNumber(value, 1, 30 * 86400, options.uploadBehindSeconds)) {
            error = QStringLiteral("upload_behind wants seconds (1 to 2592000)");
            return false;
        }
    } else if (key == u"upload_retry_max") {
        if (!wholeNumber(value, 1, 3600, options.uploadRetryMaxSeconds)) {
            error = QStringLiteral("upload_retry_max wants seconds (1 to 3600)");
            return false;
        }
    } else {
        // error is left untouched, which is how readConfigFile tells an unknown key from a known
        // one with a bad value.
        return false;
    }
    return true;
}

// A whole number with an optional unit in either case, counted in powers of 1024: "512K" gives
// 524288 and "8 m" gives 8388608. Signs and fractions do not match the pattern and give nothing.
std::optional<qint64> parseSize(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^(\\d+)\\s*([KkMmGg]?)$"));
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    bool number = false;
    qint64 value = match.captured(1).toLongLong(&number);
    // number is false when the digits do not fit in a qint64, which the pattern alone cannot rule
    // out.
    if (!number || value > (1LL << 40)) return std::nullopt;
    const QString unit = match.captured(2).toUpper();
    if (unit == u"K") value <<= 10;
    else if (unit == u"M") value <<= 20;
    else if (unit == u"G") value <<= 30;
    return value;
}

bool readConfigFile(const std::filesystem::path& file, ServiceOptions& options, QString& error) {
    // The first config file decides the folder; later ones leave it alone.
    if (options.configFolder.empty()) options.configFolder = file.parent_path();
    const QString shown = QString::fromStdString(file.string());
    QFile config(shown);
    if (!config.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("the config file %1 cannot be read: %2").arg(shown, config.errorString());
        return false;
    }
    // Listed once it could be opened, before its lines are checked, so a file with a bad line is
    // in the list too.
    options.configFiles.push_back(file);
    static const QRegularExpression header(QStringLiteral(R"(^\[\s*station\s+(\S+)\s*\]$)"));
    const QStringList lines = QString::fromUtf8(config.readAll()).split(QChar('\n'));
    // Points into options.sections, and adding to that vector can move its elements. So it is set
    // anew right after each push_back and not used in between. Null means that no header was met
    // yet in this file.
    StationSection* section = nullptr;
    std::set<QString> shortNames;
    // Short names from files read earlier count as well, so a station cannot have one section in
    // each of two files.
    for (const StationSection& known : options.sections) shortNames.insert(known.shortName);
    // Runs where a section ends: at the next header and at the end of the file. It sees the
    // current section through its references, and passes when there is none yet. The message
    // points at the section's header line, since the trouble lies between two of its keys.
    auto finishSection = [&]() {
        if (section && !checkSection(*section, error)) {
            error = QStringLiteral("%1: %2").arg(section->where, error);
            return false;
        }
        return true;
    };
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        // '#' starts a comment only at the beginning of a line; later in a line it belongs to the
        // value, so a token or an address may contain it.
        if (line.isEmpty() || line.startsWith(QChar('#'))) continue;
        const QString where = QStringLiteral("%1, line %2").arg(shown).arg(n + 1);
        if (line.startsWith(QChar('['))) {
            const QRegularExpressionMatch match = header.match(line);
            if (!match.hasMatch()) {
                error = QStringLiteral("%1: a section is [station SHORT]").arg(where);
                return false;
            }
            // The section before must be checked first, while the pointer still leads to it.
            if (!finishSection()) return false;
            const QString shortName = match.captured(1);
            // Checked before the name becomes part of a folder's path below.
            if (!olvo::recorder::isValidShortName(shortName)) {
                error = QStringLiteral("%1: the short name %2 is longer than 8 characters or holds one a file name "
                                       "may not (\\ / : * ? \" < > |)")
                            .arg(where, shortName);
                return false;
            }
            // insert tells in one step whether the name was new; its second is false for a
            // repeated one.
            if (!shortNames.insert(shortName).second) {
                error = QStringLiteral("%1: a second [station %2]").arg(where, shortName);
                return false;
            }
            StationSection fresh;
            fresh.shortName = shortName;
            // The default, a folder named after the station beside the config file; a folder key
            // further down replaces it.
            fresh.folder = file.parent_path() / shortName.toStdString();
            fresh.where = where;
            fresh.configFile = file;
            options.sections.push_back(std::move(fresh));
            section = &options.sections.back();
            continue;
        }
        // The first '=' divides the line, so the value may hold more of them: "alarm_webhook =
        // x?a=b" gives the value "x?a=b". Without any, the result is -1, and the two pieces cut
        // below are dropped by the check after them.
        const qsizetype equals = line.indexOf(QChar('='));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (equals < 0 || value.isEmpty()) {
            error = QStringLiteral("%1: \"key = value\" expected").arg(where);
            return false;
        }
        // From the first header on, every setting belongs to a section, and there is no way back
        // to the service-wide keys within the file. The next file starts outside a section again.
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
            // A later http_token replaces an earlier one, whereas token lines add up. Both note
            // the file they came from, and the last such file is the one kept.
            options.token = value;
            options.tokenFile = file;
        } else if (key == QStringLiteral("token")) {
            if (!addTokenLine(value, options.tokens, error)) {
                error = QStringLiteral("%1: %2").arg(where, error);
                return false;
            }
            options.tokenFile = file;
        } else if (key == QStringLiteral("signing_key")) {
            options.signingKey = fromConfigFolder(file, value);
        } else if (!readArchiveKey(file, key, value, options, error)) {
            // Relies on error being empty when the file's reading began: text left from before
            // would be shown here in place of the unknown key.
            if (error.isEmpty()) error = QStringLiteral("unknown key %1").arg(key);
            error = where + QStringLiteral(": ") + error;
            return false;
        }
    }
    // The last section has no header after it, so its check happens here; a file without sections
    // passes.
    return finishSection();
}

std::optional<std::vector<StationSection>> readStationSections(const std::vector<std::filesystem::path>& files,
                                                                QString& error) {
    // Starts from empty options, so short names are compared only among the given files.
    // Service-wide keys are still parsed, and a bad one fails the call, but their values are
    // dropped with this object.
    ServiceOptions options;
    for (const auto& file : files)
        if (!readConfigFile(file, options, error)) return std::nullopt;
    // Reached only when every file was read without error, so the caller gets all sections or
    // none.
    return options.sections;
}

}  // namespace olvo::service
