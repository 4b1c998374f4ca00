/*
 * Copies each station's recordings, their sidecars, the day manifests and the public key to an S3
 * store. One thread repeats turn(): scan queues what the store lacks, upload sends and checks each
 * due job, save writes the queue to disk, then the backlog is judged and old copies are deleted.
 * The waiting and uploaded lists are changed by that thread under lock_, which it leaves out for
 * its own reads; the status methods called from other threads take it. Since save, facts and parts
 * of upload lock for themselves, they must not be called with lock_ held. The queue file lets a
 * restart go on where the last run stopped.
 */
#include "service/store_uploader.h"

#include "platform/encoder/filled_silence.h"
#include "platform/evidence/manifest.h"
#include "platform/evidence/sealer.h"
#include "platform/evidence/signing_key.h"
#include "platform/text/text_file.h"
#include "recorder/core/extra_settings.h"
#include "recorder/core/recording_name.h"
#include "recorder/core/retention.h"
#include "service/journal_stream.h"
#include "service/texts.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QXmlStreamReader>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <set>

namespace olvo::service {

namespace {

constexpr const char* kQueueFormat = "olvo-upload-queue-1";
// A recording no manifest names is taken as unsealed (made before sealing
// began, or with sealing off) once it has lain this long.
constexpr std::int64_t kUnsealedAfterMicros = 10LL * 60 * 1'000'000;
// The longest pause between two rounds of deleting old copies; turn starts one sooner after an
// upload when local copies are limited.
constexpr auto kKeepingInterval = std::chrono::minutes(60);

// Wall clock in microseconds, with millisecond steps. Times in the queue file must mean the same
// after a restart, which steady_clock does not promise.
std::int64_t nowMicros() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

// A count in the file clock's own ticks, used to tell whether a file is still the one seen before.
// A file that cannot be queried gives 0.
std::int64_t changeTimeOf(const std::filesystem::path& file) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(changed.time_since_epoch().count());
}

void say(const QString& shortName, const QString& line, JournalPriority priority = JournalPriority::Info) {
    writeJournalLines(QStringLiteral("olvod: %1: %2").arg(shortName, line), priority);
}

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The numbers are the sending order that turn sorts by, and they are also written to the queue
// file, so renumbering them would change the meaning of queues already on disk.
enum Kind { kRecording = 0, kSidecar = 1, kManifest = 2, kPublicKey = 3 };

// The station's public key goes to the store under this name, so the
// manifests can be checked from there.
constexpr const char* kPublicKeyName = "olvo-signing.pub.pem";

}  // namespace

// One file waiting for the store. save keeps everything but `next` and `error`, so after a restart
// a job is due at once and its failure is told anew, while its attempts go on counting.
struct StoreUploader::Job {
    // The name identifies the job: scan queues no name twice, and save and turn match jobs by it.
    std::string file;  // the name in the media folder
    int kind = kRecording;
    // Set once and left alone by retries, so it gives both the order within a kind and the age
    // that judgeBehind measures.
    std::int64_t since = 0;  // enqueued
    int attempts = 0;
    std::int64_t next = 0;   // not tried before
    // Belongs together with `parts`: the ETags are worth something only for this upload, so the
    // two are cleared together.
    QString uploadId;        // a multipart upload under way
    std::vector<QByteArray> parts;  // its parts' ETags, in order
    QString error;
};

// The constructor sets just the host. The names and folders come from the first scan that finds
// them in the host's status, and stay as they were then.
struct StoreUploader::Station {
    StationHost* host = nullptr;
    QString shortName;
    std::filesystem::path folder;
    std::filesystem::path media;
    // Until this is set the queue on disk has not been read, and turn neither uploads nor saves
    // for the station.
    bool loaded = false;
    std::vector<Job> waiting;
    // What the store holds of one file. `bytes` and `changed` describe the local file as it was
    // sent, so that a later difference shows it must go again.
    struct Uploaded {
        QString key;
        std::int64_t at = 0;
        std::uint64_t bytes = 0;
        std::int64_t changed = 0;
    };
    // By file name. An entry outlives the local copy and goes when the object is deleted from the
    // store.
    std::map<std::string, Uploaded> uploaded;
    QString lastError;
    // Unset until the first judgement, which lets judgeBehind withdraw an alarm left from before a
    // restart.
    std::optional<bool> behind;
    std::chrono::steady_clock::time_point lastScan{};
    std::chrono::steady_clock::time_point lastKeeping{};
    std::map<std::string, QString> refusedSaid;  // files refused, said once
    // A manifest as last parsed, kept so that a scan over many recordings does not parse the same
    // day's file for each. -1 differs from the 0 of a missing file, so the first look is not
    // skipped.
    struct ReadManifest {
        std::int64_t changed = -1;
        std::map<std::string, std::string> sha256;
    };
    std::map<std::filesystem::path, ReadManifest> manifests;

    std::filesystem::path queueFile() const { return folder / kUploadQueueFile; }
    bool isWaiting(const std::string& name) const {
        return std::any_of(waiting.begin(), waiting.end(), [&](const Job& job) { return job.file == name; });
    }
    // The SHA-256 the day manifest gives the recording, once it is sealed.
    std::optional<std::string> sealedHash(const std::string& name, const QDate& day) {
        const auto path = evidence::manifestPath(media, shortName.toStdString(), day);
        ReadManifest& read = manifests[path];
        // Taken before the reading: a manifest replaced in between has a newer time than the one
        // noted and is read again at the next call.
        const std::int64_t changed = changeTimeOf(path);
        if (changed != read.changed) {
            // The time is noted even if the parsing fails, so a damaged manifest names no
            // recording and is not tried again until it changes.
            read = {changed, {}};
            std::string error;
            const auto bytes = evidence::readWholeFile(path);
            if (const auto manifest = bytes ? evidence::parseManifest(*bytes, error) : std::nullopt)
                for (const auto& entry : manifest->entries)
                    if (entry.kind == evidence::ManifestEntry::Kind::File) read.sha256[entry.file] = entry.sha256;
        }
        const auto it = read.sha256.find(name);
        if (it == read.sha256.end()) return std::nullopt;
        return it->second;
    }
};

StoreUploader::StoreUploader(UploadSettings settings, std::vector<StationHost*> stations) : settings_(std::move(settings)) {
    // The bucket is given with the store's address, while the client reads it from the S3
    // settings.
    settings_.s3.bucket = settings_.store.bucket;
    for (StationHost* host : stations) {
        auto station = std::make_unique<Station>();
        station->host = host;
        stations_.push_back(std::move(station));
    }
    // Started last, because run uses stations_ and the settings at once.
    thread_ = std::thread([this] { run(); });
}

StoreUploader::~StoreUploader() {
    {
        // Set under the lock so that the change cannot fall between the thread's test of ending_
        // and its wait, which would lose the wake-up.
        std::lock_guard guard(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    // Waits for the job in hand to return; turn looks at ending_ before each further one.
    thread_.join();
}

UploadFacts StoreUploader::facts(const QString& shortName) const {
    std::lock_guard guard(lock_);
    // A short name not found here gives these facts as they are, with nothing filled in.
    UploadFacts facts;
    for (const auto& station : stations_) {
        if (station->shortName != shortName) continue;
        facts.waiting = static_cast<int>(station->waiting.size());
        std::int64_t oldest = 0;
        // 0 means "none seen yet", so the first job sets the value and later ones can only lower
        // it: 100 and then 40 give 40.
        for (const Job& job : station->waiting) oldest = oldest == 0 ? job.since : std::min(oldest, job.since);
        if (oldest > 0) facts.oldestSeconds = static_cast<double>(nowMicros() - oldest) / 1e6;
        facts.lastError = station->lastError;
        facts.uploaded = static_cast<int>(station->uploaded.size());
    }
    return facts;
}

std::map<std::string, StoredCopy> StoreUploader::copies(const QString& shortName) const {
    std::lock_guard guard(lock_);
    std::map<std::string, StoredCopy> copies;
    for (const auto& station : stations_)
        if (station->shortName == shortName)
            for (const auto& [name, uploaded] : station->uploaded) copies[name] = {uploaded.key, uploaded.at};
    return copies;
}

QJsonObject StoreUploader::statusOf(const QString& shortName) const {
    // facts takes the lock itself and returns a copy, so none is taken here.
    const UploadFacts facts = this->facts(shortName);
    return {{QStringLiteral("store"), settings_.store.text()},
            {QStringLiteral("waiting"), facts.waiting},
            {QStringLiteral("oldest_seconds"), std::round(facts.oldestSeconds * 10) / 10},
            {QStringLiteral("uploaded"), facts.uploaded},
            {QStringLiteral("last_error"), facts.lastError.isEmpty() ? QJsonValue() : QJsonValue(facts.lastError)}};
}

void StoreUploader::run() {
    client_ = std::make_unique<S3Client>(settings_.s3);
    std::unique_lock guard(lock_);
    while (!ending_) {
        // Released for the whole pass: turn locks where it needs to, and the status methods must
        // not wait for a long upload.
        guard.unlock();
        turn();
        guard.lock();
        // Half a second between passes, cut short when the destructor sets ending_.
        wake_.wait_for(guard, std::chrono::milliseconds(500), [this] { return ending_; });
    }
}

// One pass: the folders looked at when due, then every job whose time has
// come, recordings first, the manifests after the files they name.
void StoreUploader::turn() {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& owned : stations_) {
        Station& station = *owned;
        // A station not loaded yet is tried at every pass, a loaded one when its scan interval is
        // over.
        if (!station.loaded || now - station.lastScan >= settings_.scan) {
            scan(station);
            station.lastScan = now;
        }
        if (!station.loaded) continue;
        // Indices are sorted instead of the jobs, and they stay valid because nothing joins or
        // leaves `waiting` during the loop below. That is why finished jobs and followers are
        // collected apart.
        std::vector<std::size_t> order(station.waiting.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return station.waiting[a].kind != station.waiting[b].kind ? station.waiting[a].kind < station.waiting[b].kind
                                                                      : station.waiting[a].since < station.waiting[b].since;
        });
        std::vector<std::string> done;
        std::vector<Job> followers;
        bool storeDown = false;
        for (const std::size_t i : order) {
            {
                std::lock_guard guard(lock_);
                if (ending_) return;
            }
            // Worked on as a copy, so upload can change it without the lock while other threads
            // read the stored one. It is written back under the lock.
            Job job = station.waiting[i];
            // Passing over a job counts no attempt and does not move its time.
            if (job.next > nowMicros() || storeDown) continue;
            QString error;
            // Runs without the lock, which is taken again just below to record the outcome.
            const bool uploaded = upload(station, job, error);
            std::lock_guard guard(lock_);
            if (uploaded) {
                done.push_back(job.file);
                // Its subtitles and silence follow it at once, and its day's
                // manifest and signature after them.
                if (job.kind == kRecording) {
                    const std::filesystem::path path = station.media / job.file;
                    std::vector<std::filesystem::path> after{std::filesystem::path(path).replace_extension(".sub"),
                                                             encoder::filledSilencePath(path)};
                    // The day in the recording's name decides which manifest must follow it.
                    if (const auto named = recorder::readRecordingName(QString::fromStdString(job.file), station.shortName)) {
                        const auto manifest = evidence::manifestPath(station.media, station.shortName.toStdString(), named->start.date());
                        after.push_back(manifest);
                        after.push_back(evidence::signaturePath(manifest));
                    }
                    for (const auto& next : after) {
                        const std::string name = next.filename().string();
                        std::error_code ec;
                        const auto sent = station.uploaded.find(name);
                        // Without this every recording would send its day's manifest again, even
                        // when nothing in it is new.
                        const bool unchanged = sent != station.uploaded.end() && sent->second.changed == changeTimeOf(next) &&
                                               sent->second.bytes == std::filesystem::file_size(next, ec);
                        // Several recordings of one day can finish in the same pass. Their shared
                        // manifest may already be in `followers`, where isWaiting does not look.
                        const bool queued = station.isWaiting(name) ||
                                            std::any_of(followers.begin(), followers.end(), [&](const Job& f) { return f.file == name; });
                        if (!std::filesystem::is_regular_file(next, ec) || unchanged || queued) continue;
                        Job follower;
                        follower.file = name;
                        // The signature has neither extension and so goes with the manifests.
                        // Followers are sent from the next pass on, where the kinds put sidecars
                        // first.
                        follower.kind = next.extension() == ".sub" || next.extension() == ".gaps" ? kSidecar : kManifest;
                        follower.since = nowMicros();
                        followers.push_back(std::move(follower));
                    }
                }
                station.lastError.clear();
                station.waiting[i] = job;
                continue;
            }
            ++job.attempts;
            // 5 s, 10 s, 20 s, … up to the longest wait.
            const double wait = std::min<double>(settings_.retryMaxSeconds,
                                                 std::min(5, settings_.retryMaxSeconds) * std::pow(2.0, std::min(job.attempts - 1, 16)));
            job.next = nowMicros() + static_cast<std::int64_t>(wait * 1e6);
            // Told when the reason changes, not at each try, so a long outage does not fill the
            // journal. The comparison needs the old text, hence the assignment after it.
            if (job.error != error)
                say(station.shortName, QStringLiteral("%1 not uploaded to %2 yet: %3; tried again in %4 s")
                                           .arg(QString::fromStdString(job.file), settings_.store.text(), error)
                                           .arg(wait, 0, 'f', 0),
                    JournalPriority::Warning);
            job.error = error;
            station.lastError = QString::fromStdString(job.file) + QStringLiteral(": ") + error;
            station.waiting[i] = job;
            // The store that cannot be reached is not asked for the rest now.
            if (error.startsWith(QStringLiteral("no answer"))) storeDown = true;
        }
        if (!done.empty()) {
            std::lock_guard guard(lock_);
            // The loop is over and its indices are no longer needed, so the list may change its
            // length from here on.
            std::erase_if(station.waiting, [&](const Job& job) {
                return std::find(done.begin(), done.end(), job.file) != done.end();
            });
            for (Job& job : followers) station.waiting.push_back(std::move(job));
        }
        save(station);
        judgeBehind(station);
        // An upload can make a local copy ready for deletion, so the round is not left to the
        // hourly one when local_days is set.
        if (now - station.lastKeeping >= kKeepingInterval || (!done.empty() && settings_.localDays > 0)) {
            keepLocalAndStore(station);
            station.lastKeeping = now;
        }
    }
}

// What of the folder is not in the store yet joins the queue.
void StoreUploader::scan(Station& station) {
    const StationStatus status = station.host->status();
    // The host does not know its station yet; `loaded` stays false and the next pass asks again.
    if (status.shortName.isEmpty() || status.mediaFolder.empty()) return;
    if (!station.loaded) {
        // Locked because other threads look stations up by shortName while it is being filled in.
        std::lock_guard guard(lock_);
        station.shortName = status.shortName;
        station.folder = status.folder;
        station.media = status.mediaFolder;
        // The queue as the last run left it.
        if (const auto bytes = evidence::readWholeFile(station.queueFile())) {
            // A file that is not valid JSON gives an empty object, so the run starts with an empty
            // queue and the folder scan fills it anew.
            const QJsonObject queue = QJsonDocument::fromJson(QByteArray::fromStdString(*bytes)).object();
            for (const QJsonValue& value : queue.value(QStringLiteral("waiting")).toArray()) {
                const QJsonObject o = value.toObject();
                Job job;
                job.file = o.value(QStringLiteral("file")).toString().toStdString();
                job.kind = o.value(QStringLiteral("kind")).toInt();
                // JSON numbers are doubles, exact up to about 9.0e15; microseconds since 1970 are
                // near 1.7e15 and come back unchanged.
                job.since = static_cast<std::int64_t>(o.value(QStringLiteral("since")).toDouble());
                job.attempts = o.value(QStringLiteral("attempts")).toInt();
                job.uploadId = o.value(QStringLiteral("upload_id")).toString();
                for (const QJsonValue& part : o.value(QStringLiteral("parts")).toArray()) job.parts.push_back(part.toString().toLatin1());
                // A name that is not a plain file of the folder is dropped.
                if (job.file.empty() || job.file.find('/') != std::string::npos || job.file.starts_with('.')) continue;
                station.waiting.push_back(job);
            }
            const QJsonObject uploaded = queue.value(QStringLiteral("uploaded")).toObject();
            for (auto it = uploaded.begin(); it != uploaded.end(); ++it) {
                const QJsonObject o = it.value().toObject();
                station.uploaded[it.key().toStdString()] = {o.value(QStringLiteral("key")).toString(),
                                                            static_cast<std::int64_t>(o.value(QStringLiteral("at")).toDouble()),
                                                            static_cast<std::uint64_t>(o.value(QStringLiteral("bytes")).toDouble()),
                                                            static_cast<std::int64_t>(o.value(QStringLiteral("changed")).toDouble())};
            }
            if (!station.waiting.empty())
                say(station.shortName, QStringLiteral("%1 file(s) wait for the store from the last run").arg(station.waiting.size()));
        }
        // Set after the queue is read, so that no save can write an empty queue over the old one.
        station.loaded = true;
    }
    const std::string shortName = station.shortName.toStdString();
    // Gathered without the lock and added in one step at the end, so the walk through the folder
    // holds up no reader.
    std::vector<Job> found;
    const auto enqueue = [&](const std::string& name, int kind) {
        if (station.isWaiting(name)) return;
        Job job;
        job.file = name;
        job.kind = kind;
        job.since = nowMicros();
        found.push_back(job);
    };
    // True as well for a file never uploaded. Size and time are compared, not the content, so a
    // scan does not have to read the files.
    const auto changedSinceUpload = [&](const std::filesystem::path& file) {
        const auto it = station.uploaded.find(file.filename().string());
        std::error_code ec;
        return it == station.uploaded.end() || it->second.bytes != std::filesystem::file_size(file, ec) ||
               it->second.changed != changeTimeOf(file);
    };
    // The days that still have a recording in the queue; their manifests are held back further
    // down.
    std::set<QDate> daysWaiting;
    std::error_code ec;
    std::vector<std::filesystem::path> manifests;
    // The error_code forms keep a folder that disappears from throwing. An error ends the walk,
    // and the next scan starts over.
    for (std::filesystem::directory_iterator it(station.media, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // is_regular_file follows links, so a link to a file needs the second test to be left out.
        if (!it->is_regular_file(fileError) || it->is_symlink(fileError)) continue;
        const std::filesystem::path path = it->path();
        const std::string name = path.filename().string();
        if (evidence::manifestDate(path, shortName)) {
            // Put aside because the directory comes in no set order and a recording of the same
            // day may still follow.
            manifests.push_back(path);
            continue;
        }
        const auto named = recorder::readRecordingName(QString::fromStdString(name), station.shortName);
        if (!named) continue;
        // An uploaded recording is not compared again itself; just its sidecars are.
        if (station.uploaded.count(name)) {
            // Its subtitles and silence follow it, and again when they change.
            for (const auto& sidecar : {std::filesystem::path(path).replace_extension(".sub"), encoder::filledSilencePath(path)})
                if (std::filesystem::is_regular_file(sidecar, fileError) && changedSinceUpload(sidecar))
                    enqueue(sidecar.filename().string(), kSidecar);
            continue;
        }
        if (station.isWaiting(name)) {
            daysWaiting.insert(named->start.date());
            continue;
        }
        // A file still being written would be sent incomplete. It does not hold back its day's
        // manifest either, since the day is not noted.
        if (evidence::isBeingWritten(path) || (status.recording && status.file.toStdString() == path.string())) continue;
        const bool sealed = station.sealedHash(name, named->start.date()).has_value();
        const bool longUnsealed = nowMicros() - changeTimeOf(path) / 1000 > kUnsealedAfterMicros;
        if (!sealed && !longUnsealed) continue;
        enqueue(name, kRecording);
        daysWaiting.insert(named->start.date());
    }
    // A manifest goes after the recordings of its day, with its signature.
    for (const auto& path : manifests) {
        const auto day = evidence::manifestDate(path, shortName);
        // If three recordings of a day are found and one still waits, the manifest stays back. A
        // later scan queues it once the last has gone.
        if (daysWaiting.count(*day) || !changedSinceUpload(path)) continue;
        enqueue(path.filename().string(), kManifest);
        const auto signature = evidence::signaturePath(path);
        if (std::filesystem::is_regular_file(signature, ec) && changedSinceUpload(signature))
            enqueue(signature.filename().string(), kManifest);
    }
    // The key does not lie in the media folder, so the walk above cannot find it. It goes again
    // when its size or time changes.
    const std::filesystem::path key = evidence::publicKeyFileBeside(evidence::signingKeyFileFor(station.folder));
    if (std::filesystem::is_regular_file(key, ec) && !station.isWaiting(kPublicKeyName)) {
        const auto it = station.uploaded.find(kPublicKeyName);
        if (it == station.uploaded.end() || it->second.changed != changeTimeOf(key) || it->second.bytes != std::filesystem::file_size(key, ec))
            enqueue(kPublicKeyName, kPublicKey);
    }
    if (found.empty()) return;
    std::lock_guard guard(lock_);
    for (Job& job : found) station.waiting.push_back(std::move(job));
}

// True means the job is finished with, also when there was nothing left to send; false leaves it
// in the queue with the reason in `error`. An entry in `uploaded` is made only after the stored
// object has been checked.
bool StoreUploader::upload(Station& station, Job& job, QString& error) {
    const std::filesystem::path file = job.kind == kPublicKey
                                           ? evidence::publicKeyFileBeside(evidence::signingKeyFileFor(station.folder))
                                           : station.media / job.file;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::is_symlink(file, ec)) {
        // Gone (retention, or an operator) before it could go: nothing to send.
        say(station.shortName, QStringLiteral("%1 is no longer in the folder: taken off the upload queue").arg(pathText(file)),
            JournalPriority::Warning);
        return true;
    }
    // Asked once in a run, for all stations together. A failure leaves the flag unset and the next
    // job asks again.
    if (!bucketReady_) {
        const auto made = client_->makeBucket();
        if (!made.ok()) {
            error = made.status == 0 ? QStringLiteral("no answer: ") + made.failure : made.failure;
            return false;
        }
        bucketReady_ = true;
    }
    // Size and time are taken before the file is read: if a sidecar or manifest changes while it
    // is being sent, the entry describes the older state and a later scan queues it again.
    const std::uint64_t size = std::filesystem::file_size(file, ec);
    const std::int64_t changed = changeTimeOf(file);
    // A file sent in parts needs only its SHA-256 whole; its parts' MD5s
    // are taken as they go.
    const bool whole = static_cast<qint64>(size) <= settings_.partBytes;
    const auto digests = digestsOf(file, 0, size, whole);
    if (!digests) {
        error = QStringLiteral("%1 cannot be read").arg(pathText(file));
        return false;
    }
    if (job.kind == kRecording) {
        const auto named = recorder::readRecordingName(QString::fromStdString(job.file), station.shortName);
        // An unsealed recording has no hash to compare with and passes. A sealed one must match
        // before a byte of it is sent.
        const auto sealed = named ? station.sealedHash(job.file, named->start.date()) : std::nullopt;
        if (sealed && *sealed != digests->sha256) {
            // Never sent as the station's record: it is not what was sealed.
            error = QStringLiteral("its SHA-256 is not the one its manifest sealed (the file was changed)");
            if (!station.refusedSaid.count(job.file))
                say(station.shortName, QStringLiteral("%1 is not uploaded: %2").arg(pathText(file), error), JournalPriority::Error);
            // Kept apart from the job so that the error line comes once, while the job stays
            // queued and is tried again.
            station.refusedSaid[job.file] = error;
            return false;
        }
    }
    const QString key = settings_.store.keyOf(station.shortName, QString::fromStdString(job.file));
    const bool sent = whole ? uploadWhole(key, file, size, *digests, error)
                            : uploadInParts(station, job, key, file, size, *digests, error);
    // Sent is not enough: the HEAD request must confirm it first, because the deletion of local
    // copies relies on the entry made below.
    if (!sent || !checkObject(key, size, digests->sha256, error)) return false;
    std::lock_guard guard(lock_);
    station.uploaded[job.file] = {key, nowMicros(), size, changed};
    return true;
}

namespace {

// Status 0 means that no HTTP answer came. The words put in front are what turn looks for to leave
// the store alone for a while.
QString failureOf(const S3Client::Answer& answer) {
    return answer.status == 0 ? QStringLiteral("no answer: ") + answer.failure : answer.failure;
}

}  // namespace

bool StoreUploader::uploadWhole(const QString& key, const std::filesystem::path& file, std::uint64_t size,
                                const FileDigests& digests, QString& error) {
    // The SHA-256 goes along twice: for the request itself and as metadata, which checkObject
    // reads back later.
    const auto answer = client_->putFile(key, file, 0, size, digests.sha256,
                                         {{QStringLiteral("sha256"), QString::fromStdString(digests.sha256)}});
    if (!answer.ok()) {
        error = failureOf(answer);
        return false;
    }
    // S3 gives the MD5 of the body as the ETag of a plain single PUT, so equality shows that the
    // bytes arrived as they were read. Stores that form it differently, as with KMS encryption,
    // would fail here.
    if (answer.etag() != digests.md5.toHex()) {
        error = QStringLiteral("the store's ETag %1 is not the MD5 of what was sent").arg(QString::fromLatin1(answer.etag()));
        return false;
    }
    return true;
}

// Part by part, the queue saved after each, so a kill resumes at the part
// it had reached; the object appears only once it is whole.
bool StoreUploader::uploadInParts(Station& station, Job& job, const QString& key, const std::filesystem::path& file,
                                  std::uint64_t size, const FileDigests& digests, QString& error) {
    const auto partSize = static_cast<std::uint64_t>(settings_.partBytes);
    // Rounded up: 25 bytes in parts of 10 give 34 / 10 = 3 parts, and 20 bytes give 29 / 10 = 2.
    const std::size_t count = static_cast<std::size_t>((size + partSize - 1) / partSize);
    // More parts than the file now needs means it became shorter, and the old upload cannot be
    // continued.
    if (job.uploadId.isEmpty() || job.parts.size() > count) {
        job.parts.clear();
        job.uploadId.clear();
        const auto started = client_->startMultipart(key, {{QStringLiteral("sha256"), QString::fromStdString(digests.sha256)}},
                                                     job.uploadId);
        if (!started.ok()) {
            error = failureOf(started);
            return false;
        }
        // The job is turn's copy and not in `waiting` yet, so save is handed it to write in place
        // of the stored one.
        save(station, &job);
    } else if (!job.parts.empty()) {
        say(station.shortName, QStringLiteral("%1: the upload goes on from part %2 of %3")
                                   .arg(QString::fromStdString(job.file)).arg(job.parts.size() + 1).arg(count));
    }
    // The raw 16-byte digests one after another, not their hex text; the expected ETag is made
    // from them at the end.
    QByteArray partMd5s;
    for (std::size_t part = 0; part < count; ++part) {
        const std::uint64_t offset = part * partSize;
        const std::uint64_t length = std::min(partSize, size - offset);
        // Parts already sent are read and hashed again too: their MD5s are needed for the final
        // ETag and show whether the file is still the same.
        const auto partDigests = digestsOf(file, offset, length);
        if (!partDigests) {
            error = QStringLiteral("%1 cannot be read").arg(pathText(file));
            return false;
        }
        partMd5s += partDigests->md5;
        if (part < job.parts.size()) {
            if (job.parts[part] == partDigests->md5.toHex()) continue;
            // Drops this part and every one after it, so from here on all are sent again under the
            // same upload.
            job.parts.resize(part);  // the part sent before is not this one
        }
        // S3 counts parts from 1, the loop from 0.
        const auto answer = client_->putFile(key, file, offset, length, partDigests->sha256, {}, static_cast<int>(part + 1), job.uploadId);
        if (answer.failure.contains(QStringLiteral("NoSuchUpload"))) {
            // The store forgot the upload (aborted, expired): from the start.
            job.uploadId.clear();
            job.parts.clear();
            // Saved at once so that a restart does not take up the dead upload either. The answer
            // was a failure, so the test below returns and the next try begins a new one.
            save(station, &job);
        }
        if (!answer.ok()) {
            error = failureOf(answer);
            return false;
        }
        if (answer.etag() != partDigests->md5.toHex()) {
            error = QStringLiteral("the store's ETag of part %1 is not the MD5 of what was sent").arg(part + 1);
            return false;
        }
        // Added only after its ETag matched, so the saved list is an unbroken run of parts known
        // to be good, and its length tells where to resume.
        job.parts.push_back(answer.etag());
        save(station, &job);
    }
    const auto completed = client_->completeMultipart(key, job.uploadId, job.parts);
    if (!completed.ok()) {
        if (completed.failure.contains(QStringLiteral("NoSuchUpload"))) {
            job.uploadId.clear();
            job.parts.clear();
        }
        error = failureOf(completed);
        return false;
    }
    // For an object made of parts S3 gives the MD5 of the parts' MD5s, a dash and the number of
    // parts, so three parts end in "-3".
    const QByteArray expected = QCryptographicHash::hash(partMd5s, QCryptographicHash::Md5).toHex() + '-' + QByteArray::number(qulonglong(count));
    // The ETag stands in the XML body of the answer, usually in quotes, which are taken off before
    // comparing. If none is found the comparison is left out, and checkObject still follows.
    const QByteArray made = [&] {
        QXmlStreamReader xml(completed.body);
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"ETag") return xml.readElementText().toLatin1();
        return QByteArray();
    }().replace("\"", "").replace("&quot;", "");
    if (!made.isEmpty() && made != expected) {
        error = QStringLiteral("the whole object's ETag %1 is not the one of the parts sent (%2)").arg(QString::fromLatin1(made), QString::fromLatin1(expected));
        return false;
    }
    // The upload no longer exists once it is completed. If checkObject then fails, the next try
    // starts a new one.
    job.uploadId.clear();
    job.parts.clear();
    return true;
}

// Looks at length and metadata alone and does not fetch the content; that the bytes are right was
// shown by the ETags before.
bool StoreUploader::checkObject(const QString& key, std::uint64_t size, const std::string& sha256, QString& error) {
    const auto answer = client_->head(key);
    if (!answer.ok()) {
        error = failureOf(answer);
        return false;
    }
    const auto length = answer.headers.find("content-length");
    const auto kept = answer.headers.find("x-amz-meta-sha256");
    if (length == answer.headers.end() || length->second.toULongLong() != size) {
        error = QStringLiteral("the stored object is not of the file's length");
        return false;
    }
    if (kept == answer.headers.end() || kept->second.toStdString() != sha256) {
        error = QStringLiteral("the stored object does not carry the file's SHA-256");
        return false;
    }
    return true;
}

void StoreUploader::judgeBehind(Station& station) {
    const UploadFacts facts = this->facts(station.shortName);
    // Both are needed: an empty queue is not behind, however long the last upload took. The age
    // runs from when the oldest job was queued, not from its last try.
    const bool behind = facts.waiting > 0 && facts.oldestSeconds > settings_.behindSeconds;
    if (behind) {
        // Said at every pass while it lasts, so the number of files and the minutes stay current.
        station.host->sayUploadBehind(texts::kUploadBehind.arg(facts.waiting)
                                          .arg(static_cast<int>(facts.oldestSeconds / 60))
                                          .arg(facts.lastError.isEmpty() ? settings_.store.text() : facts.lastError));
    } else if (station.behind.value_or(true)) {
        // Also an alarm carried over from before a restart.
        station.host->sayUploadBehind(std::nullopt);
    }
    // An unset value counts as behind, so the first good pass withdraws the alarm once; after that
    // `false` keeps it quiet.
    station.behind = behind;
}

// The local copies of uploaded recordings go `local_days` after; the store
// copies go when the station's retention says, unless a legal hold keeps
// their days: the same rules as for the local files.
void StoreUploader::keepLocalAndStore(Station& station) {
    // Read anew at each round, so changed retention settings take effect without a restart.
    recorder::ExtraSettings extra;
    extra.load(station.folder / recorder::kExtraSettingsFile.toStdString());
    recorder::RetentionRules rules;
    rules.floor.reset();
    // A missing key or a text that is not a number gives 0, which turns deletion from the store
    // off.
    rules.days = extra.value(recorder::kRetentionDaysKey).value_or(QStringLiteral("0")).trimmed().toInt();
    QString holdError;
    if (const auto holds = recorder::parseLegalHold(extra.value(recorder::kLegalHoldKey).value_or(QString()), holdError))
        rules.holds = *holds;
    const QDateTime now = QDateTime::currentDateTime();
    std::vector<recorder::StoredRecording> inStore;
    // Built from what was uploaded, not from the folder, so recordings whose local copy is long
    // gone are still judged for the store.
    for (const auto& [name, uploaded] : station.uploaded) {
        const auto named = recorder::readRecordingName(QString::fromStdString(name), station.shortName);
        if (!named) continue;
        recorder::StoredRecording recording;
        recording.file = station.media / name;
        recording.start = named->start;
        recording.lengthSeconds = named->lengthSeconds;
        inStore.push_back(recording);
    }
    // The recording goes together with its sidecars. Errors are ignored, since a sidecar often
    // does not exist.
    const auto removeLocal = [](const std::filesystem::path& recording) {
        std::error_code ignored;
        std::filesystem::remove(recording, ignored);
        std::filesystem::remove(std::filesystem::path(recording).replace_extension(".sub"), ignored);
        std::filesystem::remove(encoder::filledSilencePath(recording), ignored);
    };
    if (rules.days > 0) {
        const auto plan = recorder::planRetention(inStore, rules, now, {}, 0, 0);
        for (const auto& recording : plan.expired) {
            const std::string name = recording.file.filename().string();
            bool gone = true;
            for (const std::string& file : {name, std::filesystem::path(name).replace_extension(".sub").string(),
                                            encoder::filledSilencePath(name).string()}) {
                const auto it = station.uploaded.find(file);
                if (it == station.uploaded.end()) continue;
                const auto answer = client_->remove(it->second.key);
                // 404 means the object is already gone and counts as deleted. After another
                // failure the entry stays, and a later round tries again.
                if (!answer.ok() && answer.status != 404) gone = false;
                else {
                    // Held just for the erasing, not during the request to the store.
                    std::lock_guard guard(lock_);
                    station.uploaded.erase(file);
                }
            }
            if (gone) say(station.shortName, QStringLiteral("%1 deleted from the store (retention_days = %2)")
                                                 .arg(QString::fromStdString(name)).arg(rules.days));
        }
    }
    if (settings_.localDays > 0) {
        for (const auto& recording : inStore) {
            std::error_code ec;
            if (!std::filesystem::exists(recording.file, ec) || recorder::isHeld(recording, rules.holds)) continue;
            // Counted from the end of the recording, not from its upload: with local_days = 7, one
            // that ended on the 10th at noon may go after noon on the 17th.
            if (recording.end() >= now.addDays(-settings_.localDays) || evidence::isBeingWritten(recording.file)) continue;
            // Not before its subtitles and silence are in the store too.
            const auto sidecarWaits = [&](const std::filesystem::path& sidecar) {
                // A sidecar that does not exist holds nothing back; one whose size differs from
                // the uploaded copy does, until it has been sent again.
                if (!std::filesystem::exists(sidecar, ec)) return false;
                const auto it = station.uploaded.find(sidecar.filename().string());
                return it == station.uploaded.end() || it->second.bytes != std::filesystem::file_size(sidecar, ec);
            };
            if (sidecarWaits(std::filesystem::path(recording.file).replace_extension(".sub")) ||
                sidecarWaits(encoder::filledSilencePath(recording.file)))
                continue;
            // The entry in `uploaded` stays, so copies() can still say where the recording is
            // kept.
            removeLocal(recording.file);
            say(station.shortName, QStringLiteral("%1: the local copy is deleted, the store keeps it (local_days = %2)")
                                       .arg(pathText(recording.file)).arg(settings_.localDays));
        }
    }
    save(station);
}

// Written whole (temporary file, sync, rename): a kill leaves the last one.
void StoreUploader::save(const Station& station, const Job* changed) const {
    QJsonArray waiting;
    QJsonObject uploaded;
    {
        // Held while the lists are copied into JSON and released before the file is written, so a
        // slow disk does not block the status methods.
        std::lock_guard guard(lock_);
        for (const Job& stored : station.waiting) {
            // During an upload in parts the newest progress is in the caller's job, which takes
            // the place of the stored one with the same name.
            const Job& job = changed && changed->file == stored.file ? *changed : stored;
            QJsonArray parts;
            for (const QByteArray& part : job.parts) parts.append(QString::fromLatin1(part));
            waiting.append(QJsonObject{{QStringLiteral("file"), QString::fromStdString(job.file)},
                                       {QStringLiteral("kind"), job.kind},
                                       {QStringLiteral("since"), double(job.since)},
                                       {QStringLiteral("attempts"), job.attempts},
                                       {QStringLiteral("upload_id"), job.uploadId},
                                       {QStringLiteral("parts"), parts}});
        }
        for (const auto& [name, copy] : station.uploaded)
            uploaded[QString::fromStdString(name)] = QJsonObject{{QStringLiteral("key"), copy.key},
                                                                 {QStringLiteral("at"), double(copy.at)},
                                                                 {QStringLiteral("bytes"), double(copy.bytes)},
                                                                 {QStringLiteral("changed"), double(copy.changed)}};
    }
    const QJsonObject queue{{QStringLiteral("format"), QLatin1String(kQueueFormat)},
                            {QStringLiteral("waiting"), waiting},
                            {QStringLiteral("uploaded"), uploaded}};
    // Without a folder there is nowhere to write; the path would otherwise be relative to the
    // working directory.
    if (station.folder.empty()) return;
    // A failed write is reported and the uploading goes on with the lists in memory; the next save
    // writes them whole again.
    if (const auto failure = olvo::text::replaceFileBytes(station.queueFile(), QJsonDocument(queue).toJson(QJsonDocument::Compact).toStdString()))
        say(station.shortName, QStringLiteral("the upload queue %1 cannot be written: %2")
                                   .arg(pathText(station.queueFile()), QString::fromLocal8Bit(failure.message())),
            JournalPriority::Error);
}

}  // namespace olvo::service
