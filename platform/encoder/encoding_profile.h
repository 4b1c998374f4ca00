#pragma once
// The values of an XML encoding profile that the encoder carries out: the
// audio stream's format and bit rate, and the video stream's bit rate, frame
// time, key-frame spacing and format.

#include <cstdint>
#include <optional>
#include <string>

namespace olvo::encoder {

struct AudioProfile {
    int formatTag = 0;   // 353 = WMA v2, 352 = WMA v1
    int channels = 0;
    int sampleRate = 0;
    int bitrate = 0;     // bits per second
};

struct VideoProfile {
    int bitrate = 0;                      // bits per second
    std::int64_t frameTime = 0;           // 100-ns units: 10 000 000 is one frame a second
    std::int64_t keyFrameSpacing = 0;     // 100-ns units; 0 = the encoder's choice
    std::string fourcc;                   // "WMV3", "WMV2", ...
    int width = 0, height = 0;            // 0 = the size of the video input
    // Smoothness against crispness, 0 to 100 (videomediaprops quality): a
    // low value keeps the frame rate and takes coarser pictures. -1: not said.
    int quality = -1;
};

// The coarsest a picture is coded at least (the encoder's quantizer, 2 finest
// to 31 coarsest) for a profile's quality: 31 at 0, 2 at 100; none without one.
std::optional<int> quantizerFloor(int quality);

struct EncodingProfile {
    AudioProfile audio;
    std::optional<VideoProfile> video;
};

// Reads the profile; throws EncoderError kProfileUnusable when the text is not
// a profile or its values cannot be recorded (no audio stream, an audio format
// other than WMA, impossible numbers).
EncodingProfile parseEncodingProfile(const std::string& xml);

// FFmpeg's name of the encoder for a profile value, or "" when there is none.
// WMV3 has no encoder in FFmpeg; WMV2, the newest Windows Media video encoder
// it has, stands in for it.
std::string audioEncoderName(int formatTag);
std::string videoEncoderName(const std::string& fourcc);

}  // namespace olvo::encoder
