#pragma once
// GET /events: the stations as they change, for the dashboard and any other
// client, as server-sent events (text/event-stream) on an answer that never
// ends: "state" (a station's /status object, sent when the station's state
// changes: recording, file, armed, alarms) and "levels" (each recording
// station's peak and RMS levels and its momentary and short-term loudness,
// a few times a second). Every follower first gets every station's state.
//
// The HTTP door closes idle connections and answers nobody takes; a stream
// is kept open by a comment line sent when nothing else was, and is still
// bounded: so many followers in all and from one address, and a follower
// that stops reading (its unsent bytes pile up) is dropped.

#include "service/station_host.h"

#include <QBasicTimer>
#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace olvo::service {

struct EventLimits {
    int followers = 32;  // in all
    int perPeer = 4;     // from one address
    qint64 unsentBytes = 256 * 1024;  // a follower this far behind is dropped
    int levelsMs = 250;               // how often the levels go out
    int keepAliveMs = 10'000;         // a comment when nothing else went out for this long
};

class EventStream : public QObject {
    Q_OBJECT
public:
    using StationJson = std::function<QJsonObject(const StationHost&)>;
    EventStream(std::vector<const StationHost*> stations, StationJson stationJson, EventLimits limits = {},
                QObject* parent = nullptr);
    ~EventStream() override;

    // Takes the request's connection as a follower, or answers 503 when the
    // caps are reached.
    void follow(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    int followers() const { return static_cast<int>(followers_.size()); }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct Follower {
        std::unique_ptr<QHttpServerResponder> responder;  // kept: the answer is the stream
        QPointer<QTcpSocket> socket;
        QHostAddress peer;
        qint64 lastSent = 0;
    };
    void sendStates();
    void sendLevels();
    void send(Follower& follower, const QByteArray& event);
    void broadcast(const QByteArray& event);
    void dropGone();

    std::vector<const StationHost*> stations_;
    StationJson stationJson_;
    EventLimits limits_;
    std::vector<std::unique_ptr<Follower>> followers_;
    std::set<const StationHost*> changed_;
    QBasicTimer statesTimer_, levelsTimer_;
};

// One server-sent event: its name and its data (JSON on one line).
QByteArray serverSentEvent(const QByteArray& name, const QJsonObject& data);

}  // namespace olvo::service
