#pragma once
// The service's own lines in the station logs, in the tone of the recorder's.

#include <QString>

namespace olvo::service::texts {

inline const QString kServiceStart = QStringLiteral("Automatikus indítás (olvod szolgáltatás).");  // "Automatic start (olvod service)."
inline const QString kSettingsReread = QStringLiteral("Beállítások újraolvasva (SIGHUP).");       // "Settings read again (SIGHUP)."
// "The settings cannot be read again (<file>): <why>. The program runs with the settings it had."
inline const QString kSettingsNotReread =
    QStringLiteral("A beállítások nem olvashatók újra (%1): %2. A program a korábbi beállításokkal fut.");
inline const QString kFewerThanSixLines = QStringLiteral("hat sornál kevesebb");              // "fewer than six lines"
inline const QString kControlCharacter = QStringLiteral("vezérlőkarakter a fájlban");        // "a control character in the file"
inline const QString kNamesFixedWhileArmed =
    QStringLiteral("a rövid név és a felvételek mappája felvétel közben nem változhat");  // "the short name and the recordings' folder cannot change while recording"
inline const QString kNoCardInLastState =
    QStringLiteral("Nincs hangkártya megadva a(z) %1 fájlban: a szolgáltatás nem tud felvenni.");  // "No sound card in %1: the service cannot record."

// "The file holding the HTTP token (<file>) can be read by other users: chmod o-r <file>."
inline const QString kTokenFileReadable =
    QStringLiteral("A HTTP tokent tartalmazó fájlt (%1) más felhasználók is olvashatják: chmod o-r %1");
// "The HTTP token is short (<n> characters): at least <m> random characters are advised."
inline const QString kTokenShort =
    QStringLiteral("A HTTP token rövid (%1 karakter): legalább %2 véletlen karakter ajánlott.");

// "<file> holds the password of a stream ([station <short>]) and other users can read it: chmod o-r <file>."
inline const QString kStreamPasswordReadable =
    QStringLiteral("A(z) %1 egy hálózati adás jelszavát tartalmazza ([station %2]), és más felhasználók is olvashatják: chmod o-r %1");

}  // namespace olvo::service::texts
