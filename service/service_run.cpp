#include "platform/evidence/signing_key.h"
#include "service/service_run.h"

#include "platform/encoder/encoder_log.h"
#include "platform/services/exit_signals.h"
#include "recorder/core/extra_settings.h"
#include "service/archive_front.h"
#include "service/archive_reader.h"
#include "service/journal_stream.h"
#include "service/station_setup.h"
#include "service/texts.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace olvo::service {

namespace {

// How long a station's thread may go without looking at its station, and a
// recording without growing, before the watchdog is no longer fed.
constexpr auto kHeartbeatLimit = std::chrono::seconds(5);
constexpr auto kProgressLimit = std::chrono::seconds(15);
// The longest the stations get to finish their files after a signal.
constexpr int kStopLimitMilliseconds = 60'000;
// The exit code of wrong use, which the systemd unit does not restart.
constexpr int kWrongUse = 2;

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Shorter tokens are warned about: a token guessed gives the archive away.
constexpr qsizetype kShortestToken = 16;

bool othersCanRead(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && (info.st_mode & S_IROTH) != 0;
}

void warn(const QString& line) { writeJournalLines(QStringLiteral("olvod: ") + line, JournalPriority::Warning); }

long long openFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
    return static_cast<long long>(limit.rlim_cur);
}

std::filesystem::path comparable(const std::filesystem::path& path) {
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

}  // namespace

ServiceRun::ServiceRun(ServiceOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    installJournalMessageHandler();
    olvo::encoder::routeFfmpegLog();
    // Every station signs its manifests with the config's key, else its own.
    olvo::evidence::setSigningKeyFile(options_.signingKey);
    connect(&watchdog_, &QTimer::timeout, this, &ServiceRun::pingWatchdog);
    stopDeadline_.setSingleShot(true);
    // A station hung in its stop would hold the ending forever (its thread
    // cannot be joined): the others' files are closed by now, so end at once.
    connect(&stopDeadline_, &QTimer::timeout, this, [] {
        writeJournalLines(QStringLiteral("olvod: the stations did not finish within %1 s; ending without them")
                              .arg(kStopLimitMilliseconds / 1000),
                          JournalPriority::Error);
        std::fflush(stderr);
        std::_Exit(1);
    });
}

ServiceRun::~ServiceRun() = default;

// Every folder is there, and no two stations share a short name: it names
// their files and their part of the status.
bool ServiceRun::checkStations(QString& error) {
    std::set<QString> seen;
    std::set<std::filesystem::path> folders;
    // A folder named alone must be whole: it is never run on defaults.
    for (const auto& folder : options_.stations)
        if (const QString lacks = whatStationFolderLacks(folder); !lacks.isEmpty()) {
            error = lacks;
            return false;
        }
    std::vector<std::filesystem::path> all = options_.stations;
    for (const StationSection& section : options_.sections) all.push_back(section.folder);
    for (const auto& folder : all) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            error = QStringLiteral("no station folder %1").arg(pathText(folder));
            return false;
        }
        if (!folders.insert(comparable(folder)).second) {
            error = QStringLiteral("the station folder %1 is given twice").arg(pathText(folder));
            return false;
        }
        const auto identity = readStationIdentity(folder);
        if (!identity) {
            error = QStringLiteral("the settings of %1 cannot be read").arg(pathText(folder / "olvo.ini"));
            return false;
        }
        if (!seen.insert(identity->shortName).second) {
            error = QStringLiteral("two stations with the short name %1 (the second in %2)")
                        .arg(identity->shortName, pathText(folder));
            return false;
        }
    }
    return true;
}

// The command line's address, else the config file's, else the first the
// stations' extra settings name; a token from the config file or a station's;
// the longest clip the archive serves from the first station that says it.
bool ServiceRun::chooseListenAddress(QString& error) {
    std::optional<ListenAddress> listen = options_.http;
    token_ = options_.token;
    tokenFile_ = options_.tokenFile;
    bool clipMaxChosen = false;
    for (const auto& folder : options_.stations) {
        olvo::recorder::ExtraSettings extra;
        if (extra.load(folder / olvo::recorder::kExtraSettingsFile.toStdString())) continue;
        if (!listen) {
            if (const auto http = extra.value(QStringLiteral("http"))) {
                listen = parseListenAddress(*http);
                if (!listen) {
                    error = QStringLiteral("http = %1 in %2 is not ADDRESS:PORT or off").arg(*http, pathText(folder));
                    return false;
                }
            }
        }
        if (token_.isEmpty())
            if (const auto token = extra.value(QStringLiteral("http_token"))) {
                token_ = *token;
                tokenFile_ = folder / olvo::recorder::kExtraSettingsFile.toStdString();
            }
        if (const auto hours = extra.value(QStringLiteral("clip_max_hours")); hours && !clipMaxChosen) {
            bool number = false;
            const double value = hours->trimmed().toDouble(&number);
            if (!number || value <= 0 || value > 24 * 366) {
                error = QStringLiteral("clip_max_hours = %1 in %2 is not a number of hours").arg(*hours, pathText(folder));
                return false;
            }
            clipMaxSeconds_ = static_cast<qint64>(value * 3600);
            clipMaxChosen = true;
        }
    }
    listen_ = listen.value_or(ListenAddress{});
    if (!gatherTokens(error)) return false;
    if (!tokens_.empty() && !listen_.off) warnAboutToken();
    if (!listen_.onlyLocal() && tokens_.empty()) {
        error = QStringLiteral("listening on %1 reaches beyond this machine: set http_token first (or token lines)")
                    .arg(listen_.text());
        return false;
    }
    return true;
}

// http_token has every right; the token lines have their roles. One secret
// is one caller.
bool ServiceRun::gatherTokens(QString& error) {
    std::vector<AccessToken> tokens;
    if (!token_.isEmpty()) tokens.push_back({QString::fromLatin1(kHttpTokenName), Role::Admin, token_.toUtf8()});
    for (const AccessToken& token : options_.tokens) {
        if (!token_.isEmpty() && token.secret == token_.toUtf8()) {
            error = QStringLiteral("the token %1 has the secret of http_token").arg(token.name);
            return false;
        }
        if (token.name == QLatin1String(kHttpTokenName)) {
            error = QStringLiteral("a token line may not be named %1").arg(token.name);
            return false;
        }
        tokens.push_back(token);
    }
    tokens_ = AccessTokens(std::move(tokens));
    return true;
}

// Said, not refused: a station whose token was good enough yesterday keeps recording.
void ServiceRun::warnAboutToken() const {
    if (!tokenFile_.empty() && othersCanRead(tokenFile_)) warn(texts::kTokenFileReadable.arg(pathText(tokenFile_)));
    if (!options_.tokens.empty() && !options_.tokenFile.empty() && options_.tokenFile != tokenFile_ &&
        othersCanRead(options_.tokenFile))
        warn(texts::kTokenFileReadable.arg(pathText(options_.tokenFile)));
    if (!token_.isEmpty() && token_.size() < kShortestToken) warn(texts::kTokenShort.arg(token_.size()).arg(kShortestToken));
    for (const AccessToken& token : options_.tokens)
        if (token.secret.size() < kShortestToken)
            warn(texts::kNamedTokenShort.arg(token.name).arg(token.secret.size()).arg(kShortestToken));
}

// POST /reload: as SIGHUP, the station's log saying who asked.
void ServiceRun::reloadFor(const QString& caller) {
    const QString how = caller.isEmpty() ? QStringLiteral("HTTP") : QStringLiteral("HTTP, ") + caller;
    writeJournalLines(QStringLiteral("olvod: settings read again, asked over HTTP by %1")
                          .arg(caller.isEmpty() ? QStringLiteral("a client without token") : caller),
                      JournalPriority::Info);
    reload(how);
}

// The config's sections and every station's settings read again.
void ServiceRun::reload(const QString& how) {
    rereadSections();
    for (auto& station : stations_) station->reloadSettings(how);
}

// A section's folder is made or completed before anything runs: what it
// names is the truth for its station.
bool ServiceRun::prepareSections(QString& error) {
    for (const StationSection& section : options_.sections) {
        // Said, not refused, as for the token.
        if (sourceHoldsPassword(section.source) && othersCanRead(section.configFile))
            warn(texts::kStreamPasswordReadable.arg(pathText(section.configFile), section.shortName));
        QStringList made;
        error = prepareStationFolder(section, made);
        for (const QString& what : made)
            writeJournalLines(QStringLiteral("olvod: [station %1]: made %2").arg(section.shortName, what), JournalPriority::Info);
        if (!error.isEmpty()) return false;
    }
    return true;
}

StationHost* ServiceRun::addStation(const std::filesystem::path& folder, const StationSection* section) {
    stations_.push_back(std::make_unique<StationHost>(folder));
    StationHost* host = stations_.back().get();
    if (section) {
        host->setRecordingFormat(section->format.value_or(olvo::encoder::OutputFormat::Wma), section->bitrate);
        sections_[section->shortName] = *section;
        sectionOf_[host] = section->shortName;
    }
    return host;
}

void ServiceRun::serveStations() {
    // The catalogue and the uploads follow the stations a SIGHUP added or
    // stopped (a stopped one's queue waits in its folder for its next start).
    if (feeder_ || uploader_) {
        feeder_.reset();
        uploader_.reset();
        startArchiveKeeping();
    }
    if (!server_) return;
    std::vector<const StationHost*> hosts;
    for (const auto& station : stations_) hosts.push_back(station.get());
    server_->setStations(std::move(hosts));
}

bool ServiceRun::start(QString& error) {
    if (options_.archiveOnly) return startFront(error);
    if (!prepareSections(error) || !checkStations(error) || !chooseListenAddress(error) || !readStoreSettings(s3_, store_, error)) {
        startFailureExitCode_ = kWrongUse;
        return false;
    }
    if (!openCatalogue(error)) return false;
    std::vector<const StationHost*> hosts;
    for (const auto& folder : options_.stations) hosts.push_back(addStation(folder, nullptr));
    for (const StationSection& section : options_.sections) hosts.push_back(addStation(section.folder, &section));
    if (!listen_.off) {
        server_ = std::make_unique<StatusServer>(hosts, tokens_, clipMaxSeconds_, FrontLimits::forOpenFiles(openFileLimit()));
        // After the answer: the stations a reload adds or stops change the server's list.
        connect(server_.get(), &StatusServer::reloadAsked, this, &ServiceRun::reloadFor, Qt::QueuedConnection);
        if (!server_->listen(listen_, error)) return false;
        // A day is read from the catalogue and the day's files only.
        server_->archive().setReaders([catalogue = catalogue_](const StationStatus& status) {
            return std::make_shared<LocalArchiveReader>(status.mediaFolder, status.shortName, catalogue);
        });
        const ListenAddress bound{listen_.address, server_->port(), false};
        writeJournalLines(QStringLiteral("olvod: status on http://%1/status, the archive on http://%2/")
                              .arg(bound.text(), bound.text()),
                          JournalPriority::Info);
    }
    for (auto& station : stations_) {
        if (!station->startUp(error)) {
            if (station->startUpFailedForGood()) startFailureExitCode_ = kWrongUse;
            stopStations(QStringLiteral("olvod start failed"), 1);
            return false;
        }
        // A signal that came during the start-ups ends the service before
        // anything is recorded (the event loop reads it later).
        if (olvo::platform::exitSignalPending()) return true;
    }
    for (auto& station : stations_) station->start();
    startArchiveKeeping();
    notifier_.send(QByteArrayLiteral("READY=1\nSTATUS=") +
                   QByteArray::number(qulonglong(stations_.size())) + QByteArrayLiteral(" station(s) running"));
    if (const auto timeout = notifier_.watchdogTimeout()) {
        // Twice in every period, as systemd advises.
        watchdog_.start(static_cast<int>(std::max<long long>(100, timeout->count() / 2000)));
    }
    return true;
}

bool ServiceRun::stationsAlive() const {
    const SteadyTime now = std::chrono::steady_clock::now();
    for (const auto& station : stations_) {
        const StationStatus status = station->status();
        if (now - status.heartbeat > kHeartbeatLimit) return false;
        if (status.recording && now - status.lastProgress > kProgressLimit) return false;
    }
    return true;
}

// Not fed while a station hangs: systemd ends and restarts the service.
void ServiceRun::pingWatchdog() {
    if (stopping_) return;
    if (stationsAlive()) notifier_.send(QByteArrayLiteral("WATCHDOG=1"));
}

void ServiceRun::onSignal(int signalNumber) {
    if (signalNumber == SIGHUP) {
        reload(QStringLiteral("SIGHUP"));
        return;
    }
    stopStations(olvo::platform::exitSignalName(signalNumber), 0);
}

// The config's sections again: a station whose section is gone finishes its
// file and stops, a new section's station starts, a changed one has its
// folder's files brought to the section (its format from the next file on).
// A config that cannot be read changes nothing.
void ServiceRun::rereadSections() {
    if (options_.configFiles.empty() || stopping_) return;
    QString error;
    const auto sections = readStationSections(options_.configFiles, error);
    if (!sections) {
        warn(QStringLiteral("the config is not read again, the stations run on as they are: %1").arg(error));
        return;
    }
    std::map<QString, const StationSection*> wanted;
    for (const StationSection& section : *sections) wanted[section.shortName] = &section;
    for (auto it = stations_.begin(); it != stations_.end();) {
        const auto of = sectionOf_.find(it->get());
        if (of == sectionOf_.end() || wanted.count(of->second)) {
            ++it;
            continue;
        }
        writeJournalLines(QStringLiteral("olvod: [station %1] is gone from the config: its station stops").arg(of->second),
                          JournalPriority::Info);
        (*it)->stop(QStringLiteral("SIGHUP"));
        sections_.erase(of->second);
        sectionOf_.erase(of);
        retired_.push_back(std::move(*it));
        it = stations_.erase(it);
    }
    for (const StationSection& section : *sections) {
        const auto known = sections_.find(section.shortName);
        if (known != sections_.end() && known->second == section) continue;
        QStringList made;
        const QString failed = prepareStationFolder(section, made);
        for (const QString& what : made)
            writeJournalLines(QStringLiteral("olvod: [station %1]: made %2").arg(section.shortName, what), JournalPriority::Info);
        if (!failed.isEmpty()) {
            warn(failed);
            continue;
        }
        if (known != sections_.end()) {
            for (const auto& [host, name] : sectionOf_)
                if (name == section.shortName)
                    const_cast<StationHost*>(host)->setRecordingFormat(
                        section.format.value_or(olvo::encoder::OutputFormat::Wma), section.bitrate);
            if (known->second.source != section.source)
                warn(QStringLiteral("[station %1]: the new source is recorded from the next start of olvod").arg(section.shortName));
            known->second = section;
            continue;
        }
        StationHost* host = addStation(section.folder, &section);
        QString why;
        if (!host->startUp(why)) {
            warn(QStringLiteral("[station %1] cannot start: %2").arg(section.shortName, why));
            sections_.erase(section.shortName);
            sectionOf_.erase(host);
            retired_.push_back(std::move(stations_.back()));
            stations_.pop_back();
            continue;
        }
        host->start();
        writeJournalLines(QStringLiteral("olvod: [station %1] started").arg(section.shortName), JournalPriority::Info);
    }
    serveStations();
}

// Every station finishes its file at the same time, each on its own thread.
void ServiceRun::stopStations(const QString& name, int exitCode) {
    if (stopping_) return;
    stopping_ = true;
    exitCode_ = exitCode;
    watchdog_.stop();
    notifier_.send(QByteArrayLiteral("STOPPING=1"));
    stationsRunning_ = static_cast<int>(stations_.size());
    if (stationsRunning_ == 0) {
        emit ended(exitCode_);
        return;
    }
    for (auto& station : stations_) {
        connect(station.get(), &StationHost::finished, this, &ServiceRun::stationFinished);
        station->stop(name);
    }
    stopDeadline_.start(kStopLimitMilliseconds);
}

void ServiceRun::stationFinished() {
    if (--stationsRunning_ > 0) return;
    stopDeadline_.stop();
    // The files just finished go into the catalogue before the end.
    if (feeder_) feeder_->waitForTurn(std::chrono::seconds(5));
    emit ended(exitCode_);
}

// The catalogue named in olvod.conf, else SQLite beside it; none for an
// olvod started without a config file (its archive is read file by file).
bool ServiceRun::openCatalogue(QString& error) {
    QString text = options_.catalogue;
    if (text.isEmpty() && !options_.configFolder.empty()) text = QStringLiteral("sqlite:olvo-catalogue.db");
    if (text.isEmpty()) return true;
    const auto address = parseCatalogueAddress(text, options_.configFolder, error);
    if (!address) {
        startFailureExitCode_ = kWrongUse;
        return false;
    }
    try {
        QString said;
        catalogue_ = std::make_shared<Catalogue>(*address, said);
        if (!said.isEmpty()) warn(said);
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
    writeJournalLines(QStringLiteral("olvod: the archive's catalogue is %1").arg(address->text()), JournalPriority::Info);
    return true;
}

// archive_store with its endpoint and credentials; the credentials are never
// logged, and a file others can read is warned about.
bool ServiceRun::readStoreSettings(S3Settings& s3, std::optional<StoreAddress>& store, QString& error) {
    if (options_.archiveStore.isEmpty() && !options_.archiveOnly) return true;
    if (!options_.archiveStore.isEmpty()) {
        store = parseStoreAddress(options_.archiveStore, error);
        if (!store) return false;
    }
    if (options_.s3Endpoint.isEmpty()) {
        if (options_.archiveOnly) return true;  // a front on the recorders' machine reads their files
        error = QStringLiteral("archive_store needs s3_endpoint = http://HOST:PORT");
        return false;
    }
    if (options_.s3CredentialsFile.empty()) {
        error = QStringLiteral("the archive store needs s3_credentials_file = PATH (two lines: access key, secret key)");
        return false;
    }
    const auto credentials = readS3Credentials(options_.s3CredentialsFile, error);
    if (!credentials) return false;
    if (othersCanRead(options_.s3CredentialsFile))
        warn(QStringLiteral("the store's credentials file %1 can be read by other users: chmod o-r %1")
                 .arg(pathText(options_.s3CredentialsFile)));
    s3.endpoint = options_.s3Endpoint;
    s3.region = options_.s3Region;
    s3.credentials = *credentials;
    s3.maxSendBytesPerSecond = options_.s3MaxRate;
    if (store) s3.bucket = store->bucket;
    return true;
}

void ServiceRun::startArchiveKeeping() {
    std::vector<StationHost*> hosts;
    std::vector<const StationHost*> seen;
    for (auto& station : stations_) {
        hosts.push_back(station.get());
        seen.push_back(station.get());
    }
    if (store_) {
        UploadSettings settings;
        settings.store = *store_;
        settings.s3 = s3_;
        settings.partBytes = options_.s3PartBytes;
        settings.retryMaxSeconds = options_.uploadRetryMaxSeconds;
        settings.behindSeconds = options_.uploadBehindSeconds;
        settings.localDays = options_.localDays;
        uploader_ = std::make_unique<StoreUploader>(settings, hosts);
        writeJournalLines(QStringLiteral("olvod: sealed recordings are uploaded to %1 at %2").arg(store_->text(), s3_.endpoint),
                          JournalPriority::Info);
        // Looked up at every request: a SIGHUP that changes the stations makes a new one.
        if (server_)
            server_->setStationExtra([this](const QString& shortName, QJsonObject& station) {
                if (uploader_) station[QStringLiteral("upload")] = uploader_->statusOf(shortName);
            });
    }
    if (catalogue_) {
        StoreUploader* uploader = uploader_.get();
        StoredCopies copies;
        if (uploader) copies = [uploader](const QString& shortName) { return uploader->copies(shortName); };
        feeder_ = std::make_unique<CatalogueFeeder>(catalogue_, seen, store_ ? store_->text() : QString(), copies);
    }
}

// olvod --archive-only: every station of the catalogue, nothing recorded.
bool ServiceRun::startFront(QString& error) {
    if (!chooseListenAddress(error) || !readStoreSettings(s3_, store_, error)) {
        startFailureExitCode_ = kWrongUse;
        return false;
    }
    if (!openCatalogue(error)) return false;
    if (!catalogue_) {
        error = QStringLiteral("--archive-only needs a catalogue");
        startFailureExitCode_ = kWrongUse;
        return false;
    }
    if (listen_.off) {
        error = QStringLiteral("--archive-only serves the archive: http may not be off");
        startFailureExitCode_ = kWrongUse;
        return false;
    }
    server_ = std::make_unique<StatusServer>(std::vector<const StationHost*>{}, tokens_, clipMaxSeconds_,
                                             FrontLimits::forOpenFiles(openFileLimit()));
    if (!server_->listen(listen_, error)) return false;
    server_->archive().setReaders([catalogue = catalogue_](const StationStatus& status) {
        return std::make_shared<CatalogueArchiveReader>(catalogue, status.shortName);
    });
    const std::filesystem::path cache =
        options_.archiveCache.empty() ? options_.configFolder / "olvo-archive-cache" : options_.archiveCache;
    fetcher_ = std::make_shared<StoreFetcher>(catalogue_, s3_, cache);
    server_->archive().setPieceFetcher([fetcher = fetcher_](const StationStatus& station, ClipPlan& plan) {
        fetcher->fetch(station, plan);
    });
    server_->archive().setEvidenceFetcher([fetcher = fetcher_](const StationStatus& station, const QDate& first, const QDate& last) {
        fetcher->fetchEvidence(station, first, last);
    });
    refreshFrontStations();
    // Stations a recorder adds later are served from its first rows on.
    connect(&frontRefresh_, &QTimer::timeout, this, &ServiceRun::refreshFrontStations);
    frontRefresh_.start(30'000);
    const ListenAddress bound{listen_.address, server_->port(), false};
    writeJournalLines(QStringLiteral("olvod: archive front of the catalogue %1 on http://%2/")
                          .arg(catalogue_->address().text(), bound.text()),
                      JournalPriority::Info);
    notifier_.send(QByteArrayLiteral("READY=1\nSTATUS=archive front"));
    return true;
}

void ServiceRun::refreshFrontStations() {
    QString error;
    const auto stations = catalogue_->stations(error);
    if (!stations) {
        warn(QStringLiteral("the catalogue's stations cannot be read: %1").arg(error));
        return;
    }
    std::vector<std::shared_ptr<const ArchiveStation>> served;
    for (const CataloguedStation& station : *stations) {
        // A short name names a folder of the cache: one that could lead out
        // of it is not a station's (a recorder never writes one).
        const QString& name = station.shortName;
        if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(u'\\') || name.contains(QChar(0))) {
            warn(QStringLiteral("the catalogue names a station \"%1\" that is no short name: not served").arg(name));
            continue;
        }
        served.push_back(std::make_shared<CataloguedArchiveStation>(station, fetcher_->cache()));
    }
    server_->archive().setServedStations(std::move(served));
}

}  // namespace olvo::service
