#pragma once
// The service's own lines in the station logs, in the tone of the recorder's.

#include <QString>

namespace olvo::service::texts {

inline const QString kServiceStart = QStringLiteral("Automatikus indítás (olvod szolgáltatás).");  // "Automatic start (olvod service)."
// "Settings read again (SIGHUP)." — or "(HTTP, <token>)" when asked over HTTP.
inline const QString kSettingsReread = QStringLiteral("Beállítások újraolvasva (%1).");
// "The settings cannot be read again (<file>): <why>. The program runs with the settings it had."
inline const QString kSettingsNotReread =
    QStringLiteral("A beállítások nem olvashatók újra (%1): %2. A program a korábbi beállításokkal fut.");
inline const QString kNoCardInLastState =
    QStringLiteral("Nincs hangkártya megadva a(z) %1 fájlban: a szolgáltatás nem tud felvenni.");  // "No sound card in %1: the service cannot record."

// "The file holding the HTTP token (<file>) can be read by other users: chmod o-r <file>."
inline const QString kTokenFileReadable =
    QStringLiteral("A HTTP tokent tartalmazó fájlt (%1) más felhasználók is olvashatják: chmod o-r %1");
// "The HTTP token is short (<n> characters): at least <m> random characters are advised."
inline const QString kTokenShort =
    QStringLiteral("A HTTP token rövid (%1 karakter): legalább %2 véletlen karakter ajánlott.");
// "The HTTP token <name> is short (<n> characters): at least <m> random characters are advised."
inline const QString kNamedTokenShort =
    QStringLiteral("A(z) %1 nevű HTTP token rövid (%2 karakter): legalább %3 véletlen karakter ajánlott.");

// The uploads to the archive store: "The upload to the archive store is behind: <n> file(s) waiting, the oldest for <minutes> minutes (<last error>)."
inline const QString kUploadBehind =
    QStringLiteral("Az archívum tárhelyére a feltöltés késik: %1 fájl vár, a legrégebbi %2 perce (%3).");
// "The upload to the archive store has caught up."
inline const QString kUploadCaughtUp = QStringLiteral("Az archívum tárhelyére a feltöltés utolérte magát.");

// "<file> holds the password of a stream ([station <short>]) and other users can read it: chmod o-r <file>."
inline const QString kStreamPasswordReadable =
    QStringLiteral("A(z) %1 egy hálózati adás jelszavát tartalmazza ([station %2]), és más felhasználók is olvashatják: chmod o-r %1");

}  // namespace olvo::service::texts
