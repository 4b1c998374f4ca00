#pragma once
// A station's day manifest, `<short>-<yyyymmdd>.manifest.json` in its media
// folder: every recording finished that day (its SHA-256, first sound, frames
// and bytes), every stretch with no sound on record and its cause, and every
// recording retention removed. Each entry carries the hash of the entry
// before it, across the days, so nothing can be cut out or slipped in
// without breaking the chain.
//
// The file is written in one canonical form (fixed key order, one entry a
// line, integers and UTC times only), because what is signed are its exact
// bytes: the same entries always give the same file.

#include <QDate>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvo::evidence {

inline constexpr const char* kManifestFormat = "olvo-manifest-1";
inline constexpr std::uint32_t kFramesPerSecond = 44100;

// The causes of a stretch with no sound on record.
namespace cause {
inline constexpr const char* kNotScheduled = "not_scheduled";
inline constexpr const char* kStoppedByOperator = "stopped_by_operator";
inline constexpr const char* kServiceNotRunning = "service_not_running";
inline constexpr const char* kWriteFailure = "write_failure";
inline constexpr const char* kNotRecorded = "not_recorded";  // between two files of a run
// Between two files of a run that follow each other without a lost frame:
// the clock was set forward between their first sounds, nothing was lost.
inline constexpr const char* kClockStep = "clock_step";
inline constexpr const char* kCardLost = "card_lost";
inline constexpr const char* kRetention = "retention";
}  // namespace cause

// How a recording's file came to its end.
namespace ending {
inline constexpr const char* kSwitched = "switched";      // continuous logging went on in the next file
inline constexpr const char* kLengthReached = "length_reached";
inline constexpr const char* kStopped = "stopped";        // the operator, or the program's end
inline constexpr const char* kFailed = "failed";          // a failure ended the recording
inline constexpr const char* kFoundAtStart = "found_at_start";  // cut off (a crash), sealed at the next start
}  // namespace ending

struct FilledSilence {
    std::string cause;
    std::uint64_t firstFrame = 0;
    std::uint64_t frames = 0;
    bool operator==(const FilledSilence&) const = default;
};

struct ManifestEntry {
    enum class Kind { File, Gap, Removed };
    Kind kind = Kind::File;
    // File and Removed: the recording's name in the media folder.
    std::string file;
    // File: the moment of its first sound (microseconds since 1970, UTC), when known.
    std::optional<std::int64_t> firstSound;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::string sha256;  // File and Removed
    std::string ending;  // File
    std::vector<FilledSilence> filled;  // File: silence in place of sound not captured
    // Gap: [from, to) in microseconds since 1970, UTC. Removed: `at` is from.
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string cause;  // Gap and Removed
    std::string previous;  // hash of the entry before ("" for the first ever)
    std::string hash;      // of this entry's canonical text without its hash

    bool operator==(const ManifestEntry&) const = default;
    // File: where its sound ends.
    std::int64_t soundEnd() const;
};

struct Manifest {
    std::string station;  // short name
    QDate date;
    std::vector<ManifestEntry> entries;
};

// The entry's canonical text without its hash, and the hash of that text.
std::string entryBody(const ManifestEntry& entry);
std::string entryHashOf(const ManifestEntry& entry);
// Sets previous and hash, chaining the entry to `previousHash`.
void chainEntry(ManifestEntry& entry, const std::string& previousHash);

std::string serializeManifest(const Manifest& manifest);
// Nothing, with `error` set, when the bytes are not a manifest.
std::optional<Manifest> parseManifest(std::string_view bytes, std::string& error);

// "2026-03-14T14:20:00.000000Z" and back.
std::string utcText(std::int64_t micros);
std::optional<std::int64_t> parseUtcText(std::string_view text);

std::filesystem::path manifestPath(const std::filesystem::path& media, const std::string& shortName, const QDate& date);
std::filesystem::path signaturePath(const std::filesystem::path& manifest);
// The day of a manifest file of the station, from its name.
std::optional<QDate> manifestDate(const std::filesystem::path& file, const std::string& shortName);
// The station's manifests in `media`, by day, oldest first.
std::vector<std::pair<QDate, std::filesystem::path>> listManifests(const std::filesystem::path& media,
                                                                  const std::string& shortName);

// A recording of the station, as its name tells it: `<short>-yyyymmdd-hhmmss-…`
// with a sound file's extension. Its named start (local time, to the second).
std::optional<std::int64_t> recordingNamedStart(const std::string& fileName, const std::string& shortName);

// The local day of a moment and the local midnight that starts a day (micros).
QDate localDateOf(std::int64_t micros);
std::int64_t localDayStart(const QDate& date);

}  // namespace olvo::evidence
