#pragma once
// An archive front: olvod --archive-only records nothing and serves the
// archive of every station of the catalogue. Each recording is read from the
// nearest copy: the recorder's own file when it lies on this machine (and is
// the file catalogued), else the store's object, fetched by ranged GETs into
// the front's cache and checked against the SHA-256 its manifest sealed
// before a sample of it is served.

#include "service/archive_routes.h"
#include "service/catalogue.h"
#include "service/s3_client.h"

#include <memory>
#include <mutex>
#include <set>

namespace olvo::service {

// A station of the catalogue, as the archive's routes see it.
class CataloguedArchiveStation : public ArchiveStation {
public:
    // Its folder is the recorder's when it lies on this machine, else the
    // station's part of the front's cache (the evidence is fetched there).
    CataloguedArchiveStation(const CataloguedStation& station, const std::filesystem::path& cache);
    StationStatus status() const override { return status_; }
    const CataloguedStation& station() const { return station_; }

private:
    CataloguedStation station_;
    StationStatus status_;
};

class StoreFetcher {
public:
    StoreFetcher(std::shared_ptr<Catalogue> catalogue, S3Settings s3, std::filesystem::path cache);
    // Every piece of the plan made readable: its local file, else its
    // object fetched (once) into the cache. Throws encoder::RecordingUnreadable.
    void fetch(const StationStatus& station, ClipPlan& plan);
    // The station's public key and the manifests of the days from `first`
    // to `last` (with their signatures) fetched into its cache folder, unless
    // the station's folder is the recorder's own.
    void fetchEvidence(const StationStatus& station, const QDate& first, const QDate& last);
    const std::filesystem::path& cache() const { return cache_; }

private:
    std::optional<StoreAddress> storeOf(const QString& shortName);
    std::filesystem::path fetchObject(const StationStatus& station, const CataloguedRecording& row, const QString& bucket);

    std::shared_ptr<Catalogue> catalogue_;
    S3Settings s3_;
    std::filesystem::path cache_;
    std::mutex lock_;
    std::set<std::filesystem::path> fetching_;
};

}  // namespace olvo::service
