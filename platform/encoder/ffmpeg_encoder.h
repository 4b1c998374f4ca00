#pragma once
// The encoder on the FFmpeg libraries: an ASF file with Windows Media Audio
// from a sound card (or a sound file) and Windows Media Video from a
// background video file played in a loop.

#include "platform/encoder/encoder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace olvo::encoder {

class Recording;

// Figures of the current (or last) recording, written by its thread.
struct RecordingFigures {
    std::atomic<std::int64_t> bytes{0};
    std::atomic<std::int64_t> milliseconds{0};
    std::atomic<std::int64_t> audioBits{0};
    std::atomic<std::int64_t> audioSamples{0};  // at the encoder's sample rate
    std::atomic<int> audioSampleRate{0};
    std::atomic<std::uint64_t> overruns{0};     // sound lost because the encoder fell behind, or the card overran
    // Continuous logging: file switches, and the time they kept the encoder's thread.
    std::atomic<std::int64_t> switches{0};
    std::atomic<std::int64_t> switchMicros{0};
    std::atomic<std::int64_t> longestSwitchMicros{0};
    // The background's pictures written into the files, and those the video
    // encoder coded (a picture shown again is written from its kept packet).
    std::atomic<std::int64_t> picturesWritten{0};
    std::atomic<std::int64_t> picturesEncoded{0};
    std::atomic<std::int64_t> picturesDecoded{0};  // from the background video file (none once its loop is known)
    std::atomic<std::int64_t> soundWakeUps{0};     // the encoding thread woken to take the captured sound
    // The last frames recorded in a row with both channels below the quiet
    // threshold (an amplitude; 0: not watched).
    std::atomic<int> quietBelow{0};
    std::atomic<std::int64_t> quietFrames{0};
};

class FfmpegEncoder final : public Encoder, private Statistics, private ArchiveStatistics, private StreamStatistics {
public:
    FfmpegEncoder();
    ~FfmpegEncoder() override;

    void start() override;
    void stop() override;
    RunState runState() const override { return state_.load(); }
    std::optional<EncoderError> failure() const override;
    Statistics& statistics() override { return *this; }
    std::string currentFileName() const override;
    std::vector<FileSwitch> takeFileSwitches() override;
    void watchQuiet(int amplitude) override { figures_.quietBelow = amplitude; }
    bool switchFormatAtNextFile(OutputFormat format, int bitrate) override;
    std::int64_t quietMilliseconds() const override;
    loudness::LoudnessTap* loudness() override { return loudness_.get(); }
    // Measured unless turned off before start() (a benchmark of the encoding alone).
    void setLoudnessMeasured(bool measured);
    // Continuous logging: the file switches of the current or last recording,
    // and how long they kept the encoder's thread (in all, and the longest).
    std::int64_t fileSwitches() const { return figures_.switches.load(); }
    std::int64_t switchMicros() const { return figures_.switchMicros.load(); }
    std::int64_t longestSwitchMicros() const { return figures_.longestSwitchMicros.load(); }

    // The background's pictures of the current or last recording: written into
    // its files, and coded by the video encoder (once for each distinct picture).
    std::int64_t picturesWritten() const { return figures_.picturesWritten.load(); }
    std::int64_t picturesEncoded() const { return figures_.picturesEncoded.load(); }
    // The pictures decoded from the background video file: once a pass has
    // repeated the one before it, the loop plays from memory.
    std::int64_t picturesDecoded() const { return figures_.picturesDecoded.load(); }

    // How often the encoding thread of the current or last recording woke to
    // take the captured sound (a few times a second, whatever the card's pieces).
    std::int64_t soundWakeUps() const { return figures_.soundWakeUps.load(); }

    // Capture overruns of the current or last recording (never fatal).
    std::uint64_t overruns() const { return figures_.overruns.load(); }

private:
    void checkProfile(const std::string& xml) override;
    void joinFinishedRecording();
    void releaseRecording();
    void keepFailure(std::optional<EncoderError> failure);

    ArchiveStatistics& archiveStatistics() override { return *this; }
    StreamStatistics& streamStatistics(SourceKind kind, int mediaIndex, int streamIndex) override;
    std::int64_t fileSize() const override { return figures_.bytes.load(); }
    std::int64_t fileDuration() const override { return figures_.milliseconds.load(); }
    std::int32_t bitrate() const override;

    RecordingFigures figures_;
    std::shared_ptr<loudness::LoudnessTap> loudness_;
    std::atomic<RunState> state_{RunState::Stopped};
    std::unique_ptr<Recording> recording_;
    std::string lastFile_;                    // of the recording that ended
    std::vector<FileSwitch> pendingSwitches_;  // of the recording that ended, not yet taken
    mutable std::mutex failureMutex_;
    std::optional<EncoderError> failure_;
    std::thread worker_;
};

// True when the FFmpeg libraries can write the files (ASF muxer, WMA v2 encoder).
bool ffmpegEncodingAvailable();

// A new FFmpeg encoder; fails with kComponentMissing when the libraries lack
// what it needs.
std::unique_ptr<Encoder> createFfmpegEncoder();

}  // namespace olvo::encoder
