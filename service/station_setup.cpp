/*
 * Checks a station's folder before it is run, and makes or completes one from its section. The
 * check only reads: it takes the short name from the second line of olvo.ini, finds the last state
 * by it, and returns a sentence for the first thing lacking. The making goes through the same
 * files in the same order, then the extra settings and the subfolders, and compares before it
 * writes, so a second run with the same section changes no text. An empty return means success;
 * after a failure the steps already done stay done.
 */
#include "service/station_setup.h"

#include "platform/services/program_folder.h"
#include "platform/text/text_file.h"
#include "recorder/core/extra_settings.h"

#include <QUrl>

namespace olvo::service {

namespace {

constexpr std::size_t kSettingsLines = 6;
// The player a station made here names (the service plays nothing).
constexpr char kDefaultPlayer[] = "/usr/bin/mpv";

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The short name ties the two files together: a station "abc" keeps its state in abc.ini, so both
// functions must build the path here.
std::filesystem::path lastStatePath(const std::filesystem::path& folder, const QString& shortName) {
    return folder / (shortName.toStdString() + ".ini");
}

}  // namespace

QString whatStationFolderLacks(const std::filesystem::path& folder) {
    // The error_code overloads do not throw; a folder or file that cannot be queried counts as
    // missing.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) return QStringLiteral("no station folder %1").arg(pathText(folder));
    const QString fix = QStringLiteral(": set the station up in the window once, or declare it as [station SHORT] in "
                                       "olvod.conf, which makes what is missing");
    std::vector<std::string> settings;
    if (!std::filesystem::exists(folder / "olvo.ini", ec))
        return QStringLiteral("the station folder %1 has no olvo.ini (the station's names and recordings folder)%2")
            .arg(pathText(folder), fix);
    if (const std::error_code failed = text::readTextLines(folder / "olvo.ini", settings))
        return QStringLiteral("the settings %1 cannot be read: %2")
            .arg(pathText(folder / "olvo.ini"), QString::fromLocal8Bit(failed.message()));
    if (settings.size() < kSettingsLines)
        return QStringLiteral("the settings %1 hold %2 of their 6 lines%3")
            .arg(pathText(folder / "olvo.ini"))
            .arg(settings.size())
            .arg(fix);
    // The line count checked above makes index 1 valid. Trimming keeps stray spaces out of the
    // file name built from it.
    const QString shortName = QString::fromStdString(settings[1]).trimmed();
    const auto state = lastStatePath(folder, shortName);
    std::vector<std::string> lines;
    if (!std::filesystem::exists(state, ec))
        return QStringLiteral("the station folder %1 has no last state %2 (its first line names the card to record)%3")
            .arg(pathText(folder), pathText(state.filename()), fix);
    // The order of the tests matters: lines[0] is read only after the reading succeeded and gave
    // at least one line.
    if (text::readTextLines(state, lines) || lines.empty() || QString::fromStdString(lines[0]).trimmed().isEmpty())
        return QStringLiteral("the last state %1 names no sound card on its first line%2").arg(pathText(state), fix);
    return {};
}

QString prepareStationFolder(const StationSection& section, QStringList& made) {
    const std::filesystem::path& folder = section.folder;
    std::error_code ec;
    // Remembered so that `made` names the folder only when this call created it.
    const bool fresh = !std::filesystem::exists(folder, ec);
    if (fresh) {
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return QStringLiteral("the station folder %1 cannot be made: %2")
                .arg(pathText(folder), QString::fromLocal8Bit(ec.message()));
        made << QStringLiteral("the folder %1").arg(pathText(folder));
    }
    // olvo.ini: the section's names over what the folder had.
    const auto settingsPath = folder / "olvo.ini";
    std::vector<std::string> settings;
    // All three must hold. A file that is unreadable or has fewer than six lines is replaced whole
    // by the defaults below, while a longer one keeps its further lines through the copy in
    // `wanted`.
    const bool haveSettings = std::filesystem::exists(settingsPath, ec) && !text::readTextLines(settingsPath, settings) &&
                              settings.size() >= kSettingsLines;
    std::vector<std::string> wanted = settings;
    if (!haveSettings)
        wanted = {section.shortName.toStdString(), section.shortName.toStdString(),
                  (platform::programFolder() / "video.wmv").string(), kDefaultPlayer, "1", (folder / "Media").string()};
    // An empty name in the section leaves the name the folder had, or the short name in a new
    // file. The short name below has no such exception.
    if (!section.name.isEmpty()) wanted[0] = section.name.toStdString();
    wanted[1] = section.shortName.toStdString();
    // With no file `settings` is empty, so the six default lines differ from it and are written.
    if (wanted != settings) {
        if (const std::error_code failed = text::replaceTextFile(settingsPath, wanted, text::LineEnd::CrLf))
            return QStringLiteral("the settings %1 cannot be written: %2")
                .arg(pathText(settingsPath), QString::fromLocal8Bit(failed.message()));
        made << (haveSettings ? QStringLiteral("the names in %1") : QStringLiteral("%1")).arg(pathText(settingsPath));
    }
    // The last state: the card to record.
    const auto statePath = lastStatePath(folder, section.shortName);
    std::vector<std::string> state;
    const bool haveState = std::filesystem::exists(statePath, ec) && !text::readTextLines(statePath, state) && !state.empty();
    if (!haveState && section.source.isEmpty())
        return QStringLiteral("%1: [station %2] names no source, and %3 has no last state naming one")
            .arg(section.where, section.shortName, pathText(folder));
    std::vector<std::string> wantedState = haveState ? state : std::vector<std::string>{"", "", "00:00:00", "00:00:00", "00:00:00"};
    if (!section.source.isEmpty()) wantedState[0] = section.source.toStdString();
    // A stream's password stays in the folder, for the service's user alone.
    const bool secret = sourceHoldsPassword(QString::fromStdString(wantedState[0]));
    if (wantedState != state) {
        if (const std::error_code failed = text::replaceTextFile(
                statePath, wantedState, text::LineEnd::CrLf, secret ? text::FileAccess::OwnerOnly : text::FileAccess::AsUsual))
            return QStringLiteral("the last state %1 cannot be written: %2")
                .arg(pathText(statePath), QString::fromLocal8Bit(failed.message()));
        made << QStringLiteral("the last state %1").arg(pathText(statePath));
    } else if (secret) {
        // The text is unchanged and the file is not rewritten, so the access is narrowed on the
        // file as it lies.
        keepToItsOwner(statePath);
    }
    // olvo-extra.ini: the section's keys, the others kept.
    const auto extraPath = folder / recorder::kExtraSettingsFile.toStdString();
    recorder::ExtraSettings extra;
    // A failed load ends here, before any save could replace the other keys with a set that lacks
    // them.
    if (const std::error_code failed = extra.load(extraPath))
        return QStringLiteral("%1 cannot be read: %2").arg(pathText(extraPath), QString::fromLocal8Bit(failed.message()));
    bool changed = false;
    auto set = [&](const QString& key, const QString& value) {
        // A missing key differs from every value, even an empty one, so it is set and the file
        // saved.
        if (extra.value(key) == value) return;
        extra.set(key, value);
        changed = true;
    };
    const bool saysContinuous = std::any_of(section.extra.begin(), section.extra.end(),
                                            [](const auto& kv) { return kv.first == recorder::kContinuousKey; });
    // Continuous recording is the default just for a station without a last state, and when
    // neither the section nor the file has the key. An existing station keeps its mode.
    if (!saysContinuous && !extra.value(recorder::kContinuousKey) && !haveState) set(recorder::kContinuousKey, QStringLiteral("on"));
    for (const auto& [key, value] : section.extra) set(key, value);
    if (changed) {
        if (const std::error_code failed = extra.save(extraPath))
            return QStringLiteral("%1 cannot be written: %2").arg(pathText(extraPath), QString::fromLocal8Bit(failed.message()));
        made << QStringLiteral("the keys of %1").arg(pathText(extraPath));
    }
    for (const char* sub : {"Log", "Media"}) {
        if (std::filesystem::exists(folder / sub, ec)) continue;
        std::filesystem::create_directories(folder / sub, ec);
        if (ec)
            return QStringLiteral("%1 cannot be made: %2").arg(pathText(folder / sub), QString::fromLocal8Bit(ec.message()));
        made << QStringLiteral("%1").arg(pathText(folder / sub));
    }
    return {};
}

bool sourceHoldsPassword(const QString& source) {
    if (!source.startsWith(QStringLiteral("stream:"))) return false;
    // The prefix "stream:" is seven characters long, so mid(7) leaves the URL itself for QUrl to
    // take apart.
    return !QUrl(source.mid(7)).password().isEmpty();
}

void keepToItsOwner(const std::filesystem::path& file) {
    using std::filesystem::perms;
    std::error_code ec;
    // Only the bits of the group and the others are removed and the owner's stay: 0644 becomes
    // 0600. The error is taken but not reported.
    std::filesystem::permissions(file, perms::group_all | perms::others_all, std::filesystem::perm_options::remove, ec);
}

}  // namespace olvo::service
