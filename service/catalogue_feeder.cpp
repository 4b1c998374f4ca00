/*
 * One thread carries what the station hosts report, and what lies in their folders, into the
 * catalogue. In each turn feed() compares a station's status, files, day manifests and store
 * copies with the rows it remembers and queues the differences, then flush() writes the queue.
 * Rows pass from pending to known only once the catalogue has taken them, so a refused write is
 * offered again next turn. Nothing is queued for a station until its own row is written and its
 * known rows are read. The turn counter and the end flag are shared with other threads under
 * lock_.
 */
#include "service/catalogue_feeder.h"

#include "platform/evidence/folder_check.h"
#include "platform/evidence/manifest.h"
#include "recorder/core/recording_name.h"
#include "service/journal_stream.h"

#include <QHostInfo>

#include <algorithm>

namespace olvo::service {

namespace {

// Gives the raw tick count of the file clock, good for telling whether a file changed but not as a
// date. A file that is missing or cannot be asked gives 0.
std::int64_t changeTimeOf(const std::filesystem::path& file) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(changed.time_since_epoch().count());
}

// The clock is read in milliseconds, so the last three digits are always 0: 1234 ms becomes
// 1234000.
std::int64_t nowMicros() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

void say(const QString& line, JournalPriority priority = JournalPriority::Warning) {
    writeJournalLines(QStringLiteral("olvod: ") + line, priority);
}

// Gives nothing for a name that does not read as a recording's, or for anything but a plain file.
// is_regular_file() follows links and would accept a link to a recording, hence the separate
// is_symlink() test.
std::optional<recorder::StoredRecording> storedOf(const std::filesystem::path& file, const QString& shortName) {
    const auto name = recorder::readRecordingName(QString::fromStdString(file.filename().string()), shortName);
    std::error_code ec;
    if (!name || !std::filesystem::is_regular_file(file, ec) || std::filesystem::is_symlink(file, ec)) return std::nullopt;
    recorder::StoredRecording stored;
    stored.file = file;
    stored.start = name->start;
    stored.lengthSeconds = name->lengthSeconds;
    stored.bytes = std::filesystem::file_size(file, ec);
    return stored;
}

}  // namespace

// What the thread remembers of one station between turns. The maps are keyed by the bare file
// name, so a row keeps its key after the file has left the folder. Where a name stands in both
// maps, pending holds the newer row.
struct CatalogueFeeder::Station {
    const StationHost* host = nullptr;
    QString shortName;
    std::filesystem::path media;
    std::unique_ptr<ArchiveIndex> index;
    bool introduced = false;  // its row and its known files read
    std::map<std::string, CataloguedRecording> known;   // as the catalogue holds them
    std::map<std::string, CataloguedRecording> pending;  // to write
    std::set<std::string> pendingRemovals;
    std::vector<CataloguedGap> pendingGaps;
    struct AlarmEvent {
        QString alarm, text;
        bool raised;
        std::int64_t at;
    };
    std::vector<AlarmEvent> pendingAlarms;
    std::map<QString, QString> alarmsUp;
    QString lastWriting;
    std::chrono::steady_clock::time_point lastScan{};
    // The day manifests read: their change time and each file's SHA-256.
    struct ReadManifest {
        // Starts at 0, which is also what changeTimeOf() gives for a missing file: a manifest not
        // there yet counts as unchanged and is not opened.
        std::int64_t changed = 0;
        std::map<std::string, std::string> sha256;
    };
    std::map<std::filesystem::path, ReadManifest> manifests;
};

// The hosts are held by bare pointer and asked in every turn, so they must outlive the feeder. The
// thread starts last, when stations_ is complete, because run() goes through it without a lock.
CatalogueFeeder::CatalogueFeeder(std::shared_ptr<Catalogue> catalogue, std::vector<const StationHost*> stations,
                                 QString store, StoredCopies copies, FeederTimes times)
    : catalogue_(std::move(catalogue)), store_(std::move(store)), copies_(std::move(copies)), times_(times) {
    for (const StationHost* host : stations) {
        auto station = std::make_unique<Station>();
        station->host = host;
        stations_.push_back(std::move(station));
    }
    thread_ = std::thread([this] { run(); });
}

CatalogueFeeder::~CatalogueFeeder() {
    {
        // Set under the lock so that run() cannot test ending_, miss the notification and then
        // sleep a whole tick.
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool CatalogueFeeder::waitForTurn(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    // With 5 turns counted, the sixth may have passed a station before the call, so only the
    // seventh surely begins after it: 5 + 2 = 7.
    const std::uint64_t wanted = turns_ + 2;  // the one under way may have begun before
    wake_.notify_all();
    return turned_.wait_for(guard, limit, [&] { return turns_ >= wanted || ending_; });
}

void CatalogueFeeder::run() {
    std::unique_lock guard(lock_);
    while (!ending_) {
        // The lock is let go for the turn: feed() takes lock_ itself and would deadlock, and
        // callers of waitForTurn() would be held up by slow disks or the database. The tick is
        // counted from the end of a turn, so a long turn delays the next one.
        guard.unlock();
        turn();
        guard.lock();
        ++turns_;
        turned_.notify_all();
        wake_.wait_for(guard, times_.tick, [this] { return ending_; });
    }
}

void CatalogueFeeder::turn() {
    const auto now = std::chrono::steady_clock::now();
    bool allWritten = true;
    for (const auto& station : stations_) {
        // lastScan moves on only after a successful flush(), so a rescan that is due stays due,
        // turn after turn, until its results are written.
        const bool rescan = !station->introduced || now - station->lastScan >= times_.rescan;
        feed(*station, rescan);
        if (!flush(*station)) allWritten = false;
        else if (rescan) station->lastScan = now;
    }
    // unreachableSaid_ is shared by the stations, so the good news waits for a turn in which each
    // of them was flushed.
    if (allWritten && unreachableSaid_) {
        say(QStringLiteral("the catalogue %1 answers again; what was kept meanwhile is written").arg(catalogue_->address().text()),
            JournalPriority::Info);
        unreachableSaid_ = false;
    }
}

// What changed since the last turn, put into the station's pending rows.
void CatalogueFeeder::feed(Station& station, bool rescan) {
    const StationStatus status = station.host->status();
    if (status.shortName.isEmpty() || status.mediaFolder.empty()) return;  // not started yet
    QString error;
    // If either catalogue call fails, introduced stays false and the next turn starts again from
    // putStation(), which must therefore bear being called repeatedly for one station.
    if (!station.introduced) {
        CataloguedStation row{status.shortName, status.name, status.folder, status.mediaFolder,
                              QHostInfo::localHostName(), store_};
        if (!catalogue_->putStation(row, error)) return;
        const auto rows = catalogue_->allRecordings(status.shortName, error);
        if (!rows) return;
        for (const CataloguedRecording& known : *rows) station.known[known.recording.file.filename().string()] = known;
        std::lock_guard guard(lock_);
        station.shortName = status.shortName;
        station.media = status.mediaFolder;
        station.index = std::make_unique<ArchiveIndex>(status.mediaFolder, status.shortName);
        station.introduced = true;
    }
    // Left empty when nothing is being recorded; then no file counts as the one being written.
    const std::filesystem::path writing =
        status.recording && !status.file.isEmpty() ? std::filesystem::path(status.file.toStdString()) : std::filesystem::path();

    // The files to read: all whose size or change time differ from the row
    // (on a rescan), else the one being written and the one just finished.
    std::vector<recorder::StoredRecording> toRead;
    std::set<std::string> listedNames;
    // Looks in pending first, so a change still waiting to be written is compared and built upon
    // instead of the older row. The pointer is into a map and is good until that entry is erased.
    const auto current = [&](const std::string& name) -> const CataloguedRecording* {
        if (const auto it = station.pending.find(name); it != station.pending.end()) return &it->second;
        if (const auto it = station.known.find(name); it != station.known.end()) return &it->second;
        return nullptr;
    };
    auto consider = [&](const recorder::StoredRecording& stored) {
        const std::string name = stored.file.filename().string();
        listedNames.insert(name);
        const CataloguedRecording* row = current(name);
        const bool isWriting = !writing.empty() && stored.file.filename() == writing.filename();
        // A file is read again when it is new, back in the folder, of another size or change time,
        // or when it began or ceased to be the one being written. The last test catches a file
        // that was closed without a further byte.
        if (!row || !row->local || row->recording.bytes != stored.bytes || row->changed != changeTimeOf(stored.file) ||
            row->recording.writing != isWriting)
            toRead.push_back(stored);
    };
    if (rescan) {
        for (const auto& stored : recorder::listRecordings(station.media, station.shortName)) consider(stored);
        // Gone from the folder: kept while the store holds it, else removed.
        for (const auto& [name, row] : station.known) {
            // Rows already marked as not local are passed over, else each rescan would queue them
            // again.
            if (listedNames.count(name) || !row.local) continue;
            if (!row.storeKey.isEmpty()) {
                CataloguedRecording moved = row;
                moved.local = false;
                moved.recording.writing = false;
                station.pending[name] = moved;
            } else {
                station.pendingRemovals.insert(name);
                station.pending.erase(name);
            }
        }
    } else {
        // The previous file is looked at once more after the recording has gone on to the next.
        // When the status changes from file A to file B, A comes in through lastWriting, its row
        // still says writing, and so it is read again as finished.
        for (const QString& file : {status.file, station.lastWriting})
            if (!file.isEmpty())
                if (const auto stored = storedOf(file.toStdString(), station.shortName)) consider(*stored);
    }
    station.lastWriting = status.recording ? status.file : QString();

    // The uploader's list is optional: without the function the map is empty and the stored keys
    // stay as they are.
    const std::map<std::string, StoredCopy> copies = copies_ ? copies_(station.shortName) : std::map<std::string, StoredCopy>{};
    for (const ArchivedRecording& recording : station.index->recordingsOf(toRead, writing)) {
        const std::string name = recording.file.filename().string();
        CataloguedRecording row;
        // Starting from the row at hand keeps what the folder cannot tell, such as the store key
        // and the upload time.
        if (const CataloguedRecording* before = current(name)) row = *before;
        row.recording = recording;
        row.changed = changeTimeOf(recording.file);
        row.local = true;
        // A file written anew is no longer the copy sealed or uploaded.
        if (recording.writing) {
            // The empty value also sends the row through the manifest lookup below once the file
            // is finished.
            row.sha256.clear();
        }
        station.pending[name] = row;
        // A file that is there again takes back a removal that was still waiting.
        station.pendingRemovals.erase(name);
    }

    // Seals and store copies of the finished files.
    for (auto& [name, row] : station.known) {
        // The loop goes by the known rows, so a file that has just finished waits for flush() to
        // store its finished row and is looked up in a later turn. Changes go into pending, which
        // leaves the map being walked untouched.
        if (row.recording.writing || !row.local) continue;
        const CataloguedRecording* latest = current(name);
        CataloguedRecording updated = latest ? *latest : row;
        bool changed = false;
        if (updated.sha256.empty()) {
            const auto named = recorder::readRecordingName(QString::fromStdString(name), station.shortName);
            if (named) {
                // The day is that of the start: a file running from 23:50 to 00:50 is looked up in
                // the first day's manifest.
                const auto path = evidence::manifestPath(station.media, station.shortName.toStdString(), named->start.date());
                auto& read = station.manifests[path];
                const std::int64_t manifestChanged = changeTimeOf(path);
                if (manifestChanged != read.changed) {
                    // The time is noted and the old sums dropped before parsing, so a manifest
                    // that cannot be parsed is not tried again until it changes. Files of the same
                    // day share this one reading.
                    read = {manifestChanged, {}};
                    std::string parseError;
                    const auto bytes = evidence::readWholeFile(path);
                    if (const auto manifest = bytes ? evidence::parseManifest(*bytes, parseError) : std::nullopt) {
                        for (const evidence::ManifestEntry& entry : manifest->entries) {
                            if (entry.kind == evidence::ManifestEntry::Kind::File) read.sha256[entry.file] = entry.sha256;
                            if (entry.kind == evidence::ManifestEntry::Kind::Gap)
                                station.pendingGaps.push_back({entry.from, entry.to, entry.cause});
                        }
                    }
                }
                if (const auto it = read.sha256.find(name); it != read.sha256.end()) {
                    updated.sha256 = it->second;
                    changed = true;
                }
            }
        }
        // A file absent from the uploader's list keeps the key it has; only a differing key or
        // time queues the row.
        if (const auto copy = copies.find(name);
            copy != copies.end() && (copy->second.key != updated.storeKey || copy->second.uploadedMicros != updated.uploadedMicros)) {
            updated.storeKey = copy->second.key;
            updated.uploadedMicros = copy->second.uploadedMicros;
            changed = true;
        }
        if (changed) station.pending[name] = updated;
    }

    // Alarms raised and cleared since the last turn.
    std::map<QString, QString> up;
    // Alarms are compared by name with the last turn's. Going from A to A and B notes B as raised;
    // going on to B alone notes A as cleared, with the text it last had. A new text for a standing
    // alarm makes no event.
    for (const auto& [alarm, text] : status.alarms) up[alarm] = text;
    for (const auto& [alarm, text] : up)
        if (!station.alarmsUp.count(alarm)) station.pendingAlarms.push_back({alarm, text, true, nowMicros()});
    for (const auto& [alarm, text] : station.alarmsUp)
        if (!up.count(alarm)) station.pendingAlarms.push_back({alarm, text, false, nowMicros()});
    station.alarmsUp = up;
}

// The pending rows in one transaction; kept for the next turn when the
// database does not take them.
bool CatalogueFeeder::flush(Station& station) {
    if (!station.introduced) return false;
    QString error;
    bool written = true;
    if (!station.pending.empty() || !station.pendingRemovals.empty()) {
        std::vector<CataloguedRecording> rows;
        // The rows are copied, not moved, because pending must still be whole if the catalogue
        // refuses them.
        for (const auto& [name, row] : station.pending) rows.push_back(row);
        const std::vector<std::string> removed(station.pendingRemovals.begin(), station.pendingRemovals.end());
        if (catalogue_->putRecordings(station.shortName, rows, removed, error)) {
            for (auto& [name, row] : station.pending) station.known[name] = std::move(row);
            for (const std::string& name : removed) station.known.erase(name);
            station.pending.clear();
            station.pendingRemovals.clear();
        } else {
            written = false;
        }
    }
    // Gaps, and alarms after them, are tried only when the steps before went through, so one
    // failure ends the station's writing for this turn.
    if (written && !station.pendingGaps.empty()) {
        if (catalogue_->putGaps(station.shortName, station.pendingGaps, error)) station.pendingGaps.clear();
        else written = false;
    }
    while (written && !station.pendingAlarms.empty()) {
        const auto& event = station.pendingAlarms.front();
        if (!catalogue_->noteAlarm(station.shortName, event.alarm, event.raised, event.text, event.at, error)) {
            written = false;
            break;
        }
        // Each event leaves the queue only after it was noted, so a failure midway keeps it and
        // the later ones in their order.
        station.pendingAlarms.erase(station.pendingAlarms.begin());
    }
    // Said once for all stations; turn() clears the flag when everything has been written again.
    if (!written && !unreachableSaid_) {
        say(QStringLiteral("the catalogue %1 cannot be written (%2); the stations record on, and what they add is "
                           "kept and written once it answers")
                .arg(catalogue_->address().text(), error),
            JournalPriority::Error);
        unreachableSaid_ = true;
    }
    return written;
}

}  // namespace olvo::service
