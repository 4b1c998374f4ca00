// The evidence over HTTP: GET /signing-key (the public key a station signs
// its manifests with, as PEM), GET /evidence (for a stretch of wall-clock
// time, the manifest entries of the recordings it was cut from and the
// signed manifests that hold them, byte for byte), so the receiver of a clip
// can check with standard tools that it came from sealed files, and GET
// /verify (the station's folder checked against its manifests, as `olvoctl
// verify --folder` does, its report streamed). The secret key is never read
// here.

#include "service/archive_routes.h"

#include "service/access_log.h"
#include "service/clip_stream.h"

#include "platform/evidence/folder_check.h"
#include "platform/evidence/signing_key.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrlQuery>

#include <chrono>
#include <set>

namespace olvo::service {

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

// Evidence is asked for a clip's stretch: a month at most.
constexpr qint64 kLongestEvidenceSeconds = 31LL * 86400;

void answerEvidenceError(QHttpServerResponder& responder, const QString& error, StatusCode code) {
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}), {{"Cache-Control", "no-store"}}, code);
}

QJsonObject entryJson(const olvo::evidence::EntryOfDay& found, const std::string& shortName) {
    const olvo::evidence::ManifestEntry& entry = found.entry;
    return {{QStringLiteral("manifest"),
             QString::fromStdString(olvo::evidence::manifestPath({}, shortName, found.day).filename().string())},
            {QStringLiteral("file"), QString::fromStdString(entry.file)},
            {QStringLiteral("first_sound"), QString::fromStdString(olvo::evidence::utcText(entry.firstSound.value_or(0)))},
            {QStringLiteral("frames"), static_cast<double>(entry.frames)},
            {QStringLiteral("bytes"), static_cast<double>(entry.bytes)},
            {QStringLiteral("sha256"), QString::fromStdString(entry.sha256)},
            {QStringLiteral("hash"), QString::fromStdString(entry.hash)}};
}

}  // namespace

// The station's key file: the service's `signing_key`, else its folder's.
std::optional<olvo::evidence::PublicKey> ArchiveRoutes::publicKeyOf(const StationStatus& status) const {
    const std::filesystem::path keyFile = olvo::evidence::signingKeyFileFor(status.folder);
    return olvo::evidence::readPublicKeyFile(olvo::evidence::publicKeyFileBeside(keyFile));
}

void ArchiveRoutes::answerSigningKey(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    if (!admit(request, responder, Role::Listen, false)) return;
    QString name = request.query().queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    // One station needs no name.
    if (name.isEmpty() && stations_.size() == 1) name = stations_.front().host->status().shortName;
    Station* station = stationNamed(name);
    if (!station) return answerEvidenceError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    if (fetchEvidence_) {
        // An archive front fetches the key from the store first, off the server's thread.
        auto answer = std::make_shared<QHttpServerResponder>(std::move(responder));
        QPointer<QTcpSocket> socket(answer->socket());
        QThreadPool::globalInstance()->start([this, answer, socket, status = station->host->status(), fetch = fetchEvidence_] {
            fetch(status, {}, {});
            const auto key = publicKeyOf(status);
            QMetaObject::invokeMethod(this, [answer, socket, key] {
                if (!socket) return;
                if (!key) return answerEvidenceError(*answer, QStringLiteral("the station has no signing key yet"), StatusCode::NotFound);
                answer->write(QByteArray::fromStdString(olvo::evidence::publicKeyPem(*key)), "application/x-pem-file");
            }, Qt::QueuedConnection);
        });
        return;
    }
    const auto key = publicKeyOf(station->host->status());
    if (!key) return answerEvidenceError(responder, QStringLiteral("the station has no signing key yet"), StatusCode::NotFound);
    responder.write(QByteArray::fromStdString(olvo::evidence::publicKeyPem(*key)), "application/x-pem-file");
}

void ArchiveRoutes::answerEvidence(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const std::optional<Caller> caller = admit(request, responder, Role::Export, true);
    if (!caller) return;
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    const QString fromText = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const QString toText = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) return answerEvidenceError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    const auto from = parseWallClock(fromText);
    const auto to = parseWallClock(toText);
    if (!from || !to || *to <= *from || from->secsTo(*to) > kLongestEvidenceSeconds) {
        logAccess(request, caller, 400);
        return answerEvidenceError(responder,
                                   QStringLiteral("from and to must be times YYYY-MM-DDTHH:MM:SS, to after from, "
                                                  "at most 31 days apart"),
                                   StatusCode::BadRequest);
    }
    const StationStatus status = station->host->status();
    logAccess(request, caller, 200);
    // The manifests are read off the server's thread; an archive front
    // fetches those of the stretch's days from the store first.
    auto answer = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket(answer->socket());
    QThreadPool::globalInstance()->start([this, answer, socket, status, from = *from, to = *to, fromText, toText, fetch = fetchEvidence_] {
        if (fetch) fetch(status, from.date().addDays(-1), to.date());
        const QJsonObject body = evidenceOf(status, from, to, fromText, toText);
        QMetaObject::invokeMethod(this, [answer, socket, body] {
            if (socket) answer->write(QJsonDocument(body), {{"Cache-Control", "no-store"}});
        }, Qt::QueuedConnection);
    });
}

QJsonObject ArchiveRoutes::evidenceOf(const StationStatus& status, const QDateTime& from, const QDateTime& to,
                                      const QString& fromText, const QString& toText) const {
    const std::string shortName = status.shortName.toStdString();
    const auto entries = olvo::evidence::entriesOverlapping(status.mediaFolder, shortName, from.toMSecsSinceEpoch() * 1000,
                                                            to.toMSecsSinceEpoch() * 1000);
    QJsonArray entryList;
    std::set<QDate> days;
    for (const auto& found : entries) {
        entryList.append(entryJson(found, shortName));
        days.insert(found.day);
    }
    // The manifests whole, as signed: the receiver checks their bytes.
    QJsonArray manifests;
    for (const QDate& day : days) {
        const std::filesystem::path path = olvo::evidence::manifestPath(status.mediaFolder, shortName, day);
        const auto bytes = olvo::evidence::readWholeFile(path);
        const auto signature = olvo::evidence::readWholeFile(olvo::evidence::signaturePath(path));
        if (!bytes || !signature) continue;
        manifests.append(QJsonObject{
            {QStringLiteral("name"), QString::fromStdString(path.filename().string())},
            {QStringLiteral("manifest"), QString::fromLatin1(QByteArray::fromStdString(*bytes).toBase64())},
            {QStringLiteral("signature"), QString::fromLatin1(QByteArray::fromStdString(*signature).toBase64())}});
    }
    const auto key = publicKeyOf(status);
    const QJsonObject body{{QStringLiteral("station"), status.shortName},
                           {QStringLiteral("from"), fromText},
                           {QStringLiteral("to"), toText},
                           {QStringLiteral("public_key"),
                            key ? QString::fromStdString(olvo::evidence::publicKeyPem(*key)) : QString()},
                           {QStringLiteral("entries"), entryList},
                           {QStringLiteral("manifests"), manifests}};
    return body;
}

namespace {

std::optional<QDate> dayOf(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!form.match(text).hasMatch() || !withinArchiveYears(date)) return std::nullopt;
    return date;
}

// The days a verification asks for: `date`, or `from` and `to`, or every day.
bool daysAsked(const QUrlQuery& query, olvo::evidence::CheckRequest& check) {
    const auto item = [&](const char* key) { return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    const QString date = item("date"), from = item("from"), to = item("to");
    if (!date.isEmpty()) {
        if (!from.isEmpty() || !to.isEmpty()) return false;
        check.from = check.to = dayOf(date);
        return check.from.has_value();
    }
    if (!from.isEmpty() && !(check.from = dayOf(from))) return false;
    if (!to.isEmpty() && !(check.to = dayOf(to))) return false;
    return !check.from || !check.to || *check.from <= *check.to;
}

}  // namespace

// The report comes at the end; while the hashes are read a line
// "progress CHECKED/TOTAL" goes out every second or so, so a long check
// shows how far it is and its connection never looks idle.
void ArchiveRoutes::answerVerify(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    const std::optional<Caller> caller = admit(request, responder, Role::Export, true);
    if (!caller) return;
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) return answerEvidenceError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    const StationStatus status = station->host->status();
    olvo::evidence::CheckRequest check;
    if (!daysAsked(query, check)) {
        logAccess(request, caller, 400);
        return answerEvidenceError(responder,
                                   QStringLiteral("date, or from and to, must be days YYYY-MM-DD, to not before from"),
                                   StatusCode::BadRequest);
    }
    check.media = status.mediaFolder;
    check.shortName = status.shortName.toStdString();
    check.publicKey = publicKeyOf(status);
    AccessLine line = accessLineOf(request, caller, 200);
    const bool started = ClipStream::start(
        std::move(responder), {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}}, std::nullopt,
        [check](const ClipStream::Sink& sink) mutable {
            using Clock = std::chrono::steady_clock;
            Clock::time_point told = Clock::now();
            check.progress = [&](std::size_t checked, std::size_t total) {
                if (Clock::now() - told < std::chrono::seconds(1) && checked < total) return;
                told = Clock::now();
                const std::string text = "progress " + std::to_string(checked) + "/" + std::to_string(total) + "\n";
                sink(text.data(), text.size());
                sink(nullptr, 0);
            };
            const olvo::evidence::CheckReport report = olvo::evidence::checkFolder(check);
            const std::string text = olvo::evidence::reportText(report, check);
            sink(text.data(), text.size());
        },
        {});
    line.status = started ? 200 : 503;
    writeAccessLine(status.folder, line);
}

}  // namespace olvo::service
