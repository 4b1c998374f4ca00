#pragma once
// The service's own lines in the station logs, in the tone of the recorder's.

#include <QString>

namespace olvo::service::texts {

inline const QString kServiceStart = QStringLiteral("Automatikus indítás (olvod szolgáltatás).");  // "Automatic start (olvod service)."
inline const QString kSettingsReread = QStringLiteral("Beállítások újraolvasva (SIGHUP).");       // "Settings read again (SIGHUP)."
inline const QString kNoCardInLastState =
    QStringLiteral("Nincs hangkártya megadva a(z) %1 fájlban: a szolgáltatás nem tud felvenni.");  // "No sound card in %1: the service cannot record."

}  // namespace olvo::service::texts
