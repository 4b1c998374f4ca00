#pragma once
// The check of a station's media folder against its manifests, without the
// station running: every recording's hash, the chain across the days asked
// (and to the day before them), every manifest's signature, recordings on
// the disk that no manifest names, and a summary a station manager can hand
// over (seconds on record, each gap with its cause, what retention removed).

#include "platform/evidence/manifest.h"
#include "platform/evidence/signing_key.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace olvo::evidence {

struct CheckRequest {
    std::filesystem::path media;
    std::string shortName;
    std::optional<PublicKey> publicKey;  // none: no signature can hold
    std::optional<QDate> from, to;       // none: every day
    // Told after each recording's hash is checked: how many so far, of how many.
    std::function<void(std::size_t checked, std::size_t total)> progress;
};

struct CheckedGap {
    std::int64_t from = 0;  // microseconds since 1970, UTC
    std::int64_t to = 0;
    std::string cause;
};

struct CheckedRemoval {
    std::string file;
    std::int64_t at = 0;
};

struct CheckReport {
    std::vector<std::string> broken;       // each broken place, named
    std::vector<std::string> unsealed;     // recordings made before sealing began
    std::vector<std::string> beingWritten;
    std::size_t manifests = 0;
    std::size_t recordings = 0;  // file entries checked
    double secondsOnRecord = 0;
    std::vector<CheckedGap> gaps;
    std::vector<CheckedRemoval> removals;
    bool whole() const { return broken.empty(); }
};

CheckReport checkFolder(const CheckRequest& request);
// The report as olvoctl prints it.
std::string reportText(const CheckReport& report, const CheckRequest& request);

// The file entries, with their manifest's day, whose sound overlaps [from, to)
// (microseconds since 1970, UTC), for an export's receiver.
struct EntryOfDay {
    QDate day;
    ManifestEntry entry;
};
std::vector<EntryOfDay> entriesOverlapping(const std::filesystem::path& media, const std::string& shortName,
                                           std::int64_t from, std::int64_t to);

}  // namespace olvo::evidence
