#pragma once
// The encoder the recorder drives: a source group with one audio and one video
// source, an XML profile, an output file with a record length, Start and Stop,
// the run state and the statistics. Every failure is an EncoderError carrying
// the encoder's HRESULT number, so callers dispatch on the number.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace olvo::loudness {
class LoudnessTap;
}
#include "platform/encoder/output_format.h"

namespace olvo::encoder {

using HResult = std::int32_t;

constexpr HResult hresult(std::uint32_t value) { return static_cast<HResult>(value); }

// The failures callers tell apart.
inline constexpr HResult kProfileUnusable = hresult(0xC00D0BC6);        // profile unreadable or not possible
inline constexpr HResult kVideoCodecMissing = hresult(0xC00D0BC4);      // no encoder for the profile's video format
inline constexpr HResult kCaptureDeviceUnusable = hresult(0xC00D0072);  // sound card cannot be opened
inline constexpr HResult kInvalidArgument = hresult(0x80070057);
inline constexpr HResult kFileInUse = hresult(0x80070020);              // another writer holds the output file
inline constexpr HResult kComponentMissing = hresult(0x80040154);       // the encoding libraries are not usable
// Further failures, reported with their own numbers and texts.
inline constexpr HResult kFileNotFound = hresult(0x80070002);
inline constexpr HResult kFileExists = hresult(0x80070050);
inline constexpr HResult kPathNotFound = hresult(0x80070003);
inline constexpr HResult kAccessDenied = hresult(0x80070005);
inline constexpr HResult kInvalidData = hresult(0x8007000D);
inline constexpr HResult kDiskFull = hresult(0x80070070);
inline constexpr HResult kDeviceNotReady = hresult(0x80070015);
inline constexpr HResult kFileTooLarge = hresult(0x800700DF);
inline constexpr HResult kIoDeviceError = hresult(0x8007045D);
inline constexpr HResult kUnexpected = hresult(0x8000FFFF);
inline constexpr HResult kFail = hresult(0x80004005);

// The standard description of a failure number ("" for an unknown number).
std::string describe(HResult number);

// The number of a failed file operation, from its errno value.
HResult fileFailure(int errnoValue);

class EncoderError : public std::runtime_error {
public:
    // The description is the number's standard text, followed by details when given.
    explicit EncoderError(HResult number, const std::string& details = {});
    HResult number() const { return number_; }
    const std::string& description() const { return description_; }

private:
    HResult number_;
    std::string description_;
};

enum class SourceKind { Audio = 1, Video = 2 };

using WallTime = std::chrono::system_clock::time_point;

// The path of a file of continuous logging that starts at `start` (a whole
// second of the wall clock) and is planned to last `length`.
using FileNamer = std::function<std::string(WallTime start, std::chrono::seconds length)>;

// Continuous logging went on from one file into the next.
struct FileSwitch {
    std::string finished;  // the file just finished (trailer and index written)
    std::string started;   // the file now being written
    WallTime start;        // the second the new file's name carries
    std::chrono::seconds length{0};  // its planned length, to the next boundary
    std::uint64_t finishedFrames = 0;  // the frames the finished file holds
};

// A file of the recording is finished and closed: what the recorder knows of
// it, for whoever seals it.
struct FinishedFile {
    std::string path;
    std::optional<std::int64_t> firstSoundMicros;  // since 1970, UTC; none when no sound came
    std::uint64_t frames = 0;                       // sound frames it holds (44 100 a second)
    struct Filled {
        std::string cause;
        std::uint64_t firstFrame = 0;
        std::uint64_t frames = 0;
    };
    std::vector<Filled> filled;  // silence in place of sound not captured
    // "switched", "length_reached", "stopped" or "failed"
    std::string ending;
    // The name of the file it goes on from without a lost frame (continuous
    // logging after a switch); empty for a run's first.
    std::string follows;
};
// Called on the encoder's thread once a file is closed; must return at once.
using FileFinishedHook = std::function<void(const FinishedFile&)>;

enum class RunState { Starting = 1, Running = 2, Paused = 3, Stopping = 4, Stopped = 5 };

class Source {
public:
    explicit Source(SourceKind kind) : kind_(kind) {}
    SourceKind kind() const { return kind_; }
    // Audio: "Device://" + sound-card name, or the path of a sound file.
    // Video: the path of a video file, played in a loop.
    // Scheme and stream name are kept for the caller; the input says it all.
    void setInput(const std::string& input, const std::string& scheme = {}, const std::string& streamName = {});
    const std::string& input() const { return input_; }

private:
    SourceKind kind_;
    std::string input_;
};

class Encoder;

class SourceGroup {
public:
    SourceGroup(Encoder& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    Source& addSource(SourceKind kind);
    // The first source of a kind, or nullptr.
    const Source* source(SourceKind kind) const;
    // The profile's XML text. Fails with kProfileUnusable when the encoder
    // cannot read or fulfil it, with kVideoCodecMissing when no encoder exists
    // for its video format.
    void setProfile(const std::string& xml);
    const std::string& profile() const { return profile_; }

private:
    Encoder& owner_;
    std::string name_;
    std::vector<std::unique_ptr<Source>> sources_;
    std::string profile_;
};

class SourceGroupCollection {
public:
    explicit SourceGroupCollection(Encoder& owner) : owner_(owner) {}
    // Fails with kInvalidArgument for an empty name or one already present.
    SourceGroup& add(const std::string& name);
    std::size_t count() const { return groups_.size(); }
    SourceGroup& item(std::size_t index) { return *groups_.at(index); }
    const SourceGroup& item(std::size_t index) const { return *groups_.at(index); }

private:
    Encoder& owner_;
    std::vector<std::unique_ptr<SourceGroup>> groups_;
};

class OutputFile {
public:
    // Full path of the file to write; read back after a start it is the file being written.
    const std::string& localFileName() const { return localFileName_; }
    void setLocalFileName(const std::string& path) { localFileName_ = path; }
    // Milliseconds; the encoder stops by itself once this much sound is
    // recorded. 0 means no limit. Negative fails with kInvalidArgument.
    void setRecordLength(std::int64_t milliseconds);
    std::int64_t recordLength() const { return recordLength_; }

    // The wall-clock moment of the first sample to record (the whole second
    // the file's name carries): the recording begins with the sound captured
    // then, from the device's recent sound when the moment has just passed.
    // Nothing: from the start on.
    void setStartTime(std::optional<WallTime> start) { startTime_ = start; }
    std::optional<WallTime> startTime() const { return startTime_; }

    // Continuous logging: when the record length is reached the recording
    // goes on in a new file, and so on at every boundary of `period` (see
    // file_period.h), each named by `namer`. The first file is the one named
    // above, its record length reaching to the first boundary. A period of 0
    // ends the recording at the record length.
    void setFilePeriod(std::chrono::seconds period, FileNamer namer) {
        filePeriod_ = period;
        fileNamer_ = std::move(namer);
    }
    std::chrono::seconds filePeriod() const { return filePeriod_; }
    const FileNamer& fileNamer() const { return fileNamer_; }

    // Told of every file the recording finishes (a switch, the end, a failure).
    void setFinishedHook(FileFinishedHook hook) { finishedHook_ = std::move(hook); }
    const FileFinishedHook& finishedHook() const { return finishedHook_; }

    // The kind of file: the design's (WMA with the background video, as the
    // profile says) unless a sound format is chosen; a lossy sound format's
    // bit rate in bits a second (0: its default).
    void setFormat(OutputFormat format, int bitrate = 0) {
        format_ = format;
        bitrate_ = bitrate;
    }
    OutputFormat format() const { return format_; }
    int bitrate() const { return bitrate_; }
    // The station's name, written into a sound format's own metadata.
    void setStationName(std::string name) { stationName_ = std::move(name); }
    const std::string& stationName() const { return stationName_; }

private:
    std::string localFileName_;
    std::int64_t recordLength_ = 0;
    std::optional<WallTime> startTime_;
    std::chrono::seconds filePeriod_{0};
    FileNamer fileNamer_;
    FileFinishedHook finishedHook_;
    OutputFormat format_ = OutputFormat::Wma;
    int bitrate_ = 0;
    std::string stationName_;
};

class ArchiveStatistics {
public:
    virtual ~ArchiveStatistics() = default;
    virtual std::int64_t fileSize() const = 0;      // bytes written so far
    virtual std::int64_t fileDuration() const = 0;  // milliseconds recorded so far
};

class StreamStatistics {
public:
    virtual ~StreamStatistics() = default;
    virtual std::int32_t bitrate() const = 0;  // bits per second
};

class Statistics {
public:
    virtual ~Statistics() = default;
    virtual ArchiveStatistics& archiveStatistics() = 0;
    // The stream of the given kind; media and stream index 0 are the only
    // ones there are. Other values fail with kInvalidArgument.
    virtual StreamStatistics& streamStatistics(SourceKind kind, int mediaIndex, int streamIndex) = 0;
};

class Encoder {
public:
    Encoder() = default;
    virtual ~Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    SourceGroupCollection& sourceGroups() { return groups_; }
    OutputFile& file() { return file_; }

    // The option flag: when the sound comes from a file, stop by itself at the
    // file's end (otherwise wait for Stop). Recordings from a sound card stop
    // at the record length either way.
    void setAutoStop(bool on) { autoStop_ = on; }
    bool autoStop() const { return autoStop_; }

    // Returns once the recording runs (or fails with the encoder's number);
    // the encoding itself goes on in the background.
    virtual void start() = 0;
    // Ends the recording and closes the file; returns when it is closed.
    virtual void stop() = 0;
    virtual RunState runState() const = 0;
    // What ended the current or last recording before its time (the disk
    // filled up, the file was removed, the drive went away); nothing while it
    // runs well or when it ended as planned. A new start clears it.
    virtual std::optional<EncoderError> failure() const { return std::nullopt; }
    // Meaningful after start; the objects live as long as the encoder.
    virtual Statistics& statistics() = 0;
    // The file being written (or last written): in continuous logging the
    // current one, else the output file's name.
    virtual std::string currentFileName() const { return file_.localFileName(); }
    // The switches of continuous logging since the last call, in order.
    virtual std::vector<FileSwitch> takeFileSwitches() { return {}; }
    // Dead air: how long the sound just recorded has stayed below `amplitude`
    // (of 32768) on both channels, in milliseconds. Set before start().
    virtual void watchQuiet(int amplitude) { (void)amplitude; }
    virtual std::int64_t quietMilliseconds() const { return 0; }
    // The loudness of what is recorded, measured beside the encoding; none
    // when this encoder does not measure it.
    virtual loudness::LoudnessTap* loudness() { return nullptr; }
    // Continuous logging goes on in this sound format from its next file on
    // (the file begun keeps its own). False when it cannot within this
    // recording: no continuous logging, or the design's file with its video
    // in the place of a sound format or the other way round.
    virtual bool switchFormatAtNextFile(OutputFormat format, int bitrate) {
        (void)format;
        (void)bitrate;
        return false;
    }

protected:
    friend class SourceGroup;
    // Called when a group's profile is set; throws when it is not usable.
    virtual void checkProfile(const std::string& xml) = 0;
    const SourceGroupCollection& groups() const { return groups_; }
    const OutputFile& outputFile() const { return file_; }

private:
    SourceGroupCollection groups_{*this};
    OutputFile file_;
    bool autoStop_ = false;
};

// Creates an encoder: the FFmpeg encoder unless a test put a factory in place.
// Fails with kComponentMissing when the encoding libraries cannot do the job.
std::unique_ptr<Encoder> createEncoder();

using EncoderFactory = std::function<std::unique_ptr<Encoder>()>;
// Tests put their own encoders in place; an empty factory restores the real one.
void setEncoderFactory(EncoderFactory factory);

}  // namespace olvo::encoder
