#pragma once
// The running service: its stations, the status server, the signals and
// systemd's notifications.

#include "service/catalogue.h"
#include "service/catalogue_feeder.h"
#include "service/service_options.h"
#include "service/store_uploader.h"
#include "service/station_host.h"
#include "service/status_server.h"
#include "service/systemd_notify.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

namespace olvo::service {

class ServiceRun : public QObject {
    Q_OBJECT
public:
    explicit ServiceRun(ServiceOptions options, QObject* parent = nullptr);
    ~ServiceRun() override;

    // Checks the stations, listens, starts every station and tells systemd
    // it is ready. False with the reason (every started station ended again).
    bool start(QString& error);
    // After a failed start: 2 when the service was told something that cannot
    // run (a missing or unreadable station folder, a clash of names, a bad
    // setting: starting again would not mend it), 1 when it may pass (the
    // port or a folder busy, a card that failed).
    int startFailureExitCode() const { return startFailureExitCode_; }
    // A signal's number, from the event loop.
    void onSignal(int signalNumber);

    // The stations are alive: each station's thread looked at it lately, and
    // each recording grew lately.
    bool stationsAlive() const;
    // Stations are finishing (ended() follows).
    bool stopping() const { return stopping_; }

signals:
    // The service is over; the program's exit code.
    void ended(int exitCode);

private:
    bool checkStations(QString& error);
    // The [station …] sections' folders made or completed; their hosts told their format.
    bool prepareSections(QString& error);
    StationHost* addStation(const std::filesystem::path& folder, const StationSection* section);
    // SIGHUP: the sections read again; a new one starts its station, a removed one finishes its file and stops.
    void rereadSections();
    void serveStations();
    bool chooseListenAddress(QString& error);
    void stopStations(const QString& signalName, int exitCode);
    void stationFinished();
    void pingWatchdog();
    void warnAboutToken() const;
    bool gatherTokens(QString& error);
    void reloadFor(const QString& caller);
    void reload(const QString& how);
    // The shared archive: the catalogue, the uploads, the front.
    bool openCatalogue(QString& error);
    bool readStoreSettings(S3Settings& s3, std::optional<StoreAddress>& store, QString& error);
    void startArchiveKeeping();
    bool startFront(QString& error);
    void refreshFrontStations();

    ServiceOptions options_;
    ListenAddress listen_;
    QString token_;
    std::filesystem::path tokenFile_;  // where the token was read from
    AccessTokens tokens_;              // http_token and the token lines, each with its role
    qint64 clipMaxSeconds_ = kDefaultClipMaxSeconds;
    std::vector<std::unique_ptr<StationHost>> stations_;
    // The sections each running station of a section was started with (by short name).
    std::map<QString, StationSection> sections_;
    std::map<const StationHost*, QString> sectionOf_;
    // Stations a SIGHUP removed: finishing or finished, kept until the end.
    std::vector<std::unique_ptr<StationHost>> retired_;
    std::unique_ptr<StatusServer> server_;
    std::shared_ptr<Catalogue> catalogue_;
    std::unique_ptr<StoreUploader> uploader_;
    std::unique_ptr<CatalogueFeeder> feeder_;
    std::shared_ptr<class StoreFetcher> fetcher_;
    QTimer frontRefresh_;
    S3Settings s3_;
    std::optional<StoreAddress> store_;
    SystemdNotifier notifier_ = SystemdNotifier::fromEnvironment();
    QTimer watchdog_;
    QTimer stopDeadline_;
    int stationsRunning_ = 0;
    bool stopping_ = false;
    int exitCode_ = 0;
    int startFailureExitCode_ = 1;
};

}  // namespace olvo::service
