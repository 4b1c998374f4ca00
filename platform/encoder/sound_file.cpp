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
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, audio::kSampleRate, &decoder_->ch_layout,
                            decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        throw EncoderError(kInvalidData, path + ": its sound cannot be converted.");
    }
    resampler_.reset(swr);
}

bool SoundFile::convert(const AVFrame* frame, std::vector<std::int16_t>& out) {
    const int inSamples = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler_.get(), inSamples);
    if (room <= 0) return false;
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(room) * audio::kChannels);
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const int made = swr_convert(resampler_.get(), &target, room,
                                 frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    out.resize(before + static_cast<std::size_t>(std::max(made, 0)) * audio::kChannels);
    return made > 0;
}

bool SoundFile::read(std::vector<std::int16_t>& out) {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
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
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

}  // namespace olvo::encoder
