#include "platform/encoder/clip_output.h"

#include "platform/audio/capture_hub.h"
#include "platform/encoder/av_handles.h"

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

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

// An MP3 decoder gives the clip's sound only after the encoder's delay and
// before its end padding; players learn both from an Info frame (Xing header
// with LAME's tag) in front of the sound. The muxer writes one only into a
// file it can seek back in, and a clip is streamed, so the clip writes its own:
// its length is known before the first sample, and so are LAME's frames.
constexpr int kMp3FrameSamples = 1152;
constexpr int kLameLeastEndPadding = 576;  // LAME ends its last frame with at least this much silence
constexpr int kMp3SideInfoBytes = 32;      // MPEG-1 Layer III, two channels

struct Mp3Layout {
    std::int64_t frames = 0;  // MP3 frames of sound, the Info frame not counted
    int endPadding = 0;       // samples after the clip's last one in the last frame
};

// The frames LAME makes for a clip of `clipFrames` after its `delay` samples
// (measured over lengths of 1 to 400 000 frames: the fewest whole frames that
// hold the delay, the sound and 576 samples of padding).
Mp3Layout lameLayout(std::int64_t clipFrames, int delay) {
    const std::int64_t least = delay + clipFrames + kLameLeastEndPadding;
    Mp3Layout layout;
    layout.frames = (least + kMp3FrameSamples - 1) / kMp3FrameSamples;
    layout.endPadding = static_cast<int>(layout.frames * kMp3FrameSamples - delay - clipFrames);
    return layout;
}

void putBig(std::uint8_t* out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

// A Layer III frame of the clip's rate and bit rate with no sound in it:
// its side information is all zero, so a decoder plays silence (and the
// previous frame's fading tail) for it.
std::vector<std::uint8_t> silentMp3Frame(std::int64_t bitRate, int sampleRate) {
    static constexpr std::array<int, 14> kBitRates{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 3> kSampleRates{44100, 48000, 32000};
    const auto rate = std::find(kBitRates.begin(), kBitRates.end(), static_cast<int>(bitRate / 1000));
    const auto sampling = std::find(kSampleRates.begin(), kSampleRates.end(), sampleRate);
    if (rate == kBitRates.end() || sampling == kSampleRates.end() || bitRate % 1000 != 0)
        throw ClipOutputFailed("no MP3 frame of that rate");
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(144 * bitRate / sampleRate), 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;  // MPEG-1, Layer III, no CRC
    frame[2] = static_cast<std::uint8_t>((rate - kBitRates.begin() + 1) << 4 | (sampling - kSampleRates.begin()) << 2);
    frame[3] = 0x40;  // joint stereo, as LAME codes
    return frame;
}

// The Info frame: the number of frames, and in LAME's tag the encoder's delay
// and the end padding, which decoders cut off.
std::vector<std::uint8_t> mp3InfoFrame(std::int64_t bitRate, int sampleRate, const Mp3Layout& layout, int delay) {
    std::vector<std::uint8_t> frame = silentMp3Frame(bitRate, sampleRate);
    std::uint8_t* at = frame.data() + 4 + kMp3SideInfoBytes;
    std::memcpy(at, "Info", 4);           // "Info": every frame has the same bit rate
    putBig(at + 4, 0x1, 4);               // the flags: the frame count alone follows
    putBig(at + 8, static_cast<std::uint32_t>(layout.frames), 4);
    std::uint8_t* tag = at + 12;
    std::memcpy(tag, "LAME3.100", 9);
    tag[9] = 0x01;  // tag revision 0, constant bit rate
    tag[20] = static_cast<std::uint8_t>(std::min<std::int64_t>(bitRate / 1000, 255));
    putBig(tag + 21, static_cast<std::uint32_t>(delay) << 12 | static_cast<std::uint32_t>(layout.endPadding), 3);
    // The tag's CRC covers the frame up to the CRC itself.
    const std::size_t crcAt = static_cast<std::size_t>(tag + 34 - frame.data());
    putBig(tag + 34, av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, frame.data(), crcAt), 2);
    return frame;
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
    Encoded(ClipFormat format, std::int64_t frames, Sink& sink) : sink_(sink), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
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
        if (!opus) av_opt_set_int(muxer->priv_data, "write_xing", 0, 0);  // the clip writes its own Info frame
        if (const int error = avformat_write_header(muxer, nullptr); error < 0)
            throw ClipOutputFailed("the clip's header cannot be written: " + avErrorText(error));
        if (!opus) startMp3(frames);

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
        if (mp3_) endMp3();
        if (const int error = av_write_trailer(muxer_.get()); error < 0) throw ClipOutputFailed(avErrorText(error));
        avio_flush(muxer_->pb);
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    // The Info frame goes after the ID3 tag the muxer has written, before the sound.
    void startMp3(std::int64_t clipFrames) {
        // The codec's delay counts the decoder's 529 samples; LAME's tag holds the encoder's own.
        const int delay = encoder_->initial_padding - 529;
        if (delay < 0 || delay > 4095) throw ClipOutputFailed("unexpected MP3 encoder delay: " + std::to_string(delay));
        Mp3State state;
        state.layout = lameLayout(clipFrames, delay);
        if (state.layout.frames > std::numeric_limits<std::uint32_t>::max())
            throw ClipOutputFailed("an MP3 file cannot hold that long a clip");
        state.silentFrame = silentMp3Frame(encoder_->bit_rate, encoder_->sample_rate);
        const auto info = mp3InfoFrame(encoder_->bit_rate, encoder_->sample_rate, state.layout, delay);
        avio_write(muxer_->pb, info.data(), static_cast<int>(info.size()));
        mp3_ = std::move(state);
    }

    // The Info frame promised a number of frames: LAME's frames past them hold
    // only its end padding, so they are left out; were there fewer, silent
    // frames make up the count so that the decoders' cut stays where it is.
    bool mp3FrameFits() {
        if (mp3_->written >= mp3_->layout.frames) return false;
        ++mp3_->written;
        return true;
    }

    void endMp3() {
        for (; mp3_->written < mp3_->layout.frames; ++mp3_->written)
            avio_write(muxer_->pb, mp3_->silentFrame.data(), static_cast<int>(mp3_->silentFrame.size()));
    }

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
            if (mp3_ && !mp3FrameFits()) {
                av_packet_unref(packet_.get());
                continue;
            }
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

    struct Mp3State {
        Mp3Layout layout;
        std::int64_t written = 0;  // frames of sound in the file so far
        std::vector<std::uint8_t> silentFrame;
    };
    std::optional<Mp3State> mp3_;
};

ClipOutput::ClipOutput(ClipFormat format, std::int64_t frames, Sink sink) : format_(format), sink_(std::move(sink)) {
    if (format_ == ClipFormat::Wav) {
        if (frames > longestWavFrames()) throw ClipOutputFailed("a WAV file cannot hold that long a clip");
        const auto header = wavHeader(frames);
        sink_(header.data(), header.size());
        return;
    }
    encoded_ = std::make_unique<Encoded>(format_, frames, sink_);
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
