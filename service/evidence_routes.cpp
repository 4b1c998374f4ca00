// The evidence over HTTP: GET /signing-key (the public key a station signs
// its manifests with, as PEM) and GET /evidence (for a stretch of wall-clock
// time, the manifest entries of the recordings it was cut from and the
// signed manifests that hold them, byte for byte), so the receiver of a clip
// can check with standard tools that it came from sealed files. The secret
// key is never read here.

#include "service/archive_routes.h"

#include "platform/evidence/folder_check.h"
#include "platform/evidence/signing_key.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QUrlQuery>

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
    if (!authorised_(request)) return answerEvidenceError(responder, QStringLiteral("token missing or wrong"), StatusCode::Unauthorized);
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
    if (!authorised_(request)) return answerEvidenceError(responder, QStringLiteral("token missing or wrong"), StatusCode::Unauthorized);
    const QUrlQuery query = request.query();
    const QString name = query.queryItemValue(QStringLiteral("station"), QUrl::FullyDecoded);
    const QString fromText = query.queryItemValue(QStringLiteral("from"), QUrl::FullyDecoded);
    const QString toText = query.queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded);
    Station* station = stationNamed(name);
    if (!station) return answerEvidenceError(responder, QStringLiteral("no station \"%1\"").arg(name), StatusCode::NotFound);
    const auto from = parseWallClock(fromText);
    const auto to = parseWallClock(toText);
    if (!from || !to || *to <= *from || from->secsTo(*to) > kLongestEvidenceSeconds)
        return answerEvidenceError(responder,
                                   QStringLiteral("from and to must be times YYYY-MM-DDTHH:MM:SS, to after from, "
                                                  "at most 31 days apart"),
                                   StatusCode::BadRequest);
    const StationStatus status = station->host->status();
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

}  // namespace olvo::service
