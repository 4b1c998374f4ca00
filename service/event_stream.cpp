/*
 * Keeps HTTP answers open and sends the stations' states and levels down them as server-sent
 * events. follow() admits a client, writes the head and the state of each station, and adds it to
 * followers_. From then on two timers drive the sending: changed stations are gathered in changed_
 * and sent together, while levels go out at a steady pace along with keep-alives. Everything after
 * the head passes through send(), which also cuts off clients that fall behind; dropGone() then
 * removes them.
 */
#include "service/event_stream.h"

#include "service/http_front.h"
#include "service/levels.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

namespace olvo::service {

namespace {

// Changes of state are sent together, at most this often.
constexpr int kStatesMs = 100;

// Rounds to one decimal, so -14.26 becomes -14.3; a missing value becomes JSON null, not 0, which
// would be a real level.
QJsonValue roundedOrNull(const std::optional<double>& value) {
    return value ? QJsonValue(std::round(*value * 10) / 10) : QJsonValue();
}

QJsonArray pair(const double (&values)[2]) {
    return QJsonArray{std::round(values[0] * 10) / 10, std::round(values[1] * 10) / 10};
}

// One chunk of the answer's chunked body.
QByteArray chunk(const QByteArray& bytes) { return QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n"; }

}  // namespace

// Compact JSON has no line breaks, so one data line holds it all; the empty line ends the event.
QByteArray serverSentEvent(const QByteArray& name, const QJsonObject& data) {
    return "event: " + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

EventStream::EventStream(std::vector<const StationHost*> stations, StationJson stationJson, EventLimits limits,
                         QObject* parent)
    : QObject(parent), stations_(std::move(stations)), stationJson_(std::move(stationJson)), limits_(limits) {
    for (const StationHost* host : stations_)
        connect(host, &StationHost::statusChanged, this, [this, host] {
            // With nobody following, the change can be forgotten, since follow() sends a newcomer
            // the state of each station anyway.
            if (followers_.empty()) return;
            changed_.insert(host);
            // A running timer is not started anew, else a steady run of changes would put off the
            // sending without end.
            if (!statesTimer_.isActive()) statesTimer_.start(kStatesMs, this);
        });
}

EventStream::~EventStream() = default;

void EventStream::follow(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    // Closed connections are cleared first so that they do not count towards the limits below.
    dropGone();
    const QHostAddress peer = request.remoteAddress();
    const auto fromPeer = std::count_if(followers_.begin(), followers_.end(),
                                        [&](const auto& f) { return f->peer.isEqual(peer); });
    if (followers() >= limits_.followers || fromPeer >= limits_.perPeer) {
        responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("too many clients follow the events")}}),
                        {{"Retry-After", "10"}, {"Cache-Control", "no-store"}},
                        QHttpServerResponder::StatusCode::ServiceUnavailable);
        return;
    }
    auto follower = std::make_unique<Follower>();
    follower->responder = std::make_unique<QHttpServerResponder>(std::move(responder));
    follower->socket = follower->responder->socket();
    follower->peer = peer;
    if (!follower->socket) return;
    const QByteArray head = QByteArrayLiteral(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
        "X-Accel-Buffering: no\r\nTransfer-Encoding: chunked\r\n\r\n");
    // The head goes out as it is; whatever follows must be framed as chunks by send().
    follower->socket->write(head);
    // A HEAD request ends here and does not join followers_.
    if (const auto* front = qobject_cast<FrontSocket*>(follower->socket.data()); front && front->headOnly()) return;
    // How soon a browser tries again after the stream broke, then every station as it stands.
    QByteArray first = "retry: 2000\n\n";
    for (const StationHost* host : stations_) first += serverSentEvent("state", stationJson_(*host));
    send(*follower, first);
    followers_.push_back(std::move(follower));
    if (!levelsTimer_.isActive()) levelsTimer_.start(limits_.levelsMs, this);
}

void EventStream::timerEvent(QTimerEvent* event) {
    if (event->timerId() == statesTimer_.timerId()) {
        // Stopped on firing, so it runs once per batch until the next change starts it.
        statesTimer_.stop();
        sendStates();
    } else if (event->timerId() == levelsTimer_.timerId()) {
        dropGone();
        if (followers_.empty()) {
            levelsTimer_.stop();
            return;
        }
        sendLevels();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Only a follower that was sent nothing for keepAliveMs gets this comment line, which
        // event clients ignore. The check runs with the levels timer, so it may come up to one
        // interval late.
        for (auto& follower : followers_)
            if (now - follower->lastSent >= limits_.keepAliveMs) send(*follower, ": \n\n");
    } else {
        QObject::timerEvent(event);
    }
}

void EventStream::sendStates() {
    QByteArray events;
    // The set is emptied before the loop, and each state is read at sending, not when the change
    // was signalled.
    for (const StationHost* host : std::exchange(changed_, {})) events += serverSentEvent("state", stationJson_(*host));
    if (!events.isEmpty()) broadcast(events);
}

void EventStream::sendLevels() {
    QByteArray events;
    for (const StationHost* host : stations_) {
        const StationStatus status = host->status();
        const std::optional<Levels> levels = host->levels();
        // A recording station without levels is still sent, with its loudness but without the peak
        // and RMS fields.
        if (!levels && !status.recording) continue;
        QJsonObject data{{QStringLiteral("station"), status.shortName},
                         {QStringLiteral("momentary_lufs"), roundedOrNull(status.momentaryLufs)},
                         {QStringLiteral("short_term_lufs"), roundedOrNull(status.shortTermLufs)}};
        if (levels) {
            data[QStringLiteral("peak_dbfs")] = pair(levels->peak);
            data[QStringLiteral("rms_dbfs")] = pair(levels->rms);
        }
        events += serverSentEvent("levels", data);
    }
    // An empty chunk would be "0" and two line breaks, which ends a chunked body, so nothing is
    // sent when there are no events.
    if (!events.isEmpty()) broadcast(events);
}

void EventStream::broadcast(const QByteArray& events) {
    for (auto& follower : followers_) send(*follower, events);
    // Done after the loop, because send() may abort a socket and erasing there would upset the
    // iteration.
    dropGone();
}

// A follower that does not take what it is sent is let go of before it
// holds more than its share of memory.
void EventStream::send(Follower& follower, const QByteArray& event) {
    QTcpSocket* socket = follower.socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) return;
    // Tested before writing, so what waits can exceed the limit by the last event written.
    if (socket->bytesToWrite() > limits_.unsentBytes) {
        socket->abort();
        return;
    }
    // An event of 200 bytes is framed by its length in hexadecimal, c8, and a closing line break.
    socket->write(chunk(event));
    follower.lastSent = QDateTime::currentMSecsSinceEpoch();
}

void EventStream::dropGone() {
    std::erase_if(followers_, [](const std::unique_ptr<Follower>& f) {
        return !f->socket || f->socket->state() != QAbstractSocket::ConnectedState;
    });
}

}  // namespace olvo::service
