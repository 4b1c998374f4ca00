#pragma once
// The station's sealer: each finished recording's SHA-256 and facts appended
// to its day manifest, chained to the entry before; every stretch between
// two recordings with no sound on record appended as a gap with its cause;
// every recording retention removes appended as a removal. The manifest is
// signed each time it is written, so a stopped station, a day's end and
// every hour of a running day leave a manifest whose signature holds. When a
// day ends with nothing being recorded, the stretch from the last sound to
// midnight is written into it with its cause, so every day's manifest
// accounts for the whole day once it is over.
//
// The hashing and writing run on a thread of the sealer's own: the encoder's
// thread and the station's are never held by a large file.

#include "platform/evidence/manifest.h"
#include "platform/evidence/signing_key.h"

#include <QLoggingCategory>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace olvo::evidence {

Q_DECLARE_LOGGING_CATEGORY(lcEvidence)

struct FinishedRecording {
    std::filesystem::path file;
    std::optional<std::int64_t> firstSound;  // microseconds since 1970, UTC
    std::uint64_t frames = 0;
    std::vector<FilledSilence> filled;
    std::string ending;  // ending::k…
    std::string follows;  // the file it goes on from without a lost frame, if any
};

// Stretches shorter than this between two recordings are the placement's
// jitter, not a gap.
inline constexpr std::int64_t kShortestGapMicros = 1'000'000;
// A day is closed this long after its midnight: a file finished at the
// day's end is handed to the sealer first.
inline constexpr std::int64_t kDayCloseDelayMicros = 5'000'000;

// True when a writer holds the file (the recording being written).
bool isBeingWritten(const std::filesystem::path& file);

class Sealer {
public:
    // Reads where the chain stands and seals the station's recordings that a
    // crash left unsealed since its last entry.
    Sealer(std::filesystem::path media, std::string shortName, SigningKey key);
    ~Sealer();  // seals what is queued first
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;

    const std::filesystem::path& media() const { return media_; }
    const std::string& shortName() const { return shortName_; }

    // From any thread; done on the sealer's.
    void sealFinished(FinishedRecording recording);
    void noteRemoved(const std::filesystem::path& file, std::int64_t atMicros);
    // The day is over: unless a recording of the station is being written,
    // the stretch from the last sound to the day's end is written with its
    // cause. Done by the sealer itself after each midnight.
    void closeDay(const QDate& day);
    // Returns once everything queued so far is written and signed.
    void flush();

private:
    void post(std::function<void()> job);
    void work();
    void readChainHead();
    void sealCutFiles();
    void seal(const FinishedRecording& recording);
    void recordRemoval(const std::string& name, std::int64_t at);
    void recordGap(std::int64_t from, std::int64_t to, const std::string& cause);
    void closeEndedDay(const QDate& day);
    bool recordingBeingWritten() const;
    void append(ManifestEntry entry, QDate day);
    bool loadDay(const QDate& day);

    std::filesystem::path media_;
    std::string shortName_;
    SigningKey key_;

    // Sealer thread only.
    std::string headHash_;
    QDate headDay_;
    std::optional<std::int64_t> lastEnd_;    // where the last recording's sound ended
    std::int64_t lastNamedStart_ = 0;        // of the last sealed recording
    std::string nextGapCause_;
    std::int64_t closeAt_ = 0;               // the next day's end to close, plus the delay
    std::string lastName_;  // of the last sealed recording
    std::optional<Manifest> day_;            // the manifest being written
    struct Sealed {
        std::string sha256;
        std::uint64_t bytes = 0;
    };
    std::map<std::string, Sealed> sealed_;   // every recording in the manifests, by name

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace olvo::evidence
