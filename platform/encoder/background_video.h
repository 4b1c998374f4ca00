#pragma once
// The background picture of a recording: a video file decoded in a loop, one
// picture per output frame, scaled to the output size in YUV 4:2:0. Each
// picture shown carries a key made from its content, so that a picture seen
// before (the same one again on the next pass of the loop, or a still title
// repeated) is known without scaling or encoding it again. Once a whole pass
// through the file has shown the same pictures at the same times as the pass
// before it, the loop is known: its pictures are kept and played from memory,
// and the file is not decoded again.

#include "platform/encoder/av_handles.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace olvo::encoder {

// A 128-bit hash of a decoded picture's size, pixel format and pixels.
struct PictureKey {
    std::uint64_t high = 0, low = 0;
    bool operator==(const PictureKey&) const = default;
};

struct PictureKeyHash {
    std::size_t operator()(const PictureKey& key) const { return static_cast<std::size_t>(key.high ^ key.low); }
};

class BackgroundVideo {
public:
    // The decoded pictures of a loop kept to play it from memory, at the most;
    // a background with more (a long film) is decoded all the way, pass after pass.
    static constexpr std::size_t kDefaultLoopBytes = 32 * 1024 * 1024;

    // Fails with kFileNotFound when the file is missing and kInvalidData when
    // it holds no decodable video.
    explicit BackgroundVideo(const std::string& path, std::size_t loopBytes = kDefaultLoopBytes);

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

    // Pictures decoded from the file so far.
    std::int64_t picturesDecoded() const { return picturesDecoded_; }

private:
    // A picture of a pass through the file: its time from the pass's start.
    struct PassPicture {
        double time = 0;
        PictureKey key;
        bool operator==(const PassPicture&) const = default;
    };

    void decodeTo(double seconds);
    bool decodeNext();  // into pending_; false at the end of the file
    bool rewind();
    void notePending(double time);
    bool keepLoopPicture(const PictureKey& key, const AVFrame* picture);
    void stopLearning();
    bool passRepeats() const;
    void playFromMemory();
    void replayTo(double seconds);
    const AVFrame* shown() const;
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
    std::int64_t picturesDecoded_ = 0;
    bool stillPicture_ = false;
    bool firstPass_ = true;
    bool pendingValid_ = false;
    bool hasCurrent_ = false;
    bool draining_ = false;
    SwsPtr scaler_;
    // The keys of the pictures shown and pending, each worked out once.
    std::optional<PictureKey> shownKey_, pendingKey_;
    bool shownKeyKnown_ = false, pendingKeyKnown_ = false;
    std::vector<std::uint8_t> pixels_;  // a picture's pixels, packed for its key

    // Learning the loop: the pictures of the last whole pass and of this one,
    // and the distinct pictures among them.
    bool learning_ = true;
    std::vector<PassPicture> lastPass_, thisPass_;
    double lastPassSeconds_ = 0;
    std::unordered_map<PictureKey, FramePtr, PictureKeyHash> loopPictures_;
    std::size_t loopBytes_ = 0;
    std::size_t loopByteLimit_;
    // Playing the known loop from memory: lastPass_ over and over, a pass
    // lasting passSeconds_.
    bool replaying_ = false;
    double passSeconds_ = 0;
    std::size_t replayShown_ = 0, replayNext_ = 0;
};

}  // namespace olvo::encoder
