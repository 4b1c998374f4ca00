#pragma once
// The coded pictures of a recording's background, kept by the picture they
// show: a loop of a few pictures is encoded once, and each coded picture is
// written again whenever the picture comes round. Only key frames are kept,
// so a packet may stand at any place of any file coded with the same encoder.

#include "platform/encoder/av_handles.h"
#include "platform/encoder/background_video.h"

#include <cstddef>
#include <unordered_map>

namespace olvo::encoder {

class PicturePackets {
public:
    // A background of many distinct pictures (a long film rather than a loop)
    // is kept only up to this much; the pictures beyond it are encoded each
    // time they are shown, as they would be without the store.
    static constexpr std::size_t kDefaultByteLimit = 16 * 1024 * 1024;

    explicit PicturePackets(std::size_t byteLimit = kDefaultByteLimit) : byteLimit_(byteLimit) {}

    // The packet kept for the picture, or nullptr.
    const AVPacket* find(const PictureKey& picture) const;
    // Keeps a reference to the packet for the picture; false when it was not
    // kept (the store is full, or the packet is no key frame).
    bool keep(const PictureKey& picture, const AVPacket* packet);
    std::size_t count() const { return packets_.size(); }

private:
    std::unordered_map<PictureKey, PacketPtr, PictureKeyHash> packets_;
    std::size_t bytes_ = 0;
    std::size_t byteLimit_;
};

}  // namespace olvo::encoder
