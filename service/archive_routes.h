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
#include "service/archive_reader.h"
#include "service/station_host.h"

#include <QHttpServer>
#include <QJsonObject>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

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

// A station whose archive is served: one this olvod records, or one an
// archive front knows from the catalogue.
class ArchiveStation {
public:
    virtual ~ArchiveStation() = default;
    virtual StationStatus status() const = 0;
};

// A station this olvod records, seen through its host.
struct HostedStation : ArchiveStation {
    explicit HostedStation(const StationHost* host) : host(host) {}
    StationStatus status() const override { return host->status(); }
    const StationHost* host;
};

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

    // Where a station's recordings are read from (by default its media
    // folder, file by file).
    using ReaderFor = std::function<std::shared_ptr<ArchiveReader>(const StationStatus&)>;
    void setReaders(ReaderFor readerFor) { readerFor_ = std::move(readerFor); }
    // Makes every piece of a clip readable where it lies (an archive front
    // fetches what is not on its disk); throws encoder::RecordingUnreadable.
    using PieceFetcher = std::function<void(const StationStatus&, ClipPlan&)>;
    void setPieceFetcher(PieceFetcher fetcher) { fetchPieces_ = std::move(fetcher); }
    // Makes the station's public key and the manifests of the days from
    // `first` to `last` (none: the key only) readable in its folder.
    using EvidenceFetcher = std::function<void(const StationStatus&, const QDate& first, const QDate& last)>;
    void setEvidenceFetcher(EvidenceFetcher fetcher) { fetchEvidence_ = std::move(fetcher); }
    // The stations served, in place of those given at the start (an
    // archive front's, from its catalogue).
    void setServedStations(std::vector<std::shared_ptr<const ArchiveStation>> stations);

private:
    struct Station {
        std::shared_ptr<const ArchiveStation> host;
        std::shared_ptr<ArchiveReader> index;
        std::filesystem::path media;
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
    void answerUnavailable(const std::shared_ptr<QHttpServerResponder>& answer, const QPointer<QTcpSocket>& socket,
                           const QString& what, const std::exception& failure);
    // GET /signing-key and GET /evidence (service/evidence_routes.cpp).
    void answerSigningKey(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerEvidence(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    std::optional<olvo::evidence::PublicKey> publicKeyOf(const StationStatus& status) const;
    QJsonObject evidenceOf(const StationStatus& status, const QDateTime& from, const QDateTime& to, const QString& fromText,
                           const QString& toText) const;
    // GET /loudness, /alarms and /search (service/loudness_routes.cpp).
    void addLoudnessRoutes(QHttpServer& server);
    Station* stationAndDay(const QHttpServerRequest& request, QHttpServerResponder& responder, QDate& date);
    void answerLoudness(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerAlarms(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerSearch(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerOriginal(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    std::vector<Station> stations_;
    ReaderFor readerFor_;
    PieceFetcher fetchPieces_;
    EvidenceFetcher fetchEvidence_;
    Authorised authorised_;
    qint64 clipMaxSeconds_;
};

}  // namespace olvo::service
