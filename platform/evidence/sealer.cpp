#include "platform/evidence/sealer.h"

#include "platform/encoder/recorded_sound.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace olvo::evidence {

Q_LOGGING_CATEGORY(lcEvidence, "olvo.evidence")

namespace {

// What the station knows of the stretch after a recording ended this way.
std::string causeAfter(const std::string& ending) {
    if (ending == ending::kSwitched) return cause::kNotRecorded;
    if (ending == ending::kLengthReached) return cause::kNotScheduled;
    if (ending == ending::kStopped) return cause::kStoppedByOperator;
    if (ending == ending::kFailed) return cause::kWriteFailure;
    return cause::kServiceNotRunning;
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::int64_t wallMicros() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

// When the day of `micros` is to be closed.
std::int64_t closeTimeAfter(std::int64_t micros) {
    return localDayStart(localDateOf(micros).addDays(1)) + kDayCloseDelayMicros;
}

}  // namespace

bool isBeingWritten(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

Sealer::Sealer(std::filesystem::path media, std::string shortName, SigningKey key)
    : media_(std::move(media)), shortName_(std::move(shortName)), key_(key) {
    closeAt_ = closeTimeAfter(wallMicros() - kDayCloseDelayMicros);
    thread_ = std::thread([this] { work(); });
    post([this] {
        readChainHead();
        sealCutFiles();
    });
}

Sealer::~Sealer() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Sealer::sealFinished(FinishedRecording recording) {
    post([this, recording = std::move(recording)] { seal(recording); });
}

void Sealer::noteRemoved(const std::filesystem::path& file, std::int64_t atMicros) {
    post([this, name = file.filename().string(), atMicros] { recordRemoval(name, atMicros); });
}

void Sealer::closeDay(const QDate& day) {
    post([this, day] { closeEndedDay(day); });
}

void Sealer::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void Sealer::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

// The queue is emptied before the thread ends: nothing finished goes unsealed.
// Between the jobs it waits for the next day's end (looking at the wall clock
// at least once a minute, so a clock set by hand is followed).
void Sealer::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        const std::int64_t now = wallMicros();
        if (now >= closeAt_) {
            const QDate ended = localDateOf(closeAt_ - kDayCloseDelayMicros - 1);
            jobs_.push_back([this, ended] { closeEndedDay(ended); });
            closeAt_ = closeTimeAfter(now - kDayCloseDelayMicros);
            if (closeAt_ <= now) closeAt_ = closeTimeAfter(now);
        }
        const auto wait = std::chrono::microseconds(std::clamp<std::int64_t>(closeAt_ - now, 1000, 60'000'000));
        changed_.wait_for(lock, wait, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            if (ending_) return;
            continue;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

// The chain goes on from the last entry of the newest manifest; every
// recording named in any manifest is known as sealed.
void Sealer::readChainHead() {
    for (const auto& [date, path] : listManifests(media_, shortName_)) {
        const std::optional<std::string> bytes = readWholeFile(path);
        std::string error;
        const std::optional<Manifest> manifest = bytes ? parseManifest(*bytes, error) : std::nullopt;
        if (!manifest) {
            qCWarning(lcEvidence).noquote() << "The manifest" << text(path) << "cannot be read:"
                                            << QString::fromStdString(error);
            continue;
        }
        for (const ManifestEntry& entry : manifest->entries) {
            if (entry.kind == ManifestEntry::Kind::File) {
                sealed_[entry.file] = {entry.sha256, entry.bytes};
                lastNamedStart_ = std::max(lastNamedStart_, recordingNamedStart(entry.file, shortName_).value_or(0));
                lastEnd_ = entry.firstSound ? std::optional<std::int64_t>(entry.soundEnd()) : std::nullopt;
            }
            // A day closed after the last recording: its stretch is on record.
            if (entry.kind == ManifestEntry::Kind::Gap && lastEnd_ && entry.to > *lastEnd_) lastEnd_ = entry.to;
            headHash_ = entry.hash;
        }
        headDay_ = date;
    }
    // Whatever happened since the last entry, the program was not running.
    nextGapCause_ = cause::kServiceNotRunning;
}

// A recording the program could not finish (it was killed, the machine lost
// its power) is sealed now, as it was found; only those after the chain's
// last recording, so older recordings made before sealing stay unsealed.
void Sealer::sealCutFiles() {
    if (headHash_.empty()) return;
    std::vector<std::pair<std::int64_t, std::filesystem::path>> cut;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(media_, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        const std::string name = it->path().filename().string();
        const auto start = recordingNamedStart(name, shortName_);
        if (!start || *start <= lastNamedStart_ || sealed_.count(name) || isBeingWritten(it->path())) continue;
        cut.emplace_back(*start, it->path());
    }
    std::sort(cut.begin(), cut.end());
    for (const auto& [start, path] : cut) {
        FinishedRecording recording;
        recording.file = path;
        recording.ending = ending::kFoundAtStart;
        // Its header, kept current while it was written, tells its first
        // sound and length; a file of another kind is sealed without them.
        try {
            const olvo::encoder::RecordingFacts facts = olvo::encoder::readRecordingFacts(path);
            recording.firstSound = facts.firstSoundMicros;
            if (facts.firstSoundMicros)
                recording.frames = static_cast<std::uint64_t>(std::llround(facts.seconds * kFramesPerSecond));
        } catch (const olvo::encoder::RecordingUnreadable&) {
        }
        seal(recording);
    }
}

void Sealer::seal(const FinishedRecording& recording) {
    // Sealed once: a second entry for one file would make it two recordings.
    if (sealed_.count(recording.file.filename().string())) {
        qCWarning(lcEvidence).noquote() << "The recording" << text(recording.file) << "is sealed already";
        return;
    }
    const std::optional<FileDigest> digest = digestOfFile(recording.file);
    if (!digest) {
        qCWarning(lcEvidence).noquote() << "The recording" << text(recording.file) << "cannot be read to seal it";
        return;
    }
    const std::string name = recording.file.filename().string();
    const std::int64_t named = recordingNamedStart(name, shortName_).value_or(0);
    const bool goesOn = !recording.follows.empty() && recording.follows == lastName_;
    if (recording.firstSound && lastEnd_ && *recording.firstSound - *lastEnd_ >= kShortestGapMicros)
        recordGap(*lastEnd_, *recording.firstSound, goesOn ? cause::kClockStep : nextGapCause_);
    ManifestEntry entry;
    entry.kind = ManifestEntry::Kind::File;
    entry.file = name;
    entry.firstSound = recording.firstSound;
    entry.frames = recording.frames;
    entry.bytes = digest->bytes;
    entry.sha256 = digest->sha256;
    entry.ending = recording.ending;
    entry.filled = recording.filled;
    // The day its name carries: a first sound a microsecond before midnight
    // still belongs to the file named by the new day.
    const auto namedStart = recordingNamedStart(name, shortName_);
    append(entry, localDateOf(namedStart ? *namedStart : recording.firstSound.value_or(0)));
    sealed_[name] = {digest->sha256, digest->bytes};
    lastNamedStart_ = std::max(lastNamedStart_, named);
    // A recording found cut off tells nothing of where its sound ended.
    lastEnd_ = recording.firstSound ? std::optional<std::int64_t>(entry.soundEnd()) : std::nullopt;
    nextGapCause_ = causeAfter(recording.ending);
    lastName_ = name;
}

// Only a sealed recording needs its removal told apart from a loss.
void Sealer::recordRemoval(const std::string& name, std::int64_t at) {
    const auto known = sealed_.find(name);
    if (known == sealed_.end()) return;
    ManifestEntry entry;
    entry.kind = ManifestEntry::Kind::Removed;
    entry.file = name;
    entry.bytes = known->second.bytes;
    entry.sha256 = known->second.sha256;
    entry.from = at;
    entry.cause = cause::kRetention;
    append(entry, localDateOf(at));
}

// One entry a day of the stretch, each in its own day's manifest.
void Sealer::recordGap(std::int64_t from, std::int64_t to, const std::string& gapCause) {
    while (from < to) {
        const QDate day = localDateOf(from);
        const std::int64_t dayEnd = localDayStart(day.addDays(1));
        ManifestEntry entry;
        entry.kind = ManifestEntry::Kind::Gap;
        entry.from = from;
        entry.to = std::min(to, dayEnd);
        entry.cause = gapCause;
        append(entry, day);
        from = entry.to;
    }
}

// Only the files named after the last one sealed can be the one being written.
bool Sealer::recordingBeingWritten() const {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(media_, ec), end; !ec && it != end; it.increment(ec)) {
        const auto start = recordingNamedStart(it->path().filename().string(), shortName_);
        if (start && *start >= lastNamedStart_ && isBeingWritten(it->path())) return true;
    }
    return false;
}

// A recording in progress across the midnight accounts for the day itself
// once it is sealed; a station that is not recording does not know when it
// records again, so the day it ended is closed now with what it knows.
void Sealer::closeEndedDay(const QDate& day) {
    const std::int64_t dayEnd = localDayStart(day.addDays(1));
    if (!lastEnd_ || dayEnd - *lastEnd_ < kShortestGapMicros || recordingBeingWritten()) return;
    recordGap(*lastEnd_, dayEnd, nextGapCause_);
    lastEnd_ = dayEnd;
}

bool Sealer::loadDay(const QDate& day) {
    if (day_ && day_->date == day) return true;
    day_.reset();
    const std::filesystem::path path = manifestPath(media_, shortName_, day);
    const std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes) {
        day_ = Manifest{shortName_, day, {}};
        return true;
    }
    std::string error;
    std::optional<Manifest> manifest = parseManifest(*bytes, error);
    if (!manifest) {
        // Never written over: what it holds may be the evidence of a fault.
        qCWarning(lcEvidence).noquote() << "The manifest" << text(path) << "cannot be read, nothing is added to it:"
                                        << QString::fromStdString(error);
        return false;
    }
    day_ = std::move(manifest);
    return true;
}

// The chain runs forward only: an entry of a day before the newest manifest's
// (a file finished after midnight that began the day before, once the new
// day holds an entry) goes into the newest.
void Sealer::append(ManifestEntry entry, QDate day) {
    if (headDay_.isValid() && day < headDay_) day = headDay_;
    if (!loadDay(day)) return;
    chainEntry(entry, headHash_);
    day_->entries.push_back(entry);
    const std::string bytes = serializeManifest(*day_);
    const std::filesystem::path path = manifestPath(media_, shortName_, day);
    if (const std::error_code ec = writeFileAtomically(path, bytes)) {
        qCWarning(lcEvidence).noquote() << "The manifest" << text(path) << "cannot be written:"
                                        << QString::fromStdString(ec.message());
        day_->entries.pop_back();
        return;
    }
    if (const std::error_code ec = writeFileAtomically(signaturePath(path), signDetached(key_, bytes)))
        qCWarning(lcEvidence).noquote() << "The signature of" << text(path) << "cannot be written:"
                                        << QString::fromStdString(ec.message());
    headHash_ = entry.hash;
    headDay_ = day;
}

}  // namespace olvo::evidence
