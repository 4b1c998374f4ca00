#pragma once
// A finished or growing recording read back: its real length from the file's
// own header and packets (nothing decoded), and its sound decoded from any
// sample on, in the recording format (16-bit stereo, 44 100 Hz).
//
// Files are opened without following a symbolic link and only when they are
// regular files, so a link planted among the recordings is never read.

#include "platform/encoder/av_handles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace olvo::encoder {

class RecordingUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The header tag of a file of continuous logging that goes on from the file
// before it: that file's name. The first frame of the one is the frame
// captured after the last of the other, whatever the wall clock said of them
// (a clock set forward or back between their first sounds).
inline constexpr const char* kFollowsTag = "OlvoFollows";

struct RecordingFacts {
    // How long its sound lasts: the end of its last sound packet, or the
    // header's duration when the packets tell nothing.
    double seconds = 0;
    // When its first sound was captured (milliseconds, and microseconds,
    // since the Unix epoch), as the recorder writes it into the header;
    // nothing in files without it.
    std::optional<std::int64_t> firstSoundMs;
    std::optional<std::int64_t> firstSoundMicros;
    // The name of the recording it goes on from (kFollowsTag); empty for the
    // first file of a run and for files of other programs.
    std::string follows;
};
// Read from the file's own header and packets, nothing decoded. Throws
// RecordingUnreadable.
RecordingFacts readRecordingFacts(const std::filesystem::path& file);

class RecordedSound {
public:
    // Throws RecordingUnreadable when the file cannot be opened or holds no
    // decodable sound.
    explicit RecordedSound(const std::filesystem::path& file);
    ~RecordedSound();
    RecordedSound(const RecordedSound&) = delete;
    RecordedSound& operator=(const RecordedSound&) = delete;

    // The next read starts at this sample of the file (counted from its start).
    void seek(std::int64_t sample);
    // Appends up to `frames` frames (interleaved left, right) to `out`; the
    // number appended, 0 at the end of the sound. Throws RecordingUnreadable
    // when the file cannot be read any more.
    std::int64_t read(std::vector<std::int16_t>& out, std::int64_t frames);

    struct Source;  // the file as FFmpeg reads it

private:
    bool decodeMore();
    void rewind();
    void findStart();
    void findSoundOrigin();
    void convert(const AVFrame* frame);
    std::int64_t firstSampleOf(const AVFrame* frame) const;

    std::filesystem::path path_;
    std::unique_ptr<Source> source_;
    InputContextPtr file_;
    CodecContextPtr decoder_;
    SwrPtr resampler_;
    FramePtr frame_;
    PacketPtr packet_;
    int stream_ = -1;
    std::int64_t start_ = 0;      // the first sound packet's time
    std::int64_t origin_ = 0;     // the time of the file's first sample (a sound format's first decoded one)
    bool writtenByTheRecorder_ = false;  // its header carries the first sound's time
    bool ended_ = false;
    bool needsPosition_ = true;   // the next frame tells where the sound stands
    bool fromTop_ = true;         // reading from the file's first packet
    std::int64_t position_ = 0;   // file sample of pending_'s first frame
    std::int64_t skip_ = 0;       // samples still to drop before the wanted one
    std::int64_t dropConverted_ = 0;  // converted frames to drop before the wanted one (a file at another rate)
    std::vector<std::int16_t> pending_;
    std::size_t pendingStart_ = 0;
};

}  // namespace olvo::encoder
