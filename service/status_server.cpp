/*
 * Serves the stations' state over HTTP as JSON, a health verdict, a stream of changes, and a
 * request to reload. Each route set up here first checks the caller's token through callerOf, then
 * asks the hosts for their status at that moment; no status is kept between requests. stationJson
 * shapes a station for both /status and /events, and unhealthyReason feeds /health. The routes are
 * registered in the constructor and nothing is served until listen binds a front. The hosts are
 * plain pointers that this class does not delete, so they must outlive their place in stations_. A
 * reload is not done here but passed on as a signal.
 */
#include "service/status_server.h"

#include "service/access_log.h"
#include "service/http_front.h"
#include "service/levels.h"

#include <QJsonDocument>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>

#include <cmath>
#include <QJsonDocument>


namespace olvo::service {

namespace {

using StatusCode = QHttpServerResponse::StatusCode;

constexpr const char* kAskForToken = "Basic realm=\"olvod\", charset=\"UTF-8\"";

QJsonValue textOrNull(const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

// A negative number stands for "not known" and becomes null, while 0 stays a real 0.
QJsonValue numberOrNull(qint64 value) { return value < 0 ? QJsonValue() : QJsonValue(double(value)); }

// Taking the array by reference fixes its length: a measurement with another number of channels
// would not compile.
QJsonArray pair(const double (&values)[2]) { return QJsonArray{values[0], values[1]}; }

QHttpServerResponse json(const QJsonObject& body, StatusCode code = StatusCode::Ok) {
    QHttpServerResponse response(body, code);
    response.addHeader("Cache-Control", "no-store");
    return response;
}

}  // namespace

// Every reason there is, the alarms up named with their texts.
QString unhealthyReason(const StationStatus& status) {
    // healthy() decides and the lines below only explain. unhealthyStations takes an empty text
    // for health, so a new condition in healthy() needs its reason here too.
    if (status.healthy()) return {};
    QStringList reasons;
    if (!status.armed) reasons << QStringLiteral("not armed");
    // A lost card hides the "not recording" reason that would follow from it, and is told even
    // when the station is not armed.
    if (status.deviceLost)
        reasons << QStringLiteral("sound card lost: ") + status.card;
    else if (status.armed && !status.captureRunning)
        reasons << QStringLiteral("sound card not recording: ") + status.card;
    // Asked only while the card runs, so a stopped card is not reported a second time as missing
    // logging.
    if (status.armed && status.captureRunning && status.continuous && !status.recording)
        reasons << QStringLiteral("continuous logging is not recording");
    for (const auto& [alarm, text] : status.alarms) reasons << QStringLiteral("alarm %1: %2").arg(alarm, text);
    return reasons.join(QStringLiteral("; "));
}

QJsonObject stationJson(const StationStatus& status, const std::optional<Levels>& measured) {
    QJsonObject station;
    station[QStringLiteral("name")] = status.name;
    station[QStringLiteral("folder")] = QString::fromStdString(status.folder.string());
    station[QStringLiteral("card")] = status.card;
    station[QStringLiteral("mode")] = status.continuous ? QStringLiteral("continuous") : QStringLiteral("daily");
    station[QStringLiteral("armed")] = status.armed;
    station[QStringLiteral("recording")] = status.recording;
    station[QStringLiteral("healthy")] = status.healthy();
    station[QStringLiteral("status")] = status.statusText;
    station[QStringLiteral("device_lost")] = status.deviceLost;
    station[QStringLiteral("file")] = textOrNull(status.file);
    station[QStringLiteral("file_bytes")] = numberOrNull(status.fileBytes);
    station[QStringLiteral("recorded_seconds")] = status.recordedSeconds;
    station[QStringLiteral("planned_seconds")] = status.plannedSeconds;
    station[QStringLiteral("last_error")] = textOrNull(status.lastError);
    station[QStringLiteral("free_bytes")] = numberOrNull(status.freeBytes);
    QJsonArray alarms;
    for (const auto& [alarm, text] : status.alarms)
        alarms.append(QJsonObject{{QStringLiteral("alarm"), alarm}, {QStringLiteral("text"), text}});
    station[QStringLiteral("alarms")] = alarms;
    // Stays null when nothing was measured; the field itself is there either way.
    QJsonValue levels;
    if (measured)
        levels = QJsonObject{{QStringLiteral("peak_dbfs"), pair(measured->peak)},
                             {QStringLiteral("rms_dbfs"), pair(measured->rms)}};
    station[QStringLiteral("levels")] = levels;
    // Rounded to one decimal: -23.16 becomes -231.6, then -232, and goes out as -23.2. A value not
    // measured is null.
    const auto lufs = [](const std::optional<double>& v) { return v ? QJsonValue(std::round(*v * 10) / 10) : QJsonValue(); };
    station[QStringLiteral("loudness")] = QJsonObject{{QStringLiteral("momentary_lufs"), lufs(status.momentaryLufs)},
                                                      {QStringLiteral("short_term_lufs"), lufs(status.shortTermLufs)}};
    return station;
}

StatusServer::StatusServer(std::vector<const StationHost*> stations, AccessTokens tokens, qint64 clipMaxSeconds,
                           FrontLimits limits, QObject* parent)
    : QObject(parent), stations_(std::move(stations)), tokens_(std::move(tokens)), limits_(limits) {
    // This only registers the handlers; they capture `this` and reach archive_ and events_, which
    // are both set before listen can be called.
    addRoutes();
    // GET /events: each station's part of /status whenever it changes, and the levels.
    events_ = std::make_unique<EventStream>(stations_, [](const StationHost& host) {
        const StationStatus status = host.status();
        QJsonObject station = stationJson(status, host.levels());
        // In /status the short name is the key of the station's object; an event has no such key,
        // so the name goes inside. What stationExtra_ adds is not part of an event.
        station[QStringLiteral("station")] = status.shortName;
        return station;
    });
    server_.route(QStringLiteral("/events"), QHttpServerRequest::Method::Get,
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      // The check comes before follow, since the responder is given away there and
                      // no refusal could be written afterwards.
                      if (!authorised(request)) {
                          responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}),
                                          {{"Cache-Control", "no-store"}, {"WWW-Authenticate", kAskForToken}},
                                          QHttpServerResponder::StatusCode::Unauthorized);
                          return;
                      }
                      events_->follow(request, std::move(responder));
                  });
    // The archive gets a way to ask who is calling instead of tokens of its own, so both judge a
    // request by the same tokens_.
    archive_ = std::make_unique<ArchiveRoutes>(
        server_, stations_, [this](const QHttpServerRequest& request) { return callerOf(request); }, clipMaxSeconds);
    // A browser asks its user for the token when told how.
    server_.afterRequest([](QHttpServerResponse&& response) {
        // Covers the handlers that return a response. Those that write through a responder add the
        // header themselves.
        if (response.statusCode() == StatusCode::Unauthorized)
            response.addHeader("WWW-Authenticate", kAskForToken);
        return std::move(response);
    });
}

bool carriesToken(const QByteArray& authorization, const QByteArray& token) {
    // No token set means open access: the request passes even without an Authorization header.
    if (token.isEmpty()) return true;
    // A list of one token, so the header is read and compared by the same code that serves the
    // whole server.
    return AccessTokens({{QString::fromLatin1(kHttpTokenName), Role::Admin, token}}).identify(authorization).has_value();
}

QJsonObject StatusServer::statusDocument() const {
    QJsonObject document;
    for (const StationHost* host : stations_) {
        const StationStatus status = host->status();
        QJsonObject station = stationJson(status, host->levels());
        // Called after the standard fields are in, so the callback can add to them or replace one.
        // It may be unset.
        if (stationExtra_) stationExtra_(status.shortName, station);
        document[status.shortName] = station;
    }
    return document;
}

QJsonObject StatusServer::unhealthyStations() const {
    QJsonObject unhealthy;
    for (const StationHost* host : stations_) {
        const StationStatus status = host->status();
        // Only stations with a reason get in, so an empty object means health, as it also does
        // when there are no stations at all.
        if (const QString reason = unhealthyReason(status); !reason.isEmpty()) unhealthy[status.shortName] = reason;
    }
    return unhealthy;
}

// Compared in constant time, so the answer's timing gives no part of it away.
std::optional<Caller> StatusServer::callerOf(const QHttpServerRequest& request) const {
    return tokens_.identify(request.value("Authorization"));
}

bool StatusServer::authorised(const QHttpServerRequest& request) const { return callerOf(request).has_value(); }

namespace {

// A browser sends Origin with every POST: a page of another site may not
// make it reload with the credentials the browser keeps for this one.
bool fromAnotherSite(const QHttpServerRequest& request) {
    const QByteArray origin = request.value("Origin");
    // Clients other than browsers usually send no Origin, and they are let through to be judged by
    // the token alone.
    if (origin.isEmpty()) return false;
    const QUrl url(QString::fromLatin1(origin));
    // QUrl gives -1 when no port is written, and then none is added: an origin on box port 8080
    // compares as "box:8080", one without a port as "box". An origin of "null" has no host, so it
    // matches no Host header and counts as another site.
    const QString host = url.host() + (url.port() < 0 ? QString() : QStringLiteral(":%1").arg(url.port()));
    return host.compare(QString::fromLatin1(request.value("Host")), Qt::CaseInsensitive) != 0;
}

}  // namespace

// Every station told to read its settings again; each station's access log
// says who asked.
void StatusServer::answerReload(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const std::optional<Caller> caller = callerOf(request);
    // Every outcome goes through here, so refusals reach the access logs as well. The request
    // names no single station, hence a line in each one's log, written before the answer is sent.
    const auto answer = [&](const QJsonObject& body, StatusCode code) {
        for (const StationHost* host : stations_)
            writeAccessLine(host->folder(), accessLineOf(request, caller, static_cast<int>(code)));
        if (code == StatusCode::Unauthorized)
            responder.write(QJsonDocument(body), {{"Cache-Control", "no-store"}, {"WWW-Authenticate", kAskForToken}}, code);
        else
            responder.write(QJsonDocument(body), {{"Cache-Control", "no-store"}}, code);
    };
    // The checks run from identity to right to origin: 401 for an unknown caller, then 403 for a
    // role too low or a page of another site.
    if (!caller) return answer({{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}, StatusCode::Unauthorized);
    if (!caller->may(Role::Admin))
        return answer({{QStringLiteral("error"), QStringLiteral("the token %1 (%2) may not reload").arg(caller->name, roleName(caller->role))}},
                      StatusCode::Forbidden);
    if (fromAnotherSite(request))
        return answer({{QStringLiteral("error"), QStringLiteral("a reload is not asked from another site")}}, StatusCode::Forbidden);
    QJsonArray stations;
    // The names are gathered before the signal: a directly connected slot runs inside the emit and
    // could replace stations_ through setStations.
    for (const StationHost* host : stations_) stations.append(host->status().shortName);
    emit reloadAsked(caller->name);
    answer({{QStringLiteral("reloading"), stations}}, StatusCode::Ok);
}

void StatusServer::addRoutes() {
    server_.route(QStringLiteral("/reload"), QHttpServerRequest::Method::Post,
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      answerReload(request, std::move(responder));
                  });
    server_.route(QStringLiteral("/status"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest& request) {
        if (!authorised(request)) return json({{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}, StatusCode::Unauthorized);
        return json(statusDocument());
    });
    server_.route(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest& request) {
        if (!authorised(request)) return json({{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}, StatusCode::Unauthorized);
        const QJsonObject unhealthy = unhealthyStations();
        const bool healthy = unhealthy.isEmpty();
        // The body has the same two fields in both cases, so a monitor may go by the status code
        // and a person by the reasons.
        return json({{QStringLiteral("healthy"), healthy}, {QStringLiteral("unhealthy"), unhealthy}},
                    healthy ? StatusCode::Ok : StatusCode::ServiceUnavailable);
    });
}

void StatusServer::setStations(std::vector<const StationHost*> stations) {
    // The archive takes its copy first; after the move below `stations` has nothing left to give.
    archive_->setStations(stations);
    stations_ = std::move(stations);
}

bool StatusServer::listen(const ListenAddress& where, QString& error) {
    auto* front = new HttpFront(limits_, &server_);
    if (front->listen(where.address, where.port)) {
        // Bound only once it listens. The port is read back from the front because a request for
        // port 0 lets the system choose one.
        server_.bind(front);
        port_ = front->serverPort();
    } else {
        // The front is a child of server_ and would otherwise stay until the server ends, one more
        // for each failed try.
        delete front;
        port_ = 0;
    }
    if (port_ == 0) {
        error = QStringLiteral("cannot listen on %1 (in use, or not an address of this machine)").arg(where.text());
        return false;
    }
    return true;
}

}  // namespace olvo::service
