#pragma once
// The background picture of a recording: a video file decoded in a loop, one
// picture per output frame, scaled to the output size in YUV 4:2:0.

#include "platform/encoder/av_handles.h"

#include <string>

namespace olvo::encoder {

class BackgroundVideo {
public:
    // Fails with kFileNotFound when the file is missing and kInvalidData when
    // it holds no decodable video.
    explicit BackgroundVideo(const std::string& path);

    // The file's picture size, rounded down to even numbers.
    int width() const { return width_; }
    int height() const { return height_; }
    void setOutputSize(int width, int height);

    // The picture shown `seconds` after the start of the recording (the file
    // plays in a loop). Stays valid until the next call.
    const AVFrame* frameAt(double seconds);

private:
    bool decodeNext();  // into pending_; false at the end of the file
    bool rewind();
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
};

}  // namespace olvo::encoder
