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

#include <filesystem>
#include <memory>
#include <string>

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
