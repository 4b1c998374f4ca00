#pragma once
// Owning handles for the FFmpeg objects the encoder uses.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/encoder/encoder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace olvo::encoder {

struct InputContextFree {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FifoFree {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

inline std::string avErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Opens a media file and reads its stream information; nullptr and the
// FFmpeg error in `error` when it cannot be read.
inline InputContextPtr openMediaFile(const std::string& path, int& error) {
    AVFormatContext* context = nullptr;
    error = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (error < 0) return nullptr;
    InputContextPtr owned(context);
    error = avformat_find_stream_info(context, nullptr);
    if (error < 0) return nullptr;
    return owned;
}

// A decoder opened for stream `index` of an open file.
inline CodecContextPtr openDecoder(const AVFormatContext* file, int index) {
    const AVCodecParameters* par = file->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return nullptr;
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context || avcodec_parameters_to_context(context.get(), par) < 0) return nullptr;
    context->pkt_timebase = file->streams[index]->time_base;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    return context;
}

// A converter from a decoder's sound to the recording format (16-bit stereo,
// 44 100 Hz); nullptr when the libraries refuse it.
inline SwrPtr resamplerToRecordingFormat(AVCodecContext* decoder, int rate, int channels) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, rate, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return nullptr;
    }
    return SwrPtr(swr);
}

// Appends a decoded frame (nullptr: what the converter holds back) to `out`
// in the recording format, interleaved.
inline void convertInto(SwrContext* resampler, const AVFrame* frame, int channels, std::vector<std::int16_t>& out) {
    const int inSamples = frame ? frame->nb_samples : 0;
    const int room = swr_get_out_samples(resampler, inSamples);
    if (room <= 0) return;
    const std::size_t before = out.size();
    out.resize(before + static_cast<std::size_t>(room) * static_cast<std::size_t>(channels));
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const int made = swr_convert(resampler, &target, room,
                                 frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr, inSamples);
    out.resize(before + static_cast<std::size_t>(std::max(made, 0)) * static_cast<std::size_t>(channels));
}

// An input file with the stream the encoder reads from it and that stream's decoder.
struct DecodedInput {
    InputContextPtr file;
    int stream = -1;
    CodecContextPtr decoder;
};

// Opens the best stream of `type` in the file at `path` with its decoder.
// Fails with EncoderError: kFileNotFound when there is no such file,
// kInvalidData when it cannot be read, holds no such stream or cannot be
// decoded. `input` ("video", "audio") and `content` ("video", "sound") name
// what is looked for in the messages.
inline DecodedInput openDecodedInput(const std::string& path, AVMediaType type, const std::string& input,
                                     const std::string& content) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EncoderError(kFileNotFound, "The " + input + " input " + path + " is missing.");
    DecodedInput opened;
    int error = 0;
    opened.file = openMediaFile(path, error);
    if (!opened.file) throw EncoderError(kInvalidData, path + ": " + avErrorText(error));
    opened.stream = av_find_best_stream(opened.file.get(), type, -1, -1, nullptr, 0);
    if (opened.stream < 0) throw EncoderError(kInvalidData, path + " holds no " + content + ".");
    opened.decoder = openDecoder(opened.file.get(), opened.stream);
    if (!opened.decoder) throw EncoderError(kInvalidData, path + ": its " + content + " cannot be decoded.");
    return opened;
}

}  // namespace olvo::encoder
