/*
 * Turns configured token lines into named roles and matches a request's Authorization header
 * against them. parseTokenLine checks one line and builds a token, and AccessTokens holds the
 * list. identify takes the secret out of the header through secretOf and gives back the name and
 * role of the token that has it. A failure is an empty optional, with an error text only from
 * parseTokenLine.
 */
#include "service/access_tokens.h"

#include <QRegularExpression>
#include <QStringList>

namespace olvo::service {

namespace {

// Every byte looked at, whatever the first difference.
bool sameInConstantTime(const QByteArray& a, const QByteArray& b) {
    // The loop below indexes b by the length of a, so the lengths must agree first.
    if (a.size() != b.size()) return false;
    // A bit set by one differing pair stays set: 'a' against 'c' gives 2, and no later equal pair
    // clears it.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

}  // namespace

std::optional<Role> roleNamed(const QString& name) {
    if (name == QStringLiteral("listen")) return Role::Listen;
    if (name == QStringLiteral("export")) return Role::Export;
    if (name == QStringLiteral("admin")) return Role::Admin;
    return std::nullopt;
}

QString roleName(Role role) {
    switch (role) {
    case Role::Listen: return QStringLiteral("listen");
    case Role::Export: return QStringLiteral("export");
    case Role::Admin: return QStringLiteral("admin");
    }
    return QStringLiteral("listen");
}

std::optional<AccessToken> parseTokenLine(const QString& value, QString& error) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QRegularExpression nameForm(QStringLiteral("^[A-Za-z0-9_.-]{1,32}$"));
    const QStringList fields = value.trimmed().split(space, Qt::SkipEmptyParts);
    if (fields.size() != 3) {
        error = QStringLiteral("token wants NAME ROLE SECRET (role listen, export or admin)");
        return std::nullopt;
    }
    if (!nameForm.match(fields[0]).hasMatch()) {
        error = QStringLiteral("a token's name is letters, digits, '-', '_' and '.', at most 32: %1").arg(fields[0]);
        return std::nullopt;
    }
    const auto role = roleNamed(fields[1]);
    if (!role) {
        // The two-argument arg fills both places in one pass, so a "%1" inside a mistyped role is
        // not filled in again.
        error = QStringLiteral("the role of token %1 is listen, export or admin, not %2").arg(fields[0], fields[1]);
        return std::nullopt;
    }
    return AccessToken{fields[0], *role, fields[2].toUtf8()};
}

std::optional<QByteArray> secretOf(const QByteArray& authorization) {
    const qsizetype space = authorization.indexOf(' ');
    if (space <= 0) return std::nullopt;
    const QByteArray scheme = authorization.first(space).toLower();
    const QByteArray credentials = authorization.sliced(space + 1).trimmed();
    if (scheme == "bearer") return credentials;
    if (scheme != "basic") return std::nullopt;
    // Only well-formed base64: what a lenient decoder would make of junk is never compared.
    const auto decoded = QByteArray::fromBase64Encoding(credentials, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // The first colon ends the user name, which is ignored; the secret may hold more of them, so
    // "me:a:b" gives "a:b".
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0) return std::nullopt;
    return decoded.decoded.sliced(colon + 1);
}

std::optional<Caller> AccessTokens::identify(const QByteArray& authorization) const {
    if (tokens_.empty()) return Caller{QString(), Role::Admin};
    const std::optional<QByteArray> secret = secretOf(authorization);
    if (!secret) return std::nullopt;
    std::optional<Caller> found;
    // The comparison stands before !found so that it still runs after a match. When two tokens
    // share a secret, the earlier one names the caller.
    for (const AccessToken& token : tokens_)
        if (sameInConstantTime(*secret, token.secret) && !found) found = Caller{token.name, token.role};
    return found;
}

QByteArray AccessTokens::strongestSecret() const {
    const AccessToken* strongest = nullptr;
    // Strictly greater keeps the earlier of equals: with export, admin, admin the second token is
    // chosen.
    for (const AccessToken& token : tokens_)
        if (!strongest || static_cast<int>(token.role) > static_cast<int>(strongest->role)) strongest = &token;
    return strongest ? strongest->secret : QByteArray();
}

}  // namespace olvo::service
