#pragma once
// Keeps the catalogue in step with the stations this olvod records, on a
// thread of its own: at start the folder is compared with the catalogue's
// rows (only files new or changed since are read), then the file being
// written is brought up to date every few seconds and the whole folder is
// looked at again every minute. Each finished file gets its SHA-256 from its
// day manifest once sealed, and its store copy once uploaded; the manifests'
// gaps and the alarms raised and cleared are written beside them.
//
// While the database cannot be reached nothing is lost: what was not written
// is kept and written, in order, once it answers again (said in the log once
// each way).

#include "service/catalogue.h"
#include "service/station_host.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace olvo::service {

// The store copy of one file of a station, as the uploader knows it.
struct StoredCopy {
    QString key;
    std::int64_t uploadedMicros = 0;
};
using StoredCopies = std::function<std::map<std::string, StoredCopy>(const QString& shortName)>;

struct FeederTimes {
    std::chrono::milliseconds tick{2000};      // the file being written, alarms, store copies
    std::chrono::milliseconds rescan{60'000};  // the whole folder
};

class CatalogueFeeder {
public:
    CatalogueFeeder(std::shared_ptr<Catalogue> catalogue, std::vector<const StationHost*> stations, QString store,
                    StoredCopies copies = {}, FeederTimes times = {});
    ~CatalogueFeeder();  // stops after the turn under way

    // Returns once one whole turn (every station) has been written after the call.
    bool waitForTurn(std::chrono::milliseconds limit);

private:
    struct Station;
    void run();
    void turn();
    void feed(Station& station, bool rescan);
    bool flush(Station& station);

    std::shared_ptr<Catalogue> catalogue_;
    QString store_;
    StoredCopies copies_;
    FeederTimes times_;
    std::vector<std::unique_ptr<Station>> stations_;
    bool unreachableSaid_ = false;

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable turned_;
    std::uint64_t turns_ = 0;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace olvo::service
