#pragma once
// Who may ask the service for what. Each token has a name and a role:
//   listen  the status and health, the station list, the day page, playing;
//   export  everything of listen, and clips, evidence and verifying;
//   admin   everything of export, and reloading the stations' settings.
// olvod.conf holds them as `token = NAME ROLE SECRET` lines; `http_token =
// SECRET` stays what it always was, a token with every right (named
// "http_token"). Without any token every request may do everything (the
// service then listens on this machine only).

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace olvo::service {

enum class Role { Listen = 1, Export = 2, Admin = 3 };

// "listen", "export", "admin"; nothing for any other word.
std::optional<Role> roleNamed(const QString& name);
QString roleName(Role role);

struct AccessToken {
    QString name;
    Role role = Role::Listen;
    QByteArray secret;
};

// The name the single `http_token` goes by in the access log.
inline constexpr const char* kHttpTokenName = "http_token";

// `NAME ROLE SECRET`: a name of letters, digits, '-', '_' and '.' (at most
// 32), a role, and the secret (no white space). Nothing, with `error` set,
// when the line is not that.
std::optional<AccessToken> parseTokenLine(const QString& value, QString& error);

// Who a request comes from: the token's name and role.
struct Caller {
    QString name;  // empty when the service has no token at all
    Role role = Role::Listen;
    bool may(Role needed) const { return static_cast<int>(role) >= static_cast<int>(needed); }
};

class AccessTokens {
public:
    AccessTokens() = default;
    explicit AccessTokens(std::vector<AccessToken> tokens) : tokens_(std::move(tokens)) {}

    bool empty() const { return tokens_.empty(); }
    const std::vector<AccessToken>& tokens() const { return tokens_; }

    // The caller an "Authorization" header names ("Bearer TOKEN", or TOKEN as
    // the password of basic authentication); nothing when it names none.
    // Every token is compared, each in constant time, whichever matches.
    std::optional<Caller> identify(const QByteArray& authorization) const;

    // The secret a client of this machine (olvoctl) sends: the one with the
    // most rights, the first of them.
    QByteArray strongestSecret() const;

private:
    std::vector<AccessToken> tokens_;
};

// The secret an "Authorization" header carries; nothing when it is not
// well-formed (base64 strict, the scheme in any case).
std::optional<QByteArray> secretOf(const QByteArray& authorization);

}  // namespace olvo::service
