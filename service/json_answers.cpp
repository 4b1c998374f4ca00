/*
 * Serialises a JSON object into the responder it is given, with no-store on each answer; errors go
 * through the plain answer as a one-field object, while the 401 writes its own headers because it
 * must also carry the Basic challenge.
 */
#include "service/json_answers.h"

#include <QJsonDocument>

namespace olvo::service {

void answerJson(QHttpServerResponder& responder, const QJsonObject& body, QHttpServerResponder::StatusCode code) {
    responder.write(QJsonDocument(body), {{"Cache-Control", "no-store"}}, code);
}

void answerError(QHttpServerResponder& responder, const QString& error, QHttpServerResponder::StatusCode code) {
    answerJson(responder, {{QStringLiteral("error"), error}}, code);
}

void answerUnauthorised(QHttpServerResponder& responder) {
    responder.write(QJsonDocument(QJsonObject{{QStringLiteral("error"), QStringLiteral("token missing or wrong")}}),
                    {{"Cache-Control", "no-store"}, {"WWW-Authenticate", "Basic realm=\"olvod\", charset=\"UTF-8\""}},
                    QHttpServerResponder::StatusCode::Unauthorized);
}

}  // namespace olvo::service
