#pragma once
// A sound file as an audio input: decoded and converted to the recording
// format (16-bit stereo, 44 100 Hz), read as fast as the encoder takes it.

#include "platform/encoder/av_handles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace olvo::encoder {

class SoundFile {
public:
    // Fails with kFileNotFound when missing, kInvalidData when it holds no
    // decodable sound.
    explicit SoundFile(const std::string& path);

    // Appends the next decoded frames (interleaved left, right) to `out`;
    // false at the end of the file.
    bool read(std::vector<std::int16_t>& out);

private:
    bool convert(const AVFrame* frame, std::vector<std::int16_t>& out);

    InputContextPtr file_;
    CodecContextPtr decoder_;
    SwrPtr resampler_;
    FramePtr frame_;
    PacketPtr packet_;
    int stream_ = -1;
    bool draining_ = false;
    bool flushed_ = false;
};

}  // namespace olvo::encoder
