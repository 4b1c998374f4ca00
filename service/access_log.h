#pragma once
// Who fetched what: each request that plays, exports, verifies or reloads is
// a line of `olvo-access.log` in the station's folder (UTF-8, one line a
// request, fields separated by tabs): the local time with its offset from
// UTC, the token's name ("-" without one), the client's address, the request
// as it was sent (method and target, percent-encoded, so it holds no tab or
// line end), and the answer's status. The token itself is never written.
// A line the file cannot take goes to the journal, so it is not lost.

#include "service/access_tokens.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>

#include <filesystem>

namespace olvo::service {

inline constexpr const char* kAccessLogFile = "olvo-access.log";

struct AccessLine {
    QDateTime time;
    QString token;  // the caller's name; empty: no token, or none that matched
    QHostAddress client;
    QByteArray asked;  // "GET /clip?station=…"
    int status = 0;
};

// The line as it is written, line end included.
QByteArray accessLineText(const AccessLine& line);

void writeAccessLine(const std::filesystem::path& stationFolder, const AccessLine& line);

// The line of a request: now, the caller (if known), the client, the request.
AccessLine accessLineOf(const QHttpServerRequest& request, const std::optional<Caller>& caller, int status);

}  // namespace olvo::service
