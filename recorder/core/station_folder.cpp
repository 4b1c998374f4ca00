/*
 * Builds the paths of a station folder and decides whether a window or the service may run it. A
 * claim by the service takes the folder's lock first, then reads the station's short name from its
 * settings, because that name is part of the day log's path it must test. A window's claim only
 * tests the service's lock and takes nothing here. Refusals come back as values in the claim, with
 * the error or the held log where there is one.
 */
#include "recorder/core/station_folder.h"

#include "platform/text/text_file.h"
#include "recorder/core/station_settings.h"
#include "recorder/core/alarms.h"
#include "recorder/core/extra_settings.h"
#include "recorder/core/texts.h"

#include <string>
#include <vector>

namespace olvo::recorder {

std::filesystem::path StationPaths::extraSettings() const { return folder / kExtraSettingsFile.toStdString(); }

std::filesystem::path StationPaths::alarmsUp() const { return folder / kAlarmsUpFile; }

std::filesystem::path StationPaths::serviceLock() const { return folder / olvo::platform::kServiceLockFile; }

std::filesystem::path StationPaths::dayLog(const QString& shortName, const QString& dateStamp) const {
    return logFolder() / (shortName + QChar('-') + dateStamp + QStringLiteral(".log")).toStdString();
}

std::filesystem::path StationPaths::dayAlarms(const QString& shortName, const QString& dateStamp) const {
    return logFolder() / (shortName + QChar('-') + dateStamp + QStringLiteral(".alarms")).toStdString();
}

std::filesystem::path StationPaths::lastState(const QString& shortName) const {
    return folder / (shortName + QStringLiteral(".ini")).toStdString();
}

std::filesystem::path dayLogPath(const std::filesystem::path& folder, const QString& shortName,
                                 const QString& dateStamp) {
    return StationPaths{folder}.dayLog(shortName, dateStamp);
}

std::optional<StationIdentity> readStationIdentity(const std::filesystem::path& folder) {
    const StationPaths paths{folder};
    StationIdentity identity{texts::kDefaultChannelShortName, paths.defaultMedia()};
    std::error_code ec;
    if (!std::filesystem::exists(paths.settings(), ec)) return identity;  // made with the defaults
    std::vector<std::string> lines;
    // A true result from the read means failure. The line count is tested before fromLines sees
    // the lines, so a file cut short gives no identity rather than a partly filled one.
    if (olvo::text::readTextLines(paths.settings(), lines) || lines.size() < kSettingsLines) return std::nullopt;
    QStringList read;
    for (const std::string& line : lines) read << QString::fromStdString(line);
    const StationSettings settings = StationSettings::fromLines(read);
    identity.shortName = settings.channelShortName;
    identity.mediaFolder = settings.mediaDir.toStdString();
    return identity;
}

namespace {

// The claim made here has an empty serviceLock, so a refused caller never holds the folder.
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
        if (olvo::platform::isLockedByOthers(StationPaths{folder}.serviceLock())) return refused(Refused::RunByService);
        return {};
    }
    std::error_code ec;
    // Also refuses a path that exists but is a plain file. With ec passed, a failed lookup gives
    // false instead of throwing.
    if (!std::filesystem::is_directory(folder, ec)) return refused(Refused::FolderMissing);
    FolderClaim claim;
    claim.serviceLock = olvo::platform::HeldLock::take(StationPaths{folder}.serviceLock(), ec);
    // ec still holds why take() failed: a lock held elsewhere means another service, anything else
    // is reported as not lockable.
    if (!claim.serviceLock)
        return refused(olvo::platform::isHeldElsewhere(ec) ? Refused::RunByService : Refused::NotLockable, ec);
    // A window running the station holds the day's log.
    if (const auto identity = readStationIdentity(folder)) {
        // Without a readable identity there is no log name to test, and the claim rests on the
        // lock alone.
        const auto log = dayLogPath(folder, identity->shortName, dateStamp);
        // Returning here destroys the local claim and with it the HeldLock just taken.
        if (olvo::platform::isLockedByOthers(log)) return refused(Refused::InUseByWindow, {}, log);
    }
    return claim;
}

}  // namespace olvo::recorder
