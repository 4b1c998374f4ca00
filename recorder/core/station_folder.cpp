#include "recorder/core/station_folder.h"

#include "platform/text/text_file.h"
#include "recorder/core/texts.h"

#include <string>
#include <vector>

namespace olvo::recorder {

std::filesystem::path dayLogPath(const std::filesystem::path& folder, const QString& shortName,
                                 const QString& dateStamp) {
    return folder / "Log" / (shortName + QChar('-') + dateStamp + QStringLiteral(".log")).toStdString();
}

std::optional<StationIdentity> readStationIdentity(const std::filesystem::path& folder) {
    StationIdentity identity{texts::kDefaultChannelShortName, folder / "Media"};
    std::error_code ec;
    if (!std::filesystem::exists(folder / "olvo.ini", ec)) return identity;  // made with the defaults
    std::vector<std::string> lines;
    if (olvo::text::readTextLines(folder / "olvo.ini", lines) || lines.size() < 6) return std::nullopt;
    identity.shortName = QString::fromStdString(lines[1]);
    identity.mediaFolder = lines[5];
    return identity;
}

namespace {

FolderClaim refused(FolderClaim::Refused why, std::error_code error = {}, std::filesystem::path heldLog = {}) {
    FolderClaim claim;
    claim.refused = why;
    claim.error = error;
    claim.heldLog = std::move(heldLog);
    return claim;
}

}  // namespace

FolderClaim claimStationFolder(const std::filesystem::path& folder, FrontEnd frontEnd, const QString& dateStamp) {
    using Refused = FolderClaim::Refused;
    if (frontEnd == FrontEnd::Window) {
        // The service records this station; the day's log the window opens
        // tells the service the other way round.
        if (olvo::platform::isLockedByOthers(folder / olvo::platform::kServiceLockFile)) return refused(Refused::RunByService);
        return {};
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return refused(Refused::FolderMissing);
    FolderClaim claim;
    claim.serviceLock = olvo::platform::HeldLock::take(folder / olvo::platform::kServiceLockFile, ec);
    if (!claim.serviceLock)
        return refused(olvo::platform::isHeldElsewhere(ec) ? Refused::RunByService : Refused::NotLockable, ec);
    // A window running the station holds the day's log.
    if (const auto identity = readStationIdentity(folder)) {
        const auto log = dayLogPath(folder, identity->shortName, dateStamp);
        if (olvo::platform::isLockedByOthers(log)) return refused(Refused::InUseByWindow, {}, log);
    }
    return claim;
}

}  // namespace olvo::recorder
