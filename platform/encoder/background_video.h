#pragma once
// The background picture of a recording: a video file decoded in a loop, one
// picture per output frame, scaled to the output size in YUV 4:2:0. Each
// picture shown carries a key made from its content, so that a picture seen
// before (the same one again on the next pass of the loop, or a still title
// repeated) is known without scaling or encoding it again.

#include "platform/encoder/av_handles.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace olvo::encoder {

// A 128-bit hash of a decoded picture's size, pixel format and pixels.
struct PictureKey {
    std::uint64_t high = 0, low = 0;
    bool operator==(const PictureKey&) const = default;
};

class BackgroundVideo {
public:
    // Fails with kFileNotFound when the file is missing and kInvalidData when
    // it holds no decodable video.
    explicit BackgroundVideo(const std::string& path);

    // The file's picture size, rounded down to even numbers.
    int width() const { return width_; }
    int height() const { return height_; }
    void setOutputSize(int width, int height);

    // Moves to the picture shown `seconds` after the start of the recording
    // (the file plays in a loop; the time never goes back) and tells which
    // picture it is: pictures with the same key look the same. Nothing when
    // the picture's pixels cannot be read out (it is then taken as new).
    std::optional<PictureKey> pictureAt(double seconds);
    // The picture moved to last, at the output size. Stays valid until the
    // next call.
    const AVFrame* scaledPicture();

private:
    bool decodeNext();  // into pending_; false at the end of the file
    bool rewind();
    const AVFrame* shown() const { return hasCurrent_ ? current_.get() : pending_.get(); }
    std::optional<PictureKey> keyOf(const AVFrame* picture);
    const AVFrame* scaled(const AVFrame* picture);

    InputContextPtr file_;
    CodecContextPtr decoder_;
    int stream_ = -1;
    double timeBase_ = 0;
    int width_ = 0, height_ = 0;
    int outWidth_ = 0, outHeight_ = 0;

    FramePtr current_, pending_, output_;
    PacketPtr packet_;
    double pendingTime_ = 0;  // seconds since the recording started
    double loopStart_ = 0;    // where the current pass through the file began
    double lastFrameEnd_ = 0; // end of the last frame decoded in this pass
    int framesThisPass_ = 0;
    bool stillPicture_ = false;
    bool firstPass_ = true;
    bool pendingValid_ = false;
    bool hasCurrent_ = false;
    bool draining_ = false;
    SwsPtr scaler_;
    // The key of the picture shown, worked out once for each picture.
    std::optional<PictureKey> shownKey_;
    bool shownKeyKnown_ = false;
    std::vector<std::uint8_t> pixels_;  // the shown picture's pixels, packed for its key
};

}  // namespace olvo::encoder
