#pragma once
// The archive's answers in JSON, never cached: a body, an error with its
// status, and the refusal a browser answers by asking for the token.

#include <QHttpServerResponder>
#include <QJsonObject>
#include <QString>

namespace olvo::service {

void answerJson(QHttpServerResponder& responder, const QJsonObject& body,
                QHttpServerResponder::StatusCode code = QHttpServerResponder::StatusCode::Ok);
void answerError(QHttpServerResponder& responder, const QString& error, QHttpServerResponder::StatusCode code);
// A browser asks its user for the token (as a password) when told how.
void answerUnauthorised(QHttpServerResponder& responder);

}  // namespace olvo::service
