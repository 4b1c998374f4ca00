/*
 * Stores coded pictures under a byte limit; entries are never dropped, so a pointer from find()
 * holds as long as the store.
 */
#include "platform/encoder/picture_packets.h"

#include "platform/encoder/encoder.h"

namespace olvo::encoder {

const AVPacket* PicturePackets::find(const PictureKey& picture) const {
    const auto it = packets_.find(picture);
    return it == packets_.end() ? nullptr : it->second.get();
}

bool PicturePackets::keep(const PictureKey& picture, const AVPacket* packet) {
    if (!(packet->flags & AV_PKT_FLAG_KEY)) return false;  // a picture that leans on another cannot be moved
    // The first packet stays, and its bytes are not counted twice.
    if (packets_.count(picture)) return true;
    const auto size = static_cast<std::size_t>(packet->size);
    // With 90 of 100 bytes used, 20 more are refused but 10 still fit.
    if (bytes_ + size > byteLimit_) return false;
    PacketPtr kept(av_packet_alloc());
    if (!kept || av_packet_ref(kept.get(), packet) < 0) throw EncoderError(kFail, "Out of memory for the video picture.");
    packets_.emplace(picture, std::move(kept));
    bytes_ += size;
    return true;
}

}  // namespace olvo::encoder
