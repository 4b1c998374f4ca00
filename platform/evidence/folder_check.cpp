/*
 * Checks a station's media folder against its day manifests and turns the result into text. A run
 * loads every manifest, gathers the sealed and removed recordings from the whole set, then walks
 * the days asked from oldest to newest while one running hash links each entry to the next. The
 * helpers append their findings to a shared CheckReport and go on after a fault, so one run names
 * each broken place it meets. Files on disk are compared with the sealed names last, since that
 * step needs the sets built from all manifests. The same loader also serves the search for
 * recordings that overlap a stretch of time.
 */
#include "platform/evidence/folder_check.h"

#include "platform/evidence/sealer.h"

#include <QDateTime>

#include <cmath>
#include <map>
#include <set>

namespace olvo::evidence {

namespace {

// One manifest file as found on disk. The raw bytes stay beside the parsed form because the
// signature covers the bytes; when manifest is empty, error says why.
struct LoadedManifest {
    QDate date;
    std::filesystem::path path;
    std::string bytes;
    std::optional<Manifest> manifest;
    std::string error;
};

// Keeps an item for each listed manifest, also when reading or parsing fails, so that checkFolder
// can report it. The order is that of listManifests, oldest day first, and the chain check depends
// on it.
std::vector<LoadedManifest> loadAll(const std::filesystem::path& media, const std::string& shortName) {
    std::vector<LoadedManifest> all;
    for (const auto& [date, path] : listManifests(media, shortName)) {
        LoadedManifest loaded{date, path, {}, std::nullopt, {}};
        if (std::optional<std::string> bytes = readWholeFile(path)) {
            loaded.bytes = std::move(*bytes);
            loaded.manifest = parseManifest(loaded.bytes, loaded.error);
            // A manifest copied or renamed to another day parses well but would enter the chain in
            // the wrong place, so it counts as unreadable. Its bytes are kept and its signature is
            // still checked.
            if (loaded.manifest && loaded.manifest->date != date) {
                loaded.manifest.reset();
                loaded.error = "its date is not the one its name carries";
            }
        } else {
            loaded.error = "it cannot be read";
        }
        all.push_back(std::move(loaded));
    }
    return all;
}

// Both ends are inclusive, and an absent end leaves that side open: from 3 March to 5 March takes
// in the 3rd, 4th and 5th.
bool inRange(const QDate& date, const CheckRequest& request) {
    return (!request.from || date >= *request.from) && (!request.to || date <= *request.to);
}

std::string name(const std::filesystem::path& path) { return path.filename().string(); }

std::string localText(std::int64_t micros) {
    return QDateTime::fromMSecsSinceEpoch(micros / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

const char* kindName(ManifestEntry::Kind kind) {
    return kind == ManifestEntry::Kind::File ? "file" : kind == ManifestEntry::Kind::Gap ? "gap" : "removal";
}

// Works on the loaded bytes, not on the parsed entries, so a manifest that cannot be parsed is
// still checked. Without a public key, a signature that is present is reported as not signing the
// manifest.
void checkSignature(const LoadedManifest& loaded, const CheckRequest& request, CheckReport& report) {
    const std::optional<std::string> signature = readWholeFile(signaturePath(loaded.path));
    if (!signature)
        report.broken.push_back("bad signature: " + name(loaded.path) + " has no signature (" +
                                name(signaturePath(loaded.path)) + " missing)");
    else if (!request.publicKey || !signatureHolds(*request.publicKey, loaded.bytes, *signature))
        report.broken.push_back("bad signature: " + name(signaturePath(loaded.path)) + " does not sign " +
                                name(loaded.path));
}

// Stops at the first fault of a recording, so it gets at most one broken line, and only a
// recording whose size and hash both match adds to the gaps and the seconds on record.
void checkRecording(const ManifestEntry& entry, const CheckRequest& request,
                    const std::map<std::string, ManifestEntry>& removals, CheckReport& report) {
    ++report.recordings;
    const std::filesystem::path file = request.media / entry.file;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone counts as present
    // here and is reported below as unreadable rather than missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        // A missing file is no fault when a removal entry names it; it is then listed with the
        // time of that removal.
        if (const auto removal = removals.find(entry.file); removal != removals.end())
            report.removals.push_back({entry.file, removal->second.from});
        else
            report.broken.push_back("missing file: " + entry.file);
        return;
    }
    const std::optional<FileDigest> digest =
        std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec)) ? std::nullopt : digestOfFile(file);
    if (!digest) {
        report.broken.push_back("changed file: " + entry.file + " cannot be read");
        return;
    }
    if (digest->sha256 != entry.sha256 || digest->bytes != entry.bytes) {
        report.broken.push_back("changed file: " + entry.file + " (its SHA-256 is not the sealed one)");
        return;
    }
    // Silence put in place of lost sound is part of the file's frames but not of the sound on
    // record. With 441000 frames and one filled stretch of 44100, 10 s less 1 s leaves 9 s.
    double filled = 0;
    for (const FilledSilence& stretch : entry.filled) {
        filled += static_cast<double>(stretch.frames) / kFramesPerSecond;
        // Without a first sound the stretch has no place on the clock, so it is subtracted from
        // the seconds but not listed as a gap.
        if (!entry.firstSound) continue;
        // Turns a frame position into microseconds: frame 22050 lies 500000 after the first sound.
        const auto at = [&](std::uint64_t frame) {
            return *entry.firstSound + static_cast<std::int64_t>(std::llround(frame * 1e6 / kFramesPerSecond));
        };
        report.gaps.push_back({at(stretch.firstFrame), at(stretch.firstFrame + stretch.frames), stretch.cause});
    }
    // The floor of zero keeps a recording whose stretches add up to more than its frames from
    // reducing the total of the others.
    report.secondsOnRecord += std::max(0.0, static_cast<double>(entry.frames) / kFramesPerSecond - filled);
}

// Each entry follows the one before and is what its hash says; a changed
// entry is named once (the next still follows its stored hash).
void checkEntries(const LoadedManifest& loaded, std::string& expectedPrevious, const CheckRequest& request,
                  const std::map<std::string, ManifestEntry>& removals, std::size_t recordingsAsked, CheckReport& report) {
    const auto& entries = loaded.manifest->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const ManifestEntry& entry = entries[i];
        const std::string where = name(loaded.path) + " entry " + std::to_string(i + 1) + " (" +
                                  kindName(entry.kind) + (entry.file.empty() ? "" : " " + entry.file) + ")";
        // For the first entry loaded the expected hash is empty, which matches only an entry that
        // itself has no predecessor.
        if (entry.previous != expectedPrevious)
            report.broken.push_back("broken chain: " + where + " does not follow the entry before it" +
                                    (i == 0 ? " (the last of the day before)" : ""));
        if (entryHashOf(entry) != entry.hash) report.broken.push_back("changed manifest: " + where + " is not what its hash says");
        expectedPrevious = entry.hash;
        if (entry.kind == ManifestEntry::Kind::File) {
            checkRecording(entry, request, removals, report);
            if (request.progress) request.progress(report.recordings, recordingsAsked);
        }
        if (entry.kind == ManifestEntry::Kind::Gap) report.gaps.push_back({entry.from, entry.to, entry.cause});
    }
}

// Takes sealed names from all manifests, also those outside the days asked, so a recording listed
// under a neighbouring day is not reported.
void checkUnnamedRecordings(const CheckRequest& request, const std::set<std::string>& sealed,
                            std::optional<std::int64_t> chainStart, CheckReport& report) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(request.media, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(name(it->path()));
    // Directory order is unspecified; sorting gives the same report for the same folder.
    std::sort(names.begin(), names.end());
    for (const std::string& file : names) {
        const auto start = recordingNamedStart(file, request.shortName);
        if (!start || sealed.count(file) || !inRange(localDateOf(*start), request)) continue;
        // The order of these tests matters. A file still being written comes first, as it cannot
        // be expected in a manifest yet. Then the earliest named start of a sealed recording
        // divides the rest: if that is 14:00, an unlisted file named 13:00 is unsealed and one
        // named 15:00 is broken. With no sealed recording, the rest are unsealed.
        if (isBeingWritten(request.media / file))
            report.beingWritten.push_back(file);
        else if (!chainStart || *start < *chainStart)
            report.unsealed.push_back(file);
        else
            report.broken.push_back("file not in any manifest: " + file);
    }
}

}  // namespace

CheckReport checkFolder(const CheckRequest& request) {
    CheckReport report;
    const std::vector<LoadedManifest> all = loadAll(request.media, request.shortName);
    std::map<std::string, ManifestEntry> removals;
    std::set<std::string> sealed;
    std::optional<std::int64_t> chainStart;
    // Goes through all days, not just those asked, because a recording's removal can stand in the
    // manifest of a later day.
    for (const LoadedManifest& loaded : all) {
        if (!loaded.manifest) continue;
        for (const ManifestEntry& entry : loaded.manifest->entries) {
            if (entry.kind == ManifestEntry::Kind::Removed) removals[entry.file] = entry;
            if (entry.kind != ManifestEntry::Kind::File) continue;
            sealed.insert(entry.file);
            const auto start = recordingNamedStart(entry.file, request.shortName);
            if (start && (!chainStart || *start < *chainStart)) chainStart = start;
        }
    }
    // Counted ahead so that the progress callback has its total from the first recording on.
    std::size_t recordingsAsked = 0;
    for (const LoadedManifest& loaded : all)
        if (loaded.manifest && inRange(loaded.date, request))
            for (const ManifestEntry& entry : loaded.manifest->entries)
                recordingsAsked += entry.kind == ManifestEntry::Kind::File ? 1 : 0;
    // The chain enters the days asked from the last entry of the day before.
    std::string expectedPrevious;
    for (const LoadedManifest& loaded : all) {
        if (!inRange(loaded.date, request)) {
            // Earlier days are not checked; they only supply the hash that the first day asked
            // must follow. A day without entries leaves the last known hash in place.
            if (request.from && loaded.date < *request.from && loaded.manifest && !loaded.manifest->entries.empty())
                expectedPrevious = loaded.manifest->entries.back().hash;
            continue;
        }
        ++report.manifests;
        checkSignature(loaded, request, report);
        if (!loaded.manifest) {
            report.broken.push_back("changed manifest: " + name(loaded.path) + " cannot be read: " + loaded.error);
            // The expected hash stays where it was, so the next readable day can also be reported
            // as a broken chain.
            continue;
        }
        checkEntries(loaded, expectedPrevious, request, removals, recordingsAsked, report);
    }
    checkUnnamedRecordings(request, sealed, chainStart, report);
    return report;
}

// Gaps here include both gap entries and the filled stretches inside recordings. Times are shown
// in local time, while the report holds UTC microseconds.
std::string reportText(const CheckReport& report, const CheckRequest& request) {
    std::string out = "Station " + request.shortName + ", " +
                      (request.from ? request.from->toString(Qt::ISODate).toStdString() : std::string("first day")) +
                      " to " + (request.to ? request.to->toString(Qt::ISODate).toStdString() : std::string("last day")) +
                      ": " + std::to_string(report.manifests) + " manifest(s), " +
                      std::to_string(report.recordings) + " recording(s) checked\n";
    for (const std::string& broken : report.broken) out += "BROKEN " + broken + '\n';
    out += "Seconds on record: " + secondsText(report.secondsOnRecord) + '\n';
    out += "Gaps: " + std::to_string(report.gaps.size()) + '\n';
    for (const CheckedGap& gap : report.gaps)
        out += "  " + localText(gap.from) + " - " + localText(gap.to) + " (" +
               secondsText(static_cast<double>(gap.to - gap.from) / 1e6) + " s) " + gap.cause + '\n';
    out += "Removed by retention: " + std::to_string(report.removals.size()) + '\n';
    for (const CheckedRemoval& removal : report.removals)
        out += "  " + removal.file + " (removed " + localText(removal.at) + ")\n";
    if (!report.unsealed.empty()) {
        out += "Unsealed (made before sealing began): " + std::to_string(report.unsealed.size()) + '\n';
        for (const std::string& file : report.unsealed) out += "  " + file + '\n';
    }
    for (const std::string& file : report.beingWritten) out += "Being written: " + file + '\n';
    out += report.whole() ? "Whole\n" : "Broken: " + std::to_string(report.broken.size()) + " place(s)\n";
    return out;
}

std::vector<EntryOfDay> entriesOverlapping(const std::filesystem::path& media, const std::string& shortName,
                                           std::int64_t from, std::int64_t to) {
    std::vector<EntryOfDay> found;
    for (const LoadedManifest& loaded : loadAll(media, shortName)) {
        // A file ends at most a day after the day of its manifest.
        if (!loaded.manifest || localDayStart(loaded.date) > to ||
            localDayStart(loaded.date.addDays(2)) < from)
            continue;
        // The day test above only saves work; this one decides. Both ends are strict: for 10:00 to
        // 10:30, a recording that ends at exactly 10:00 or starts at exactly 10:30 is left out.
        // Entries without a first sound cannot be placed and are skipped.
        for (const ManifestEntry& entry : loaded.manifest->entries)
            if (entry.kind == ManifestEntry::Kind::File && entry.firstSound && *entry.firstSound < to &&
                entry.soundEnd() > from)
                found.push_back({loaded.date, entry});
    }
    return found;
}

}  // namespace olvo::evidence
