#pragma once
// A station folder and who runs it. One program runs a station folder at a
// time: olvod holds the folder's lock file for its whole run, a window holds
// the day's log. Each front end claims the folder before its station starts;
// what it is refused for is said here once, in the front end's own words there.

#include "platform/services/file_lock.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace olvo::recorder {

// Where a station folder keeps what: every path of it in one place.
struct StationPaths {
    std::filesystem::path folder;

    std::filesystem::path settings() const { return folder / "olvo.ini"; }
    std::filesystem::path extraSettings() const;  // olvo-extra.ini
    std::filesystem::path alarmsUp() const;       // the alarms up across a restart
    std::filesystem::path serviceLock() const;    // held by the olvod that runs the folder
    std::filesystem::path logFolder() const { return folder / "Log"; }
    std::filesystem::path defaultMedia() const { return folder / "Media"; }
    // Log/<short name>-<yyyyMMdd>.log
    std::filesystem::path dayLog(const QString& shortName, const QString& dateStamp) const;
    // <short name>.ini: the last state
    std::filesystem::path lastState(const QString& shortName) const;
    // Log/<short name>-<yyyyMMdd>.alarms: the day's alarms, raised and cleared
    std::filesystem::path dayAlarms(const QString& shortName, const QString& dateStamp) const;
};

// The day's log of a station: Log/<short name>-<yyyyMMdd>.log in its folder.
std::filesystem::path dayLogPath(const std::filesystem::path& folder, const QString& shortName,
                                 const QString& dateStamp);

// The short name and media folder of a station folder's olvo.ini, read before
// the station runs: the defaults when there is no olvo.ini (start-up makes
// it), nothing when it cannot be read or is not whole.
struct StationIdentity {
    QString shortName;
    std::filesystem::path mediaFolder;
};
std::optional<StationIdentity> readStationIdentity(const std::filesystem::path& folder);

enum class FrontEnd { Window, Service };

struct FolderClaim {
    enum class Refused {
        No,
        FolderMissing,  // the service was given a folder that is not there
        RunByService,   // another olvod holds the folder
        NotLockable,    // the service's lock file cannot be made or locked (see `error`)
        InUseByWindow,  // a window holds the day's log (`heldLog`)
    };
    Refused refused = Refused::No;
    std::error_code error;
    std::filesystem::path heldLog;
    // The service's hold on the folder, kept for its whole run (none for a window).
    std::unique_ptr<olvo::platform::HeldLock> serviceLock;
};

// The folder claimed for `frontEnd` as of `dateStamp` (yyyyMMdd, the day's log).
FolderClaim claimStationFolder(const std::filesystem::path& folder, FrontEnd frontEnd, const QString& dateStamp);

}  // namespace olvo::recorder
