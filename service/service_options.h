#pragma once
// What olvod is told to run: the station folders and where its status is
// served, from the command line and an optional config file.

#include "service/access_tokens.h"
#include "platform/encoder/output_format.h"

#include <QHostAddress>
#include <QString>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace olvo::service {

// The status server's place. Off the network unless told otherwise.
struct ListenAddress {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8931;
    bool off = false;  // "off": no status server at all

    bool onlyLocal() const { return off || address.isLoopback(); }
    QString text() const;
};

// "127.0.0.1:8931", "[::1]:8931", "0.0.0.0:8931" or "off"; nothing when malformed.
std::optional<ListenAddress> parseListenAddress(const QString& text);

// A station declared in the config file: `[station SHORT]` and its keys.
// What it names is the truth for the station; what it leaves out comes from
// the station's folder, as for a `station = FOLDER` line.
struct StationSection {
    QString shortName;
    QString name;                  // empty: olvo.ini's
    QString source;                // pulse:NAME, alsa:DEVICE, stream:URL; empty: the last state's card
    std::filesystem::path folder;  // made with its files when missing; default: SHORT beside the config file
    std::optional<olvo::encoder::OutputFormat> format;  // nothing: the design's file
    int bitrate = 0;               // of a lossy sound format; 0: its default
    // Keys of olvo-extra.ini, in the order written.
    std::vector<std::pair<QString, QString>> extra;
    QString where;                 // "FILE, line N" of its header, for messages
    std::filesystem::path configFile;  // the file it is declared in
    bool operator==(const StationSection&) const = default;
};

struct ServiceOptions {
    std::vector<std::filesystem::path> stations;
    std::vector<StationSection> sections;  // the config file's [station …] sections
    std::vector<std::filesystem::path> configFiles;  // read again at SIGHUP
    std::optional<ListenAddress> http;  // --http, else the config file's, else a station's
    QString token;                      // the config file's http_token
    std::filesystem::path tokenFile;    // the file it was read from
    std::vector<AccessToken> tokens;    // the config file's `token = NAME ROLE SECRET` lines
    // The key every station signs its manifests with (`signing_key`); empty:
    // each station's own, olvo-signing.key in its folder.
    std::filesystem::path signingKey;

    // The shared archive (olvod.conf).
    std::filesystem::path configFolder;  // the config file's folder: the catalogue lies there by default
    QString catalogue;                   // `catalogue = sqlite:PATH | postgresql://…`
    QString archiveStore;                // `archive_store = s3://BUCKET/PREFIX`
    QString s3Endpoint;                  // `s3_endpoint = http://HOST:PORT`
    QString s3Region = QStringLiteral("us-east-1");
    std::filesystem::path s3CredentialsFile;
    qint64 s3PartBytes = 16LL << 20;     // `s3_part_size = 16M` (5M at least)
    qint64 s3MaxRate = 0;                // `s3_max_rate = 4M` bytes a second (0: no limit)
    int localDays = 0;                   // `local_days`: local copies deleted this long after upload
    int uploadBehindSeconds = 3600;      // `upload_behind`: the alarm once the oldest waits this long
    int uploadRetryMaxSeconds = 300;     // `upload_retry_max`: the longest wait between two tries
    std::filesystem::path archiveCache;  // `archive_cache` of a front: fetched recordings
    bool archiveOnly = false;            // --archive-only: serves the catalogue, records nothing
    bool help = false;
    bool version = false;
};

// The command line (argv[0] left out). On a fault `error` says what is wrong
// and nothing is returned.
std::optional<ServiceOptions> parseCommandLine(const QStringList& arguments, QString& error);

// The config file: UTF-8, "key = value" a line, "#" starting a comment;
// `station = FOLDER` (as many as there are stations; a relative folder is
// taken from the file's own folder), `http = ADDR:PORT`, `http_token = …`,
// `token = NAME ROLE SECRET` (as many as there are tokens; no two with one
// name or one secret),
// `signing_key = PATH` (relative: from the file's folder); then
// `[station SHORT]` sections, each with `name`, `source`, `folder`,
// `format`, `bitrate` and any key of olvo-extra.ini (continuous logging,
// alarms, retention, hold, floor, loudness). A section's own keys are
// checked here, a fault said with its file and line; the olvo-extra.ini
// values are judged by the station as when it reads that file.
// Its stations follow those of the command line.
bool readConfigFile(const std::filesystem::path& file, ServiceOptions& options, QString& error);
bool readArchiveKey(const std::filesystem::path& file, const QString& key, const QString& value, ServiceOptions& options,
                    QString& error);
// "16M", "512K", "5242880": bytes; nothing when malformed.
std::optional<qint64> parseSize(const QString& text);

// The [station …] sections of the config files alone, read again (SIGHUP).
std::optional<std::vector<StationSection>> readStationSections(const std::vector<std::filesystem::path>& files,
                                                                QString& error);

}  // namespace olvo::service
