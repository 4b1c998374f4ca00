#include "platform/encoder/clip_output.h"

#include "platform/audio/capture_hub.h"
#include "platform/encoder/av_handles.h"

#include <array>
#include <cstring>
#include <limits>

namespace olvo::encoder {

namespace {

constexpr int kBytesPerFrame = 2 * audio::kChannels;
constexpr std::int64_t kWavHeaderBytes = 44;
constexpr int kIoBufferBytes = 64 * 1024;

void putLittle(char* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::array<char, kWavHeaderBytes> wavHeader(std::int64_t frames) {
    std::array<char, kWavHeaderBytes> header{};
    const auto data = static_cast<std::uint32_t>(frames * kBytesPerFrame);
    std::memcpy(header.data(), "RIFF", 4);
    putLittle(header.data() + 4, data + 36, 4);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    putLittle(header.data() + 16, 16, 4);
    putLittle(header.data() + 20, 1, 2);  // PCM
    putLittle(header.data() + 22, audio::kChannels, 2);
    putLittle(header.data() + 24, audio::kSampleRate, 4);
    putLittle(header.data() + 28, audio::kSampleRate * kBytesPerFrame, 4);
    putLittle(header.data() + 32, kBytesPerFrame, 2);
    putLittle(header.data() + 34, 16, 2);
    std::memcpy(header.data() + 36, "data", 4);
    putLittle(header.data() + 40, data, 4);
    return header;
}

}  // namespace

std::optional<ClipFormat> clipFormatNamed(const std::string& name) {
    if (name == "wav") return ClipFormat::Wav;
    if (name == "opus") return ClipFormat::Opus;
    if (name == "mp3") return ClipFormat::Mp3;
    return std::nullopt;
}

const char* clipExtension(ClipFormat format) {
    switch (format) {
    case ClipFormat::Wav: return "wav";
    case ClipFormat::Opus: return "opus";
    case ClipFormat::Mp3: return "mp3";
    }
    return "";
}

const char* clipMimeType(ClipFormat format) {
    switch (format) {
    case ClipFormat::Wav: return "audio/wav";
    case ClipFormat::Opus: return "audio/ogg; codecs=opus";
    case ClipFormat::Mp3: return "audio/mpeg";
    }
    return "application/octet-stream";
}

std::uint64_t wavBytes(std::int64_t frames) { return static_cast<std::uint64_t>(kWavHeaderBytes + frames * kBytesPerFrame); }

std::int64_t longestWavFrames() {
    return (std::numeric_limits<std::uint32_t>::max() - (kWavHeaderBytes - 8)) / kBytesPerFrame;
}

// Opus (libopus, 48 kHz, 96 kbit/s) in Ogg or MP3 (LAME, 128 kbit/s), made by
// the FFmpeg libraries and muxed into the sink.
class ClipOutput::Encoded {
public:
    Encoded(ClipFormat format, Sink& sink) : sink_(sink), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
        const bool opus = format == ClipFormat::Opus;
        const AVCodec* codec = avcodec_find_encoder_by_name(opus ? "libopus" : "libmp3lame");
        if (!codec) throw ClipOutputFailed(std::string("no ") + (opus ? "Opus" : "MP3") + " encoder in the FFmpeg libraries");
        encoder_.reset(avcodec_alloc_context3(codec));
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&encoder_->ch_layout, &stereo);
        encoder_->sample_rate = opus ? 48000 : audio::kSampleRate;
        encoder_->sample_fmt = opus ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        encoder_->bit_rate = opus ? 96000 : 128000;
        encoder_->time_base = AVRational{1, encoder_->sample_rate};

        AVFormatContext* muxer = nullptr;
        avformat_alloc_output_context2(&muxer, nullptr, opus ? "ogg" : "mp3", nullptr);
        if (!muxer) throw ClipOutputFailed("the clip's container cannot be made");
        muxer_.reset(muxer);
        if (muxer->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int error = avcodec_open2(encoder_.get(), codec, nullptr); error < 0)
            throw ClipOutputFailed("the clip's encoder cannot be opened: " + avErrorText(error));

        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        muxer->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, this, nullptr, &Encoded::toSink, nullptr);
        if (!muxer->pb) throw ClipOutputFailed("out of memory");
        muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVStream* stream = avformat_new_stream(muxer, nullptr);
        if (!stream) throw ClipOutputFailed("out of memory");
        avcodec_parameters_from_context(stream->codecpar, encoder_.get());
        stream->time_base = encoder_->time_base;
        if (const int error = avformat_write_header(muxer, nullptr); error < 0)
            throw ClipOutputFailed("the clip's header cannot be written: " + avErrorText(error));

        SwrContext* swr = nullptr;
        if (swr_alloc_set_opts2(&swr, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate, &stereo,
                                AV_SAMPLE_FMT_S16, audio::kSampleRate, 0, nullptr) < 0 ||
            swr_init(swr) < 0) {
            swr_free(&swr);
            throw ClipOutputFailed("the clip's sound cannot be converted");
        }
        resampler_.reset(swr);
        fifo_.reset(av_audio_fifo_alloc(encoder_->sample_fmt, 2, encoder_->frame_size > 0 ? encoder_->frame_size * 4 : 4096));
    }

    ~Encoded() {
        if (muxer_ && muxer_->pb) {
            av_freep(&muxer_->pb->buffer);
            avio_context_free(&muxer_->pb);
        }
    }

    void write(const std::int16_t* samples, std::int64_t frames) {
        const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
        convert(&in, static_cast<int>(frames));
        encodeWhole(false);
    }

    void finish() {
        convert(nullptr, 0);
        encodeWhole(true);
        send(nullptr);
        if (const int error = av_write_trailer(muxer_.get()); error < 0) throw ClipOutputFailed(avErrorText(error));
        avio_flush(muxer_->pb);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static int toSink(void* opaque, std::uint8_t* bytes, int size) {
        auto* self = static_cast<Encoded*>(opaque);
        try {
            self->sink_(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
        } catch (...) {
            self->failure_ = std::current_exception();
            return AVERROR_EXTERNAL;
        }
        return size;
    }

    void convert(const std::uint8_t** in, int frames) {
        const int room = swr_get_out_samples(resampler_.get(), frames);
        if (room <= 0) return;
        std::uint8_t** planes = nullptr;
        av_samples_alloc_array_and_samples(&planes, nullptr, 2, room, encoder_->sample_fmt, 0);
        const int made = swr_convert(resampler_.get(), planes, room, in, frames);
        if (made > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes), made);
        av_freep(&planes[0]);
        av_freep(&planes);
    }

    // Whole encoder frames from the queue; at the end the last, shorter one.
    void encodeWhole(bool last) {
        const int size = encoder_->frame_size > 0 ? encoder_->frame_size : 1152;
        while (av_audio_fifo_size(fifo_.get()) >= size || (last && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int take = std::min(size, av_audio_fifo_size(fifo_.get()));
            AVFrame* frame = frame_.get();
            frame->nb_samples = take;
            frame->format = encoder_->sample_fmt;
            frame->sample_rate = encoder_->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &encoder_->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0) throw ClipOutputFailed("out of memory");
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), take);
            frame->pts = pts_;
            pts_ += take;
            send(frame);
            av_frame_unref(frame);
        }
    }

    void send(const AVFrame* frame) {
        if (const int error = avcodec_send_frame(encoder_.get(), frame); error < 0 && error != AVERROR_EOF)
            throw ClipOutputFailed("the clip cannot be encoded: " + avErrorText(error));
        for (;;) {
            const int got = avcodec_receive_packet(encoder_.get(), packet_.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
            if (got < 0) throw ClipOutputFailed("the clip cannot be encoded: " + avErrorText(got));
            AVStream* stream = muxer_->streams[0];
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream->time_base);
            packet_->stream_index = 0;
            const int written = av_interleaved_write_frame(muxer_.get(), packet_.get());
            if (failure_) std::rethrow_exception(failure_);
            if (written < 0) throw ClipOutputFailed("the clip cannot be written: " + avErrorText(written));
        }
    }

    struct MuxerFree {
        void operator()(AVFormatContext* c) const { avformat_free_context(c); }
    };

    Sink& sink_;
    CodecContextPtr encoder_;
    std::unique_ptr<AVFormatContext, MuxerFree> muxer_;
    SwrPtr resampler_;
    AudioFifoPtr fifo_;
    FramePtr frame_;
    PacketPtr packet_;
    std::int64_t pts_ = 0;
    std::exception_ptr failure_;
};

ClipOutput::ClipOutput(ClipFormat format, std::int64_t frames, Sink sink) : format_(format), sink_(std::move(sink)) {
    if (format_ == ClipFormat::Wav) {
        if (frames > longestWavFrames()) throw ClipOutputFailed("a WAV file cannot hold that long a clip");
        const auto header = wavHeader(frames);
        sink_(header.data(), header.size());
        return;
    }
    encoded_ = std::make_unique<Encoded>(format_, sink_);
}

ClipOutput::~ClipOutput() = default;

void ClipOutput::write(const std::int16_t* samples, std::int64_t frames) {
    if (frames <= 0) return;
    if (encoded_) return encoded_->write(samples, frames);
    sink_(reinterpret_cast<const char*>(samples), static_cast<std::size_t>(frames * kBytesPerFrame));
}

void ClipOutput::finish() {
    if (encoded_) encoded_->finish();
}

}  // namespace olvo::encoder
