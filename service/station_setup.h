#pragma once
// A station folder made, or completed, from its [station SHORT] section, and
// what a folder named by a bare `station = FOLDER` line lacks before olvod
// may run it (never on defaults: an empty folder would record as "teszt"
// from no card).

#include "service/service_options.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace olvo::service {

// In one sentence, what the folder lacks; empty when it can be run.
QString whatStationFolderLacks(const std::filesystem::path& folder);

// The section's folder with olvo.ini (written when missing; its name and
// short name set to the section's), the last state (its card line the
// section's source), olvo-extra.ini (the section's keys set, the others
// kept; a station made now records continuously unless the section says
// otherwise), Log/ and Media/. `made` says what was made or changed, for the
// journal. The failure's sentence, or empty.
QString prepareStationFolder(const StationSection& section, QStringList& made);

// Whether a source names a password (a stream's URL with one).
bool sourceHoldsPassword(const QString& source);

// A file that holds a password made its owner's alone (one written before
// may be readable by everyone).
void keepToItsOwner(const std::filesystem::path& file);

}  // namespace olvo::service
