#pragma once
// The service's HTTP server: GET /status (JSON, one object per station by its
// short name), GET /health (200 when every station is healthy, else 503) and
// POST /reload (every station's settings read again, as SIGHUP does).
// With tokens every request must carry one, "Authorization: Bearer TOKEN",
// or the token as the password of HTTP basic authentication (what a browser
// asks its user for), and the token's role must allow what is asked
// (service/access_tokens.h). The connections come through an HttpFront,
// which bounds what a client can hold. The archive's routes share the server
// and the tokens.

#include "service/service_options.h"
#include "service/levels.h"
#include "service/station_host.h"
#include "service/archive_routes.h"
#include "service/http_front.h"
#include "service/event_stream.h"

#include <QHttpServer>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace olvo::service {

class StatusServer : public QObject {
    Q_OBJECT
public:
    StatusServer(std::vector<const StationHost*> stations, AccessTokens tokens,
                 qint64 clipMaxSeconds = kDefaultClipMaxSeconds, FrontLimits limits = {}, QObject* parent = nullptr);
    // False with the reason when the address cannot be listened on.
    bool listen(const ListenAddress& where, QString& error);
    quint16 port() const { return port_; }
    // The stations served now (a SIGHUP added or removed some).
    void setStations(std::vector<const StationHost*> stations);

    QJsonObject statusDocument() const;
    // The archive's routes, for where they read from.
    ArchiveRoutes& archive() { return *archive_; }
    // More of a station's part of /status (the uploads to the store).
    void setStationExtra(std::function<void(const QString& shortName, QJsonObject& station)> extra) {
        stationExtra_ = std::move(extra);
    }
    // The stations that are not healthy, each with the reason.
    QJsonObject unhealthyStations() const;

signals:
    // An admin asked for the stations' settings to be read again.
    void reloadAsked(const QString& caller);

private:
    // Any token of the service (the rights of listen).
    bool authorised(const QHttpServerRequest& request) const;
    std::optional<Caller> callerOf(const QHttpServerRequest& request) const;
    void addRoutes();
    void answerReload(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    std::vector<const StationHost*> stations_;
    AccessTokens tokens_;
    QHttpServer server_;
    FrontLimits limits_;
    quint16 port_ = 0;
    std::unique_ptr<ArchiveRoutes> archive_;
    std::unique_ptr<EventStream> events_;
    std::function<void(const QString&, QJsonObject&)> stationExtra_;
};

// The request carries the token: "Bearer TOKEN", or "Basic" with TOKEN as
// the password (any user name); the scheme in any case, the base64 strict.
// Compared in constant time.
bool carriesToken(const QByteArray& authorization, const QByteArray& token);

// One station's part of /status.
QJsonObject stationJson(const StationStatus& status, const std::optional<Levels>& levels);
// Why a station is not healthy, or an empty text when it is.
QString unhealthyReason(const StationStatus& status);

}  // namespace olvo::service
