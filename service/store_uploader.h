#pragma once
// Store and forward: every finished recording of the stations this olvod
// records, with its subtitles, its silence file and its day manifest and
// signature, uploaded to the archive store from a queue kept in each
// station folder (olvo-upload-queue.json), so a restart, a kill or a store
// that is down for hours loses nothing: the queue waits and drains.
//
// A recording leaves only once it is sealed (its day manifest names it) and
// its SHA-256 is the manifest's; a large file goes in parts, each part's
// upload resumable after a kill; every object is checked once it is there
// (its length, its SHA-256 kept beside it, its ETag against the MD5 of what
// was sent). A failure is tried again after growing waits. Recordings are
// kept on the disk until uploaded and for `local_days` after; the station's
// retention and legal hold decide for the store copy as for the local one.

#include "service/catalogue_feeder.h"
#include "service/s3_client.h"
#include "service/station_host.h"

#include <QJsonObject>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace olvo::service {

inline constexpr const char* kUploadQueueFile = "olvo-upload-queue.json";

struct UploadSettings {
    StoreAddress store;
    S3Settings s3;
    qint64 partBytes = 16LL << 20;         // larger files go in parts of this size
    int retryMaxSeconds = 300;             // the longest wait between two tries
    int behindSeconds = 3600;              // upload_behind once the oldest waits this long
    int localDays = 0;                     // local copies deleted this long after upload (0: kept)
    std::chrono::milliseconds scan{5000};  // how often the folders are looked at
};

struct UploadFacts {
    int waiting = 0;
    double oldestSeconds = 0;
    QString lastError;
    int uploaded = 0;
};

class StoreUploader {
public:
    StoreUploader(UploadSettings settings, std::vector<StationHost*> stations);
    ~StoreUploader();  // stops after the request under way

    UploadFacts facts(const QString& shortName) const;
    // The files of the station in the store, by name.
    std::map<std::string, StoredCopy> copies(const QString& shortName) const;
    // /status's part for the station.
    QJsonObject statusOf(const QString& shortName) const;

private:
    struct Job;
    struct Station;
    void run();
    void turn();
    void scan(Station& station);
    bool upload(Station& station, Job& job, QString& error);
    bool uploadWhole(const QString& key, const std::filesystem::path& file, std::uint64_t size, const FileDigests& digests,
                     QString& error);
    bool uploadInParts(Station& station, Job& job, const QString& key, const std::filesystem::path& file,
                       std::uint64_t size, const FileDigests& digests, QString& error);
    bool checkObject(const QString& key, std::uint64_t size, const std::string& sha256, QString& error);
    void keepLocalAndStore(Station& station);
    void judgeBehind(Station& station);
    void save(const Station& station, const Job* changed = nullptr) const;

    UploadSettings settings_;
    std::unique_ptr<S3Client> client_;
    bool bucketReady_ = false;
    std::vector<std::unique_ptr<Station>> stations_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace olvo::service
