#pragma once
// Helpers of the encoder tests: sound cards the test feeds itself, tones, the
// station's profile, and a decoder that reads a recording back.

#include "platform/encoder/capture_input.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace olvo::test {

// Interleaved stereo 16-bit frames of a sine tone; amplitude 0..1 of full scale.
std::vector<std::int16_t> toneFrames(double hertz, double amplitude, std::size_t frames, std::size_t firstFrame = 0);

// A sound card fed by the test: synchronously with feed(), or in real time
// from its own thread with startTone().
class FedDevice final : public encoder::CaptureInput {
public:
    ~FedDevice() override;
    // A fed device keeps no recent sound: `from` is not looked at.
    std::error_code subscribe(audio::CaptureSink* sink, std::optional<audio::CaptureTime> from) override;
    void unsubscribe(audio::CaptureSink* sink) override;
    std::uint64_t overruns() const override { return overruns_.load(); }

    void feed(const std::vector<std::int16_t>& interleaved);
    // Frames captured from `firstFrame` on, as a card with that clock gives them.
    void feed(const std::vector<std::int16_t>& interleaved, audio::CaptureTime firstFrame);
    void startTone(double hertz, double amplitude);
    void stopTone();

    std::error_code refusal;                 // subscribe answers this when set
    std::atomic<std::uint64_t> overruns_{0};
    std::size_t subscribers() const;

private:
    mutable std::mutex mutex_;
    std::vector<audio::CaptureSink*> sinks_;
    std::thread tone_;
    std::atomic<bool> toneRunning_{false};
};

// Puts fed devices in place of the sound cards while it lives.
class FedDevices {
public:
    FedDevices();
    ~FedDevices();
    std::shared_ptr<FedDevice> add(const std::string& name);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FedDevice>> devices_;
};

// The profile the station records with (WMA v2 64 kbit/s stereo 44.1 kHz,
// WMV3 12 kbit/s at one frame a second).
std::string stationProfile();
// The same with one attribute's value replaced (`attribute="old"` -> `attribute="new"`).
std::string profileWith(const std::string& attribute, const std::string& newValue);

// The default background video the build makes.
std::filesystem::path defaultVideo();

// Runs the ffmpeg program; true when it succeeded.
bool runFfmpeg(const std::vector<std::string>& arguments);

struct DecodedRecording {
    std::string error;  // empty when the file was read
    double headerSeconds = -1;  // the length the file tells a player (ffprobe's format duration), -1: none
    double firstSoundSeconds = -1;  // the time of the first decoded sound
    std::string audioCodec, videoCodec;
    int sampleRate = 0, channels = 0;
    std::int64_t audioBitRate = 0;
    int audioFrameSize = 0;              // samples per coded audio packet
    std::vector<float> left, right;      // decoded sound
    int width = 0, height = 0;
    int videoFrames = 0, keyFrames = 0;
    std::vector<double> videoTimes;      // seconds
    std::vector<std::array<int, 3>> videoColours;  // mean Y, U, V of each picture
    std::vector<std::uint32_t> videoPictureSums;   // a checksum of each picture's pixels: equal for equal pictures
    std::string videoExtradata;                    // the video stream's codec set-up as the file's header holds it
    double audioSeconds() const { return sampleRate ? static_cast<double>(left.size()) / sampleRate : 0; }
};

// The whole file, or from `from` seconds on, seeked to as a player seeks.
DecodedRecording decodeRecording(const std::filesystem::path& file, std::optional<double> from = std::nullopt);

// A background video of `seconds` made of lavfi video sources (each
// "color=c=red:s=160x120:r=1:d=1" style), joined one after the other, coded
// without loss, with a silent sound track so that decodeRecording reads it.
bool makeBackgroundVideo(const std::filesystem::path& file, const std::vector<std::string>& sources, double seconds);

// The length fields of an ASF file's header, read as a player reads them.
struct AsfLengths {
    std::string error;  // empty when the header was read
    std::uint64_t fileSize = 0, packets = 0;
    std::uint64_t playDuration = 0, sendDuration = 0;  // 100 ns
    std::uint64_t prerollMs = 0;
    std::uint32_t packetSize = 0;
    std::uint64_t dataStart = 0;      // where the first data packet begins
    std::uint64_t dataObjectEnd = 0;  // where the data object ends, by its size
    std::uint64_t dataPackets = 0;    // the data object's count
    bool indexAfterData = false;      // the index object starts where the data object ends
};
AsfLengths readAsfLengths(const std::filesystem::path& file);

// The sound codec works in frames of 2048 samples, and the file's last one
// and the one after it are filled with silence: a recording of `seconds`
// decodes to that much sound and up to two frames (93 ms) of filling.
inline constexpr double kFrameFillSeconds = 2 * 2048.0 / 44100;
inline bool lastsFor(const DecodedRecording& decoded, double seconds) {
    return decoded.audioSeconds() >= seconds && decoded.audioSeconds() < seconds + kFrameFillSeconds;
}

// Where in `captured` (interleaved 16-bit, left channel read) the decoded
// sound of a file begins: the frame within `search` frames of `expected`
// whose next half second matches the file's first half second best. The codec
// is lossy, the match of a noise signal is still exact to the frame. Nothing
// when no frame there matches (the sound is not within the search): a best
// match of unrelated noise is no place.
std::optional<long> offsetOfSound(const std::vector<std::int16_t>& captured, const std::vector<float>& decoded,
                                  long expected, long search);

// Frequency of the tone in a channel, from its zero crossings, and its RMS level (full scale 1).
double toneFrequency(const std::vector<float>& samples, int sampleRate);
double rmsLevel(const std::vector<float>& samples);

}  // namespace olvo::test
