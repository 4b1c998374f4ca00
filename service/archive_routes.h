#pragma once
// The archive over HTTP: GET /archive (a station's day as JSON: recordings
// with their real lengths, gaps), GET /clip (a stretch of wall-clock time as
// one WAV, Ogg Opus or MP3 file, or its subtitles), GET /play (up to an hour
// as Ogg Opus, for the day page's player), GET /day and GET / (the pages a
// browser shows them on). Only the stations' own recordings are ever read: a
// request names a station and times, never a path. Listening (the pages,
// /archive, /play) needs any token, clips and evidence an export token; each
// play, export and verification is written to the station's access log.

#include "platform/evidence/signing_key.h"
#include "service/access_tokens.h"
#include "service/archive_index.h"
#include "service/station_host.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace olvo::service {

inline constexpr qint64 kDefaultClipMaxSeconds = 24 * 3600;

// A clip request checked: nothing with `error` (and the answer's status) set
// when it cannot be served.
struct ClipRequest {
    QString station;
    QDateTime from;
    QDateTime to;
    QString format;  // wav, opus, mp3 or sub
};
std::optional<ClipRequest> parseClipRequest(const QUrlQuery& query, qint64 maxSeconds, QString& error);

// "2026-03-14T14:20:00", nothing else; nothing when malformed, no such time
// or outside the years an archive can hold.
std::optional<QDateTime> parseWallClock(const QString& text);

// The years an archive's dates are taken from: the clips' arithmetic in
// samples stays far from overflowing.
inline constexpr int kFirstYear = 1970;
inline constexpr int kLastYear = 2999;
bool withinArchiveYears(const QDate& date);

// Gaps listed in X-Olvo-Gaps at most: beyond them the header is left out
// (common clients refuse headers of many kilobytes) and X-Olvo-Gap-Count
// with the day's /archive tells them all.
inline constexpr std::size_t kGapsInHeader = 100;

class ArchiveRoutes : public QObject {
    Q_OBJECT
public:
    // Who asks: nothing when the request carries no token of the service.
    using Authorised = std::function<std::optional<Caller>(const QHttpServerRequest&)>;
    // The stations served, after a SIGHUP added or removed some (each kept
    // station keeps its index).
    void setStations(const std::vector<const StationHost*>& stations);
    ArchiveRoutes(QHttpServer& server, std::vector<const StationHost*> stations, Authorised authorised,
                  qint64 clipMaxSeconds, QObject* parent = nullptr);

private:
    struct Station {
        const StationHost* host = nullptr;
        std::shared_ptr<ArchiveIndex> index;
    };
    Station* stationNamed(const QString& shortName);
    void answerDay(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerClip(const QHttpServerRequest& request, QHttpServerResponder&& responder, bool toPlay);
    // The caller when the request carries a token whose role allows `needed`;
    // else the refusal is answered (and, for a station named, written to its
    // access log when `logged`) and nothing is returned.
    std::optional<Caller> admit(const QHttpServerRequest& request, QHttpServerResponder& responder, Role needed,
                                bool logged);
    // The request written to the access log of the station it names.
    void logAccess(const QHttpServerRequest& request, const std::optional<Caller>& caller, int status);
    // GET /verify (service/evidence_routes.cpp).
    void answerVerify(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    // GET /signing-key and GET /evidence (service/evidence_routes.cpp).
    void answerSigningKey(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerEvidence(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    std::optional<olvo::evidence::PublicKey> publicKeyOf(const StationStatus& status) const;
    // GET /loudness, /alarms and /search (service/loudness_routes.cpp).
    void addLoudnessRoutes(QHttpServer& server);
    Station* stationAndDay(const QHttpServerRequest& request, QHttpServerResponder& responder, QDate& date);
    void answerLoudness(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerAlarms(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerSearch(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerOriginal(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    std::vector<Station> stations_;
    Authorised authorised_;
    qint64 clipMaxSeconds_;
};

}  // namespace olvo::service
