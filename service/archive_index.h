#pragma once
// The archive of a station: its recordings by their names (start, short
// name), each with the real length of its sound read from the file's own
// header and packets, kept current as files come and go. What a day holds
// and what it misses, and how a stretch of wall-clock time is put together
// from the files, gaps filled with silence.

#include "platform/encoder/filled_silence.h"
#include "recorder/core/retention.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace olvo::service {

struct ArchivedRecording {
    std::filesystem::path file;
    QDateTime start;        // its first sound: the header's time, else its name's second
    std::int64_t startMicros = 0;  // the same to the microsecond (since the epoch)
    bool exactStart = false;  // the start is the header's (to the microsecond)
    qint64 namedSeconds = 0;
    double seconds = 0;     // the sound it really holds
    std::uintmax_t bytes = 0;
    bool writing = false;   // the file the station is writing now
    bool readable = true;   // false: its sound could not be read (seconds 0)
    // Where it holds silence in place of sound that was not captured.
    std::vector<encoder::FilledStretch> filled;
    // The name of the recording it goes on from without a lost frame (a file
    // of continuous logging after the one before it); empty for a run's first.
    std::string follows;
    QDateTime end() const { return start.addMSecs(static_cast<qint64>(seconds * 1000.0 + 0.5)); }
    std::int64_t endMicros() const { return startMicros + static_cast<std::int64_t>(std::llround(seconds * 1e6)); }
};

// A stretch of wall-clock time with no sound on record, and why: nothing
// was recorded ("not_recorded"), or a recording holds silence in place of
// what its card could not give ("card_lost").
struct Gap {
    QDateTime from;
    QDateTime to;
    QString cause = QStringLiteral("not_recorded");
};

// Where the wall clock was set between two files of a run: the one before
// ends `from` (its own clock), the one after it begins `to` (the clock set),
// and no frame was lost between them. Set forward (to after from), the
// stretch between stood for no sound and is no gap; set back, the files
// before claim part of the time the ones after it claim too (an Overlap).
struct ClockStep {
    QDateTime from;
    QDateTime to;
    std::filesystem::path before;
    std::filesystem::path after;
};

// A stretch two recordings both claim (a clock set back, two runs at once):
// a clip takes the sound of `later` (the one that begins later) there.
struct Overlap {
    QDateTime from;
    QDateTime to;
    std::filesystem::path earlier;
    std::filesystem::path later;
};

// Every hole in the record this long or longer is a gap. Files of one run
// follow each other to the sample, so their joins leave none; a shorter
// hole is the rounding of two times.
inline constexpr qint64 kShortestGapMilliseconds = 10;

struct ArchiveDay {
    std::vector<ArchivedRecording> recordings;  // those overlapping the day, oldest first
    std::vector<Gap> gaps;                      // up to `until`
    std::vector<ClockStep> clockSteps;          // the clock set between two files of the day
    std::vector<Overlap> overlaps;              // stretches of the day two recordings claim
};

// One piece of a clip: sound of a file, or silence when `file` is empty.
struct ClipPiece {
    std::filesystem::path file;
    std::int64_t fileFrame = 0;  // the first frame wanted from the file
    std::int64_t frames = 0;     // of the clip
    // The file's frames for one frame of the clip: a card's clock runs a
    // little apart from the wall clock, so the files of a run, each placed
    // where its first frame was captured, hold a few more or fewer frames
    // than the wall-clock time between them. Their sound is fitted to it.
    double fileFramesPerFrame = 1.0;
};

struct ClipPlan {
    QDateTime from;
    QDateTime to;
    std::int64_t frames = 0;     // to - from at the recording's sample rate
    std::vector<ClipPiece> pieces;
    std::vector<Gap> gaps;
    // The clock set forward inside the clip: silence that stands for no sound.
    std::vector<ClockStep> clockSteps;
    // Stretches two recordings claim, each with the file whose sound the clip holds there.
    struct Used {
        QDateTime from;
        QDateTime to;
        std::filesystem::path file;
    };
    std::vector<Used> overlaps;
};

// Which part of which file sounds at every moment: each recording from its
// start until its sound ends or the next recording starts.
// The moments a local date and time names, in order: one, none in the hour
// a clock put forward skips, two in the hour a clock put back repeats.
// `time` is any of them (or the skipped time as Qt reads it).
std::vector<QDateTime> passesOf(const QDateTime& time);

ClipPlan planClip(const std::vector<ArchivedRecording>& recordings, const QDateTime& from, const QDateTime& to);

// The plan's sound, in the recording format, handed on block by block:
// each piece's file decoded from its first wanted frame, silence where
// nothing was recorded, and a file that ends early filled out with silence,
// so the sound keeps the plan's length to the sample. Throws
// encoder::RecordingUnreadable when a file cannot be read.
void readClipSound(const ClipPlan& plan, const std::function<void(const std::int16_t* samples, std::int64_t frames)>& take);

// The stretches of [from, until) that no recording covers (the clock set
// forward between two files of a run is none).
std::vector<Gap> gapsBetween(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                             const QDateTime& until);
// Those, and the stretches of [from, until) where a recording holds silence
// for a lost card, in the order of time.
std::vector<Gap> gapsOfTheRecord(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                                 const QDateTime& until);

// What a day holds of the recordings given (those around it, oldest first)
// and what it misses up to `now`.
ArchiveDay dayOf(std::vector<ArchivedRecording> recordings, const QDate& date, const QDateTime& now);
// The clock steps between the files of a run that touch [from, until).
std::vector<ClockStep> clockStepsOf(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                                    const QDateTime& until);
// The stretches of [from, until) two recordings claim, in the order of time;
// the card's drift between two files of a run, which a clip fits, is none,
// and files placed by their names alone must share a second or more.
std::vector<Overlap> overlapsOf(const std::vector<ArchivedRecording>& recordings, const QDateTime& from,
                                const QDateTime& until);

class ArchiveIndex {
public:
    ArchiveIndex(std::filesystem::path media, QString shortName);

    // The station's recordings now, oldest first; lengths read once per
    // file version (size and change time) and kept. `writing` names the file
    // being written. Safe to call from any thread.
    std::vector<ArchivedRecording> recordings(const std::filesystem::path& writing = {});
    ArchiveDay day(const QDate& date, const QDateTime& now, const std::filesystem::path& writing = {});
    // Only the recordings given (as the folder's listing names them), read
    // as recordings() reads them, oldest first.
    std::vector<ArchivedRecording> recordingsOf(const std::vector<recorder::StoredRecording>& listed,
                                                const std::filesystem::path& writing = {});

    const std::filesystem::path& media() const { return media_; }
    const QString& shortName() const { return shortName_; }

private:
    std::vector<ArchivedRecording> measure(const std::vector<recorder::StoredRecording>& listed,
                                           const std::filesystem::path& writing, bool whole);
    struct Measured {
        std::uintmax_t bytes = 0;
        std::int64_t changed = 0;
        double seconds = 0;
        std::optional<std::int64_t> firstSoundMicros;
        std::string follows;
        bool readable = true;
    };
    std::filesystem::path media_;
    QString shortName_;
    std::mutex lock_;
    std::map<std::filesystem::path, Measured> measured_;
};

}  // namespace olvo::service
