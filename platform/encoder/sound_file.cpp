/*
 * Decodes a sound file packet by packet and appends the converted samples to the caller's buffer.
 * The constructor opens the input and sets up the resampler; a read then asks the decoder for a
 * frame first and feeds it another packet only when it runs dry. At the end of the file the
 * decoder is drained, then the resampler.
 */
#include "platform/encoder/sound_file.h"

#include "platform/audio/capture_hub.h"
#include "platform/encoder/encoder.h"

#include <filesystem>

namespace olvo::encoder {

SoundFile::SoundFile(const std::string& path) : frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
    DecodedInput input = openDecodedInput(path, AVMEDIA_TYPE_AUDIO, "audio", "sound");
    file_ = std::move(input.file);
    stream_ = input.stream;
    decoder_ = std::move(input.decoder);
    resampler_ = resamplerToRecordingFormat(decoder_.get(), audio::kSampleRate, audio::kChannels);
    if (!resampler_) throw EncoderError(kInvalidData, path + ": its sound cannot be converted.");
}

bool SoundFile::convert(const AVFrame* frame, std::vector<std::int16_t>& out) {
    const std::size_t before = out.size();
    convertInto(resampler_.get(), frame, audio::kChannels, out);
    return out.size() > before;
}

bool SoundFile::read(std::vector<std::int16_t>& out) {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
            // The result is ignored: a frame the resampler holds back entirely still counts as
            // progress, not as the end.
            convert(frame_.get(), out);
            av_frame_unref(frame_.get());
            return true;
        }
        if (received == AVERROR_EOF || (received != AVERROR(EAGAIN))) {
            // The resampler keeps a few samples back; hand them on once.
            if (flushed_) return false;
            flushed_ = true;
            return convert(nullptr, out);
        }
        if (draining_) return false;
        if (av_read_frame(file_.get(), packet_.get()) < 0) {
            draining_ = true;
            // A null packet starts draining: the decoder gives out the frames it still holds, then
            // AVERROR_EOF.
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

}  // namespace olvo::encoder
