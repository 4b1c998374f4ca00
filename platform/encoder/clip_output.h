#pragma once
// A clip of the archive written out as it is made: sound in the recording
// format (16-bit stereo, 44 100 Hz) in, the bytes of a WAV, Ogg Opus or MP3
// file out, handed to a sink piece by piece (nothing is kept whole, so an
// hour-long clip needs no more memory than a minute).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace olvo::encoder {

enum class ClipFormat { Wav, Opus, Mp3 };

// "wav", "opus", "mp3"; nothing for anything else.
std::optional<ClipFormat> clipFormatNamed(const std::string& name);
const char* clipExtension(ClipFormat format);
const char* clipMimeType(ClipFormat format);

// The size of a WAV clip of that many frames, header included.
std::uint64_t wavBytes(std::int64_t frames);
// The longest WAV clip, in frames: its sizes are 32-bit fields.
std::int64_t longestWavFrames();

class ClipOutputFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ClipOutput {
public:
    // The sink gets every piece of the file in order; it may throw to stop.
    using Sink = std::function<void(const char* bytes, std::size_t size)>;

    // `frames` is the clip's whole length: the WAV header states it, and an MP3
    // clip's Info frame tells decoders to end its sound there, so write that many.
    // Throws ClipOutputFailed when the format's encoder cannot be opened.
    ClipOutput(ClipFormat format, std::int64_t frames, Sink sink);
    ~ClipOutput();
    ClipOutput(const ClipOutput&) = delete;
    ClipOutput& operator=(const ClipOutput&) = delete;

    // Interleaved left, right.
    void write(const std::int16_t* samples, std::int64_t frames);
    // Everything the encoder holds back, and the file's end.
    void finish();

private:
    class Encoded;
    ClipFormat format_;
    Sink sink_;
    std::unique_ptr<Encoded> encoded_;  // Opus and MP3
};

}  // namespace olvo::encoder
