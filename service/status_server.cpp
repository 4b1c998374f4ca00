#include "service/status_server.h"

#include "service/http_front.h"
#include "service/levels.h"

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

QJsonValue numberOrNull(qint64 value) { return value < 0 ? QJsonValue() : QJsonValue(double(value)); }

// Every byte looked at, whatever the first difference.
bool sameInConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QJsonArray pair(const double (&values)[2]) { return QJsonArray{values[0], values[1]}; }

QHttpServerResponse json(const QJsonObject& body, StatusCode code = StatusCode::Ok) {
    QHttpServerResponse response(body, code);
    response.addHeader("Cache-Control", "no-store");
    return response;
}

}  // namespace

// Every reason there is, the alarms up named with their texts.
QString unhealthyReason(const StationStatus& status) {
    if (status.healthy()) return {};
    QStringList reasons;
    if (!status.armed) reasons << QStringLiteral("not armed");
    if (status.deviceLost)
        reasons << QStringLiteral("sound card lost: ") + status.card;
    else if (status.armed && !status.captureRunning)
        reasons << QStringLiteral("sound card not recording: ") + status.card;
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
    QJsonValue levels;
    if (measured)
        levels = QJsonObject{{QStringLiteral("peak_dbfs"), pair(measured->peak)},
                             {QStringLiteral("rms_dbfs"), pair(measured->rms)}};
    station[QStringLiteral("levels")] = levels;
    const auto lufs = [](const std::optional<double>& v) { return v ? QJsonValue(std::round(*v * 10) / 10) : QJsonValue(); };
    station[QStringLiteral("loudness")] = QJsonObject{{QStringLiteral("momentary_lufs"), lufs(status.momentaryLufs)},
                                                      {QStringLiteral("short_term_lufs"), lufs(status.shortTermLufs)}};
    return station;
}

StatusServer::StatusServer(std::vector<const StationHost*> stations, QString token, qint64 clipMaxSeconds,
                           FrontLimits limits, QObject* parent)
    : QObject(parent), stations_(std::move(stations)), token_(token.toUtf8()), limits_(limits) {
    addRoutes();
    // GET /events: each station's part of /status whenever it changes, and the levels.
    events_ = std::make_unique<EventStream>(stations_, [](const StationHost& host) {
        const StationStatus status = host.status();
        QJsonObject station = stationJson(status, host.levels());
        station[QStringLiteral("station")] = status.shortName;
        return station;
    });
    server_.route(QStringLiteral("/events"), QHttpServerRequest::Method::Get,
                  [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      if (!authorised(request)) {
                          responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}),
                                          {{"Cache-Control", "no-store"}, {"WWW-Authenticate", kAskForToken}},
                                          QHttpServerResponder::StatusCode::Unauthorized);
                          return;
                      }
                      events_->follow(request, std::move(responder));
                  });
    archive_ = std::make_unique<ArchiveRoutes>(
        server_, stations_, [this](const QHttpServerRequest& request) { return authorised(request); }, clipMaxSeconds);
    // A browser asks its user for the token when told how.
    server_.afterRequest([](QHttpServerResponse&& response) {
        if (response.statusCode() == StatusCode::Unauthorized)
            response.addHeader("WWW-Authenticate", kAskForToken);
        return std::move(response);
    });
}

bool carriesToken(const QByteArray& authorization, const QByteArray& token) {
    if (token.isEmpty()) return true;
    const qsizetype space = authorization.indexOf(' ');
    if (space <= 0) return false;
    const QByteArray scheme = authorization.first(space).toLower();
    const QByteArray credentials = authorization.sliced(space + 1).trimmed();
    if (scheme == "basic") {
        // Only well-formed base64: what a lenient decoder would make of junk is never compared.
        const auto decoded = QByteArray::fromBase64Encoding(credentials, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return false;
        const qsizetype colon = decoded.decoded.indexOf(':');
        return colon >= 0 && sameInConstantTime(decoded.decoded.sliced(colon + 1), token);
    }
    return scheme == "bearer" && sameInConstantTime(credentials, token);
}

QJsonObject StatusServer::statusDocument() const {
    QJsonObject document;
    for (const StationHost* host : stations_) {
        const StationStatus status = host->status();
        QJsonObject station = stationJson(status, host->levels());
        if (stationExtra_) stationExtra_(status.shortName, station);
        document[status.shortName] = station;
    }
    return document;
}

QJsonObject StatusServer::unhealthyStations() const {
    QJsonObject unhealthy;
    for (const StationHost* host : stations_) {
        const StationStatus status = host->status();
        if (const QString reason = unhealthyReason(status); !reason.isEmpty()) unhealthy[status.shortName] = reason;
    }
    return unhealthy;
}

// Compared in constant time, so the answer's timing gives no part of it away.
bool StatusServer::authorised(const QHttpServerRequest& request) const {
    return carriesToken(request.value("Authorization"), token_);
}

void StatusServer::addRoutes() {
    server_.route(QStringLiteral("/status"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest& request) {
        if (!authorised(request)) return json({{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}, StatusCode::Unauthorized);
        return json(statusDocument());
    });
    server_.route(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [this](const QHttpServerRequest& request) {
        if (!authorised(request)) return json({{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}, StatusCode::Unauthorized);
        const QJsonObject unhealthy = unhealthyStations();
        const bool healthy = unhealthy.isEmpty();
        return json({{QStringLiteral("healthy"), healthy}, {QStringLiteral("unhealthy"), unhealthy}},
                    healthy ? StatusCode::Ok : StatusCode::ServiceUnavailable);
    });
}

void StatusServer::setStations(std::vector<const StationHost*> stations) {
    archive_->setStations(stations);
    stations_ = std::move(stations);
}

bool StatusServer::listen(const ListenAddress& where, QString& error) {
    auto* front = new HttpFront(limits_, &server_);
    if (front->listen(where.address, where.port)) {
        server_.bind(front);
        port_ = front->serverPort();
    } else {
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
