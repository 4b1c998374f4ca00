#include "platform/encoder/recorded_sound.h"

#include "platform/audio/capture_hub.h"
#include "platform/encoder/asf_header_lengths.h"
#include "platform/encoder/sound_format_header.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

namespace olvo::encoder {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
constexpr std::size_t kHeaderBytes = 64 * 1024;  // the header objects come first
constexpr int kWmaFrame = 2048;  // samples of one WMA frame at the recording's rate

int readFromFile(void* opaque, std::uint8_t* buffer, int size) {
    const int fd = *static_cast<int*>(opaque);
    const ssize_t got = ::read(fd, buffer, static_cast<size_t>(size));
    if (got < 0) return AVERROR(errno);
    return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

std::int64_t seekInFile(void* opaque, std::int64_t offset, int whence) {
    const int fd = *static_cast<int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat facts {};
        return ::fstat(fd, &facts) == 0 ? static_cast<std::int64_t>(facts.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

std::string pathText(const std::filesystem::path& file) { return file.string(); }

}  // namespace

// The file's descriptor, opened without following a link, and FFmpeg's view of it.
struct RecordedSound::Source {
    int fd = -1;
    AVIOContext* io = nullptr;

    explicit Source(const std::filesystem::path& file) {
        fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) throw RecordingUnreadable(pathText(file) + ": " + std::strerror(errno));
        struct stat facts {};
        if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
            ::close(fd);
            throw RecordingUnreadable(pathText(file) + ": not a regular file");
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
        io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &fd, readFromFile, nullptr, seekInFile) : nullptr;
        if (!io) {
            av_free(buffer);
            ::close(fd);
            throw RecordingUnreadable(pathText(file) + ": out of memory");
        }
    }
    ~Source() {
        av_freep(&io->buffer);
        avio_context_free(&io);
        ::close(fd);
    }
};

namespace {

// The open container, its header read (no stream probing: the header tells
// the codecs) and only the sound stream kept.
struct OpenedRecording {
    std::unique_ptr<RecordedSound::Source> source;
    InputContextPtr file;
    int stream = -1;
};

}  // namespace

static OpenedRecording openRecording(const std::filesystem::path& path) {
    OpenedRecording opened;
    opened.source = std::make_unique<RecordedSound::Source>(path);
    AVFormatContext* context = avformat_alloc_context();
    if (!context) throw RecordingUnreadable(pathText(path) + ": out of memory");
    context->pb = opened.source->io;
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (const int error = avformat_open_input(&context, path.c_str(), nullptr, nullptr); error < 0)
        throw RecordingUnreadable(pathText(path) + ": " + avErrorText(error));
    opened.file.reset(context);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const bool sound = context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (sound && opened.stream < 0) opened.stream = static_cast<int>(i);
        else context->streams[i]->discard = AVDISCARD_ALL;
    }
    if (opened.stream < 0) throw RecordingUnreadable(pathText(path) + " holds no sound.");
    // An MP3's header does not tell how its sound is coded: its first frames do.
    const AVCodecParameters* sound = context->streams[opened.stream]->codecpar;
    if (sound->format < 0 || sound->sample_rate <= 0 || sound->ch_layout.nb_channels <= 0)
        if (const int error = avformat_find_stream_info(context, nullptr); error < 0)
            throw RecordingUnreadable(pathText(path) + ": " + avErrorText(error));
    return opened;
}

static std::vector<std::uint8_t> headerOf(int fd) {
    std::vector<std::uint8_t> header(kHeaderBytes);
    const ssize_t got = ::pread(fd, header.data(), header.size(), 0);
    header.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return header;
}

// The time of the first sound that the recorder writes into a sound
// format's metadata (a Vorbis comment, an ID3v2 frame, the bext chunk's
// description), in whatever tag the demuxer shows it.
static std::optional<std::int64_t> firstSoundInMetadata(const AVDictionary* metadata) {
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX)))
        if (const auto micros = firstSoundInText(entry->value)) return micros;
    return std::nullopt;
}

// The time of the first sound that the recorder writes into its files
// (microseconds since the epoch): the design's file's header, a sound
// format's metadata; nothing in other files.
static std::optional<std::int64_t> firstSoundTimeIn(const OpenedRecording& opened) {
    if (const auto asf = asfCreationTime(headerOf(opened.source->fd))) return asf;
    const AVFormatContext* file = opened.file.get();
    if (const auto micros = firstSoundInMetadata(file->metadata)) return micros;
    return firstSoundInMetadata(file->streams[opened.stream]->metadata);
}

static bool isWma(AVCodecID codec) { return codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2; }

// The samples a packet's side data tells the decoder to drop at its start
// and at its end: the encoder's delay (MP3's LAME tag, Ogg Opus's pre-skip)
// and the filling after the last sound.
struct Skip {
    std::int64_t start = 0;
    std::int64_t end = 0;
};
static Skip samplesToSkip(const AVPacket* packet) {
    std::size_t size = 0;
    const std::uint8_t* skip = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!skip || size < 8) return {};
    auto little = [](const std::uint8_t* at) {
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
    };
    return {little(skip), little(skip + 4)};
}

RecordingFacts readRecordingFacts(const std::filesystem::path& path) {
    OpenedRecording opened = openRecording(path);
    RecordingFacts facts;
    const std::vector<std::uint8_t> header = headerOf(opened.source->fd);
    const std::optional<std::int64_t> micros = firstSoundTimeIn(opened);
    if (micros) {
        facts.firstSoundMicros = *micros;
        facts.firstSoundMs = *micros / 1000;
    }
    AVFormatContext* file = opened.file.get();
    if (const AVDictionaryEntry* tag = av_dict_get(file->metadata, kFollowsTag, nullptr, AV_DICT_MATCH_CASE))
        facts.follows = tag->value;
    const AVStream* stream = file->streams[opened.stream];
    // A WAV file's header says its length to the sample (the recorder keeps it
    // current while it grows), and a finished FLAC file's does: nothing to read
    // through. (An hour of WAV is 635 MB.)
    const AVCodecID codec = stream->codecpar->codec_id;
    if ((codec == AV_CODEC_ID_PCM_S16LE || codec == AV_CODEC_ID_FLAC) && stream->duration > 0 &&
        stream->duration != AV_NOPTS_VALUE) {
        facts.seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
        return facts;
    }
    PacketPtr packet(av_packet_alloc());
    std::int64_t first = AV_NOPTS_VALUE, end = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE, step = 0;
    // Samples the container tells the decoder to drop: a codec's delay, and
    // its filling after the last sound where the last packet's time runs on
    // through it (MP3's whole last frame; Ogg's last packet ends at the sound).
    std::int64_t skipped = 0, wholeFrame = 0;
    while (av_read_frame(file, packet.get()) >= 0) {
        if (packet->stream_index == opened.stream) {
            const Skip skip = samplesToSkip(packet.get());
            const std::int64_t lasts = av_rescale_q(packet->duration, stream->time_base, AVRational{1, std::max(1, stream->codecpar->sample_rate)});
            wholeFrame = std::max(wholeFrame, lasts);
            skipped += skip.start + (lasts >= wholeFrame ? skip.end : 0);
        }
        if (packet->stream_index == opened.stream && packet->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE) first = packet->pts;
            if (last != AV_NOPTS_VALUE && packet->pts > last) step = packet->pts - last;
            last = std::max(last == AV_NOPTS_VALUE ? packet->pts : last, packet->pts);
            // The container does not always say a packet's duration: the
            // spacing of the packets stands for it.
            const std::int64_t lasts = packet->duration > 0 ? packet->duration : step;
            end = std::max(end == AV_NOPTS_VALUE ? packet->pts + lasts : end, packet->pts + lasts);
        }
        av_packet_unref(packet.get());
    }
    const AVCodecParameters* sound = stream->codecpar;
    if (first != AV_NOPTS_VALUE) facts.seconds = static_cast<double>(end - first) * av_q2d(stream->time_base);
    else if (file->duration > 0) facts.seconds = static_cast<double>(file->duration) / AV_TIME_BASE;
    if (sound->sample_rate > 0) facts.seconds = std::max(0.0, facts.seconds - static_cast<double>(skipped) / sound->sample_rate);
    const bool wma = isWma(sound->codec_id);
    if (micros && wma && sound->sample_rate > 0) {
        // The recorder's own file: its sound begins two codec frames after
        // its first packet (see RecordedSound::firstSampleOf), and a finished
        // one says its length in its header (the packets run on through the
        // codec's filling).
        const int frame = sound->frame_size > 0 ? sound->frame_size : kWmaFrame;
        facts.seconds = std::max(0.0, facts.seconds - 2.0 * frame / sound->sample_rate);
        if (const auto play = asfPlayTicks(header); play && *play > 0)
            facts.seconds = std::min(facts.seconds, static_cast<double>(*play) / 1e7);
    }
    return facts;
}

RecordedSound::RecordedSound(const std::filesystem::path& path)
    : path_(path), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {
    OpenedRecording opened = openRecording(path);
    source_ = std::move(opened.source);
    file_ = std::move(opened.file);
    stream_ = opened.stream;
    decoder_ = openDecoder(file_.get(), stream_);
    if (!decoder_) throw RecordingUnreadable(pathText(path) + ": its sound cannot be decoded.");
    resampler_ = resamplerToRecordingFormat(decoder_.get(), audio::kSampleRate, audio::kChannels);
    if (!resampler_) throw RecordingUnreadable(pathText(path) + ": its sound cannot be converted.");
    writtenByTheRecorder_ = asfCreationTime(headerOf(source_->fd)).has_value();
    findStart();
}

// The time of the first sound packet, which every other time counts from;
// then back to the top. (The library would take the first packet it happens
// to read for the start, after a seek too.)
void RecordedSound::findStart() {
    while (av_read_frame(file_.get(), packet_.get()) >= 0) {
        const bool sound = packet_->stream_index == stream_ && packet_->pts != AV_NOPTS_VALUE;
        if (sound) start_ = packet_->pts;
        av_packet_unref(packet_.get());
        if (sound) break;
    }
    rewind();
    origin_ = start_;
    if (!isWma(decoder_->codec_id)) findSoundOrigin();
}

// A sound format's first sample is where its first decoded frame begins:
// the decoder has dropped the encoder's delay the container tells of (and
// moved the frame's time by as much).
void RecordedSound::findSoundOrigin() {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
            const std::int64_t pts =
                frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
            av_frame_unref(frame_.get());
            if (pts != AV_NOPTS_VALUE) origin_ = pts;
            break;
        }
        if (received != AVERROR(EAGAIN)) break;
        if (av_read_frame(file_.get(), packet_.get()) < 0) break;
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
    rewind();
}

// The format context goes before the descriptor it reads from.
RecordedSound::~RecordedSound() { file_.reset(); }

void RecordedSound::seek(std::int64_t sample) {
    const int rate = decoder_->sample_rate;
    // In the file's own samples; the wanted one is found by decoding from a
    // packet a little before it. A file at another rate (Opus's 48 kHz) is
    // converted from a sample where both rates' grids meet (every 160 of its
    // samples, 147 of ours), so that every converted sample lies exactly
    // where it belongs; the few before the wanted one are dropped after.
    const std::int64_t common = std::gcd<std::int64_t>(rate, audio::kSampleRate);
    const std::int64_t ourStep = audio::kSampleRate / common;
    const std::int64_t aligned = sample - sample % ourStep;
    const std::int64_t wanted = aligned / ourStep * (rate / common);
    dropConverted_ = sample - aligned;
    const AVStream* stream = file_->streams[stream_];
    const std::int64_t start = start_;
    const std::int64_t lead = rate / 2;
    const std::int64_t target = wanted > lead ? start + av_rescale_q(wanted - lead, AVRational{1, rate}, stream->time_base)
                                              : start;
    fromTop_ = target == start;
    if (av_seek_frame(file_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0) {
        fromTop_ = true;
        av_seek_frame(file_.get(), stream_, start, AVSEEK_FLAG_BACKWARD);
    }
    avcodec_flush_buffers(decoder_.get());
    swr_init(resampler_.get());
    ended_ = false;
    needsPosition_ = true;
    skip_ = wanted;
    pending_.clear();
    pendingStart_ = 0;
}

void RecordedSound::rewind() {
    av_seek_frame(file_.get(), stream_, start_, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(decoder_.get());
    swr_init(resampler_.get());
}

// Where the sound of a frame begins in the file. The container's times are
// whole milliseconds; the encoder's frames follow one another from the
// file's first sample, so the time is moved onto that grid when it is near.
//
// Measured on known signals: a WMA writer delays the sound by its encoder's
// frame (the sample it was given n sits at time n + 2048), and FFmpeg's
// decoder gives its first frame for the third packet, at time 4096, holding
// what the writer was given from its sample 2048 on. The ffmpeg program
// writes the sound from its first sample, so its first 2048 samples are
// never heard and a decoded frame began one frame before its time. The
// recorder writes one frame of silence first (and stamps its first sound's
// time into the header): its first decoded sample is its first sound, and a
// decoded frame began two frames before its time.
std::int64_t RecordedSound::firstSampleOf(const AVFrame* frame) const {
    const AVStream* stream = file_->streams[stream_];
    const std::int64_t start = origin_;
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE) return 0;
    const int rate = decoder_->sample_rate;
    const std::int64_t estimate = av_rescale_q(pts - start, stream->time_base, AVRational{1, rate});
    // A sound format's times are its samples (the design's file's are whole milliseconds).
    if (!isWma(decoder_->codec_id)) return estimate;
    const std::int64_t size = frame->nb_samples;
    if (size <= 0) return estimate;
    const std::int64_t onGrid = static_cast<std::int64_t>(std::llround(static_cast<double>(estimate) / size)) * size;
    const std::int64_t first = std::llabs(onGrid - estimate) * 1000 <= 2LL * rate ? onGrid : estimate;
    const std::int64_t framesLate = writtenByTheRecorder_ ? 2 : 1;
    return std::max<std::int64_t>(first - framesLate * size, 0);
}

void RecordedSound::convert(const AVFrame* frame) {
    convertInto(resampler_.get(), frame, audio::kChannels, pending_);
    if (dropConverted_ <= 0) return;
    const auto channels = static_cast<std::size_t>(audio::kChannels);
    const std::size_t have = (pending_.size() - pendingStart_) / channels;
    const std::size_t drop = std::min(have, static_cast<std::size_t>(dropConverted_));
    pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_),
                   pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_ + drop * channels));
    dropConverted_ -= static_cast<std::int64_t>(drop);
}

// One more decoded frame into pending_, less the samples before the wanted
// one; false at the end of the sound.
bool RecordedSound::decodeMore() {
    for (;;) {
        const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (received == 0) {
            AVFrame* frame = frame_.get();
            if (needsPosition_) {
                needsPosition_ = false;
                const std::int64_t first = firstSampleOf(frame);
                if (first > skip_ && !fromTop_) {
                    // The seek landed past the wanted sample: read from the top.
                    fromTop_ = true;
                    needsPosition_ = true;
                    av_frame_unref(frame);
                    rewind();
                    continue;
                }
                skip_ -= first;
                if (skip_ < 0) {
                    // The file's sound begins after the wanted sample: silence
                    // keeps every later sample in its place.
                    pending_.insert(pending_.end(),
                                    static_cast<std::size_t>(av_rescale(-skip_, audio::kSampleRate, decoder_->sample_rate)) *
                                        audio::kChannels,
                                    std::int16_t{0});
                    skip_ = 0;
                }
            }
            const std::int64_t drop = std::min<std::int64_t>(skip_, frame->nb_samples);
            if (drop == frame->nb_samples) {
                skip_ -= drop;
                av_frame_unref(frame);
                continue;
            }
            if (drop > 0) {
                // Only the frame's tail is wanted: point past the samples before it.
                const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
                const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
                const int channels = frame->ch_layout.nb_channels;
                for (int c = 0; c < (planar ? channels : 1); ++c)
                    frame->extended_data[c] += drop * bytes * (planar ? 1 : channels);
                frame->nb_samples -= static_cast<int>(drop);
                skip_ = 0;
            }
            convert(frame);
            av_frame_unref(frame);
            return true;
        }
        if (received != AVERROR(EAGAIN)) {
            if (ended_) return false;
            ended_ = true;
            const std::size_t before = pending_.size();
            convert(nullptr);
            return pending_.size() > before;
        }
        const int read = av_read_frame(file_.get(), packet_.get());
        if (read == AVERROR_EOF || read == AVERROR(EAGAIN) || (read < 0 && avio_feof(file_->pb))) {
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (read < 0) throw RecordingUnreadable(pathText(path_) + ": " + avErrorText(read));
        // A damaged packet is left out; the clip keeps its length with silence.
        if (packet_->stream_index == stream_) avcodec_send_packet(decoder_.get(), packet_.get());
        av_packet_unref(packet_.get());
    }
}

std::int64_t RecordedSound::read(std::vector<std::int16_t>& out, std::int64_t frames) {
    const auto channels = static_cast<std::size_t>(audio::kChannels);
    while ((pending_.size() - pendingStart_) / channels < static_cast<std::size_t>(frames) && decodeMore()) {
    }
    const std::size_t available = (pending_.size() - pendingStart_) / channels;
    const std::size_t taken = std::min(available, static_cast<std::size_t>(frames));
    out.insert(out.end(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_),
               pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_ + taken * channels));
    pendingStart_ += taken * channels;
    if (pendingStart_ > (1U << 16) && pendingStart_ * 2 > pending_.size()) {
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
        pendingStart_ = 0;
    }
    return static_cast<std::int64_t>(taken);
}

}  // namespace olvo::encoder
