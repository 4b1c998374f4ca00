/*
 * Feeds made-up sound to the encoder's capture side and reads finished recordings back for the
 * tests to measure. FedDevices registers an opener that hands out FedDevice objects by name; a
 * device passes each fed block on to its subscribed sinks, on the caller's thread or on the tone
 * thread, under one mutex. decodeRecording pulls packets through the decoders and collects sound,
 * picture times, colours and checksums in one DecodedRecording, while readAsfLengths takes its
 * numbers straight from the file's bytes. The measuring functions at the end work on plain sample
 * vectors.
 */
#include "tests/platform/encoder_test_support.h"

#include "platform/encoder/av_handles.h"
#include "tests/support/process.h"

extern "C" {
#include <libavutil/adler32.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>

namespace olvo::test {

// firstFrame sets the phase, so blocks made one after the other join without a click: a block from
// 441 on continues where frames 0 to 440 ended. An amplitude above 1 would leave the 16-bit range,
// as 1 already peaks at 32767.
std::vector<std::int16_t> toneFrames(double hertz, double amplitude, std::size_t frames, std::size_t firstFrame) {
    std::vector<std::int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(firstFrame + i) / audio::kSampleRate;
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hertz * t)));
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
    return out;
}

// The tone thread works on this object, and a std::thread destroyed while joinable ends the
// program, so it is joined first.
FedDevice::~FedDevice() { stopTone(); }

std::error_code FedDevice::subscribe(audio::CaptureSink* sink, std::optional<audio::CaptureTime>) {
    // A refused sink is not entered in sinks_, so it gets no frames.
    if (refusal) return refusal;
    std::lock_guard lock(mutex_);
    sinks_.push_back(sink);
    return {};
}

// Waits for a feed in progress, since feed holds mutex_ while it calls the sinks: once this
// returns, the device no longer calls the sink. Every entry of the sink goes, and an unknown one
// changes nothing.
void FedDevice::unsubscribe(audio::CaptureSink* sink) {
    std::lock_guard lock(mutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

std::size_t FedDevice::subscribers() const {
    std::lock_guard lock(mutex_);
    return sinks_.size();
}

void FedDevice::feed(const std::vector<std::int16_t>& interleaved) {
    // Fed now: the block ends at this moment.
    const auto frames = static_cast<std::int64_t>(interleaved.size() / 2);
    feed(interleaved, audio::CaptureClock::now() - audio::durationOfFrames(frames));
}

void FedDevice::feed(const std::vector<std::int16_t>& interleaved, audio::CaptureTime firstFrame) {
    std::lock_guard lock(mutex_);
    // The sinks run with mutex_ held, so a sink that subscribes, unsubscribes or feeds from
    // onFrames would lock itself out. The count handed over is in frames, half the number of
    // samples.
    for (auto* sink : sinks_) sink->onFrames(interleaved.data(), interleaved.size() / 2, firstFrame);
}

void FedDevice::startTone(double hertz, double amplitude) {
    stopTone();
    // Set before the thread starts, or its loop could see false and end at once. The stopTone
    // above is needed too, as assigning to a joinable std::thread ends the program.
    toneRunning_ = true;
    tone_ = std::thread([this, hertz, amplitude] {
        // 10 ms blocks at the pace of the wall clock, like a sound card.
        constexpr std::size_t kBlock = audio::kSampleRate / 100;
        const auto begin = std::chrono::steady_clock::now();
        std::size_t sent = 0;
        while (toneRunning_) {
            feed(toneFrames(hertz, amplitude, kBlock, sent));
            sent += kBlock;
            // The deadline is counted from begin and not from the last block, so a late wake-up is
            // made good by shorter sleeps and does not add up. After three blocks at 44100 Hz,
            // 1323 * 1000000 / 44100 gives 30000 microseconds.
            std::this_thread::sleep_until(begin + std::chrono::microseconds(sent * 1'000'000 / audio::kSampleRate));
        }
    });
}

// With no tone running this only clears the flag. Otherwise the join waits until the loop sees the
// flag, after the current block and its sleep.
void FedDevice::stopTone() {
    toneRunning_ = false;
    if (tone_.joinable()) tone_.join();
}

FedDevices::FedDevices() {
    // The lookup happens at each opening, so a device added after this object was made is found
    // too. An unknown name gives nullptr.
    encoder::setCaptureOpener([this](const std::string& name) -> std::shared_ptr<encoder::CaptureInput> {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(name);
        return it == devices_.end() ? nullptr : it->second;
    });
}

// The opener holds `this`, so it is taken out before the map and the mutex go.
FedDevices::~FedDevices() { encoder::setCaptureOpener({}); }

std::shared_ptr<FedDevice> FedDevices::add(const std::string& name) {
    auto device = std::make_shared<FedDevice>();
    std::lock_guard lock(mutex_);
    // Adding a name again replaces the device for later openings; whoever holds the earlier one
    // keeps it alive.
    devices_[name] = device;
    return device;
}

std::string stationProfile() {
    // Some values depend on each other: 8005 bytes a second times 8 is the bitrate 64040, and
    // wFormatTag 353 is 0x161, the start of the audio subtype. The order counts for profileWith,
    // which changes the first match.
    return R"(<profile version="589824" storageformat="1" name="Állomás" description="">
  <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" streamname="Audio Stream"
      inputname="Audio40e" bitrate="64040" bufferwindow="-1" reliabletransport="0" decodercomplexity="" rfc1766langid="hu">
    <wmmediatype subtype="{00000161-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1" btemporalcompression="0" lsamplesize="1487">
      <waveformatex wFormatTag="353" nChannels="2" nSamplesPerSec="44100" nAvgBytesPerSec="8005" nBlockAlign="1487"
          wBitsPerSample="16" codecdata="008800000F00792E0000"/>
    </wmmediatype>
  </streamconfig>
  <streamconfig majortype="{73646976-0000-0010-8000-00AA00389B71}" streamnumber="2" streamname="Video Stream"
      inputname="Video40e" bitrate="12000" bufferwindow="-1" reliabletransport="0" decodercomplexity="CP" rfc1766langid="hu">
    <videomediaprops maxkeyframespacing="10000000" quality="10"/>
    <wmmediatype subtype="{33564D57-0000-0010-8000-00AA00389B71}" bfixedsizesamples="0" btemporalcompression="1" lsamplesize="0">
      <videoinfoheader dwbitrate="12000" dwbiterrorrate="0" avgtimeperframe="10000000">
        <rcsource left="0" top="0" right="0" bottom="0"/>
        <rctarget left="0" top="0" right="0" bottom="0"/>
        <bitmapinfoheader biwidth="0" biheight="0" biplanes="1" bibitcount="24" bicompression="WMV3" bisizeimage="0"
            bixpelspermeter="0" biypelspermeter="0" biclrused="0" biclrimportant="0"/>
      </videoinfoheader>
    </wmmediatype>
  </streamconfig>
</profile>
)";
}

// A plain text search, not XML parsing: the first place where the name stands before =" is
// changed. "bitrate" hits the sound stream's 64040 and leaves the video's 12000, while "type"
// would hit the end of majortype. A name that is not found gives the profile unchanged, without an
// error, and newValue goes in unescaped.
std::string profileWith(const std::string& attribute, const std::string& newValue) {
    std::string xml = stationProfile();
    const std::string key = attribute + "=\"";
    const auto at = xml.find(key);
    if (at == std::string::npos) return xml;
    const auto valueStart = at + key.size();
    const auto valueEnd = xml.find('"', valueStart);
    return xml.replace(valueStart, valueEnd - valueStart, newValue);
}

std::filesystem::path defaultVideo() { return std::filesystem::path(OLVO_BIN_DIR) / "video.wmv"; }

bool runFfmpeg(const std::vector<std::string>& arguments) {
    // -nostdin and -y keep ffmpeg from waiting for an answer on the terminal, the latter by
    // overwriting the output file.
    std::vector<std::string> argv{"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(argv).exitStatus == 0;
}

bool makeBackgroundVideo(const std::filesystem::path& file, const std::vector<std::string>& sources, double seconds) {
    std::vector<std::string> arguments;
    std::string graph;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        arguments.insert(arguments.end(), {"-f", "lavfi", "-i", sources[i]});
        // Two sources end up as [0][1]concat=n=2:v=1,format=yuv420p[v]. The silence is added after
        // them, so its input number is sources.size().
        graph += "[" + std::to_string(i) + "]";
    }
    // Every frame at its own time (the joined sources' last frame would be lost otherwise).
    graph += "concat=n=" + std::to_string(sources.size()) + ":v=1,format=yuv420p[v]";
    // -t stands before the input it limits, so it cuts only the otherwise endless silence; the
    // picture's length comes from the sources. yuv420p is the format for which receiveAll takes
    // colours and checksums.
    arguments.insert(arguments.end(), {"-f", "lavfi", "-t", std::to_string(seconds), "-i", "anullsrc=r=44100:cl=stereo",
                                       "-filter_complex", graph, "-map", "[v]", "-fps_mode", "cfr", "-map",
                                       std::to_string(sources.size()) + ":a", "-c:v", "ffv1", "-c:a", "pcm_s16le",
                                       file.string()});
    return runFfmpeg(arguments);
}

namespace {

using namespace encoder;

// A null frame drains what the resampler still holds. swr_get_out_samples gives an upper bound, so
// the buffers are made that large and only the `made` samples really written are kept.
void appendSound(const AVFrame* frame, SwrContext* swr, DecodedRecording& out) {
    const int room = swr_get_out_samples(swr, frame ? frame->nb_samples : 0);
    if (room <= 0) return;
    std::vector<float> l(static_cast<std::size_t>(room)), r(static_cast<std::size_t>(room));
    std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>(l.data()), reinterpret_cast<std::uint8_t*>(r.data())};
    const int made = swr_convert(swr, planes, room, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                 frame ? frame->nb_samples : 0);
    if (made <= 0) return;
    out.left.insert(out.left.end(), l.begin(), l.begin() + made);
    out.right.insert(out.right.end(), r.begin(), r.begin() + made);
}

std::array<int, 3> meanColour(const AVFrame* f) {
    std::array<int, 3> mean{};
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes of 4:2:0 have half the size, rounded up: a picture 161 wide has 81
        // chroma columns. Rows are reached by linesize, as they may be padded beyond the width.
        const int w = plane ? (f->width + 1) / 2 : f->width;
        const int h = plane ? (f->height + 1) / 2 : f->height;
        long long sum = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sum += f->data[plane][y * f->linesize[plane] + x];
        mean[plane] = static_cast<int>(sum / std::max(1, w * h));
    }
    return mean;
}

std::uint32_t pictureSum(const AVFrame* f) {
    AVAdler sum = 1;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (f->width + 1) / 2 : f->width;
        const int h = plane ? (f->height + 1) / 2 : f->height;
        // Goes row by row over the visible width, since the padding bytes up to linesize can
        // differ between equal pictures.
        for (int y = 0; y < h; ++y) sum = av_adler32_update(sum, f->data[plane] + y * f->linesize[plane], w);
    }
    return static_cast<std::uint32_t>(sum);
}

// Takes frames until the decoder wants more input, has ended or fails; all three end the loop
// alike. Sound uses swr and the decoder's own time base, pictures use videoTimeBase, so the caller
// passes 0 or null for the one not needed.
void receiveAll(AVCodecContext* decoder, AVFrame* frame, SwrContext* swr, double videoTimeBase,
                DecodedRecording& out) {
    while (avcodec_receive_frame(decoder, frame) == 0) {
        if (decoder->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (out.firstSoundSeconds < 0 && frame->best_effort_timestamp != AV_NOPTS_VALUE)
                out.firstSoundSeconds = static_cast<double>(frame->best_effort_timestamp) * av_q2d(decoder->pkt_timebase);
            appendSound(frame, swr, out);
        } else {
            ++out.videoFrames;
            out.videoTimes.push_back(frame->best_effort_timestamp * videoTimeBase);
            // Pictures in another format are counted and timed but get no colour or checksum, so
            // these two vectors can be shorter than videoTimes.
            if (frame->format == AV_PIX_FMT_YUV420P) {
                out.videoColours.push_back(meanColour(frame));
                out.videoPictureSums.push_back(pictureSum(frame));
            }
        }
        av_frame_unref(frame);
    }
}

}  // namespace

DecodedRecording decodeRecording(const std::filesystem::path& file, std::optional<double> from) {
    DecodedRecording out;
    int error = 0;
    InputContextPtr input = openMediaFile(file.string(), error);
    if (!input) {
        out.error = "cannot open " + file.string() + ": " + avErrorText(error);
        return out;
    }
    if (input->duration != AV_NOPTS_VALUE) out.headerSeconds = static_cast<double>(input->duration) / AV_TIME_BASE;
    if (from) {
        // As ffplay seeks: to the nearest point at or before the time asked for.
        const auto target = static_cast<std::int64_t>(std::llround(*from * AV_TIME_BASE));
        // The upper limit equals the target, so the seek cannot land after it. Stream index -1
        // takes AV_TIME_BASE units, in which 12.5 s is 12500000. Seeking before the decoders are
        // opened spares flushing them.
        if (const int rc = avformat_seek_file(input.get(), -1, INT64_MIN, target, target, 0); rc < 0) {
            out.error = "cannot seek to " + std::to_string(*from) + " s: " + avErrorText(rc);
            return out;
        }
    }
    const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (audio < 0) {
        out.error = "no audio stream";
        return out;
    }
    CodecContextPtr audioDecoder = openDecoder(input.get(), audio);
    // Sound is required, a picture is not: without a video stream or its decoder the picture
    // fields keep their defaults.
    CodecContextPtr videoDecoder = video >= 0 ? openDecoder(input.get(), video) : nullptr;
    if (!audioDecoder) {
        out.error = "no audio decoder";
        return out;
    }
    const AVCodecParameters* ap = input->streams[audio]->codecpar;
    out.audioCodec = avcodec_get_name(ap->codec_id);
    out.sampleRate = ap->sample_rate;
    out.channels = ap->ch_layout.nb_channels;
    out.audioBitRate = ap->bit_rate;
    if (videoDecoder) {
        const AVCodecParameters* vp = input->streams[video]->codecpar;
        out.videoCodec = avcodec_get_name(vp->codec_id);
        out.width = vp->width;
        out.height = vp->height;
        if (vp->extradata) out.videoExtradata.assign(reinterpret_cast<const char*>(vp->extradata), vp->extradata_size);
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swrRaw = nullptr;
    // The output is planar stereo float at the file's own rate, so left and right are filled for a
    // mono file too, and audioSeconds can divide by sampleRate.
    swr_alloc_set_opts2(&swrRaw, &stereo, AV_SAMPLE_FMT_FLTP, ap->sample_rate, &audioDecoder->ch_layout,
                        audioDecoder->sample_fmt, audioDecoder->sample_rate, 0, nullptr);
    SwrPtr swr(swrRaw);
    swr_init(swr.get());

    const double videoTimeBase = video >= 0 ? av_q2d(input->streams[video]->time_base) : 0;
    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == audio) {
            // Taken once, from the first sound packet with a duration, and only as fine as the
            // stream's time base: 46 ticks of 1/1000 s at 44100 Hz give 2029 samples.
            if (out.audioFrameSize == 0 && packet->duration > 0)
                out.audioFrameSize = static_cast<int>(av_rescale_q(packet->duration, input->streams[audio]->time_base,
                                                                   AVRational{1, ap->sample_rate}));
            // Each send is followed by receiveAll, since a decoder whose output is not fetched
            // refuses further packets.
            avcodec_send_packet(audioDecoder.get(), packet.get());
            receiveAll(audioDecoder.get(), frame.get(), swr.get(), 0, out);
        } else if (packet->stream_index == video && videoDecoder) {
            if (packet->flags & AV_PKT_FLAG_KEY) ++out.keyFrames;
            avcodec_send_packet(videoDecoder.get(), packet.get());
            receiveAll(videoDecoder.get(), frame.get(), nullptr, videoTimeBase, out);
        }
        av_packet_unref(packet.get());
    }
    // A null packet makes the decoder give out the frames it held back. The resampler is emptied
    // after that, as those last frames still pass through it.
    avcodec_send_packet(audioDecoder.get(), nullptr);
    receiveAll(audioDecoder.get(), frame.get(), swr.get(), 0, out);
    appendSound(nullptr, swr.get(), out);
    if (videoDecoder) {
        avcodec_send_packet(videoDecoder.get(), nullptr);
        receiveAll(videoDecoder.get(), frame.get(), nullptr, videoTimeBase, out);
    }
    return out;
}

namespace {

// The objects' GUIDs as they stand in the file.
const std::string kFilePropertiesGuid("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);
// The length is given because the bytes contain zeros, at which a string made from the bare
// literal would end.
const std::string kDataGuid("\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const std::string kIndexGuid("\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB", 16);

// Goes from the last byte, the most significant, down to the first: 10 27 in hex gives 0x27, then
// 0x2710, which is 10000. The unsigned cast keeps bytes from 0x80 up from being sign-extended. The
// caller makes sure that at + size lies within bytes.
std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

}  // namespace

AsfLengths readAsfLengths(const std::filesystem::path& file) {
    AsfLengths out;
    const std::string bytes = readFileBytes(file);
    // The header object holds the file properties; the data object follows it.
    const std::uint64_t headerEnd = bytes.size() >= 30 ? littleEndian(bytes, 16, 8) : 0;
    const std::size_t fp = bytes.find(kFilePropertiesGuid);
    // Also refuses a GUID match beyond the header, as the search covers the whole file. The length
    // test stands before compare, which throws when its start lies past the end.
    if (headerEnd == 0 || fp == std::string::npos || fp + 104 > headerEnd || headerEnd + 50 > bytes.size() ||
        bytes.compare(headerEnd, 16, kDataGuid) != 0) {
        out.error = "no ASF header with file properties and a data object";
        return out;
    }
    // Offsets count from the first byte of the object's GUID, and the 104 bytes checked above
    // cover the last field read, the four bytes at 96.
    out.fileSize = littleEndian(bytes, fp + 40, 8);
    out.packets = littleEndian(bytes, fp + 56, 8);
    out.playDuration = littleEndian(bytes, fp + 64, 8);
    out.sendDuration = littleEndian(bytes, fp + 72, 8);
    out.prerollMs = littleEndian(bytes, fp + 80, 8);
    out.packetSize = static_cast<std::uint32_t>(littleEndian(bytes, fp + 96, 4));
    out.dataStart = headerEnd + 50;
    // The data object's size counts from its own GUID: a header of 5000 bytes and a size of 30050
    // put the first packet at 5050 and the end at 35050.
    out.dataObjectEnd = headerEnd + littleEndian(bytes, headerEnd + 16, 8);
    out.dataPackets = littleEndian(bytes, headerEnd + 40, 8);
    // The bounds test has to come before compare here too; a file that ends with its data gives
    // false.
    out.indexAfterData = out.dataObjectEnd + 16 <= bytes.size() && bytes.compare(out.dataObjectEnd, 16, kIndexGuid) == 0;
    return out;
}

double toneFrequency(const std::vector<float>& samples, int sampleRate) {
    // The median period between rising zero crossings (placed between samples
    // by interpolation) over the middle of the signal, away from the edges. The
    // median keeps one gap of a hard-pressed machine from bending the result;
    // the recording's length is checked on its own.
    const std::size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    std::vector<double> periods;
    double previous = -1;
    for (std::size_t i = from + 1; i < to; ++i) {
        const double a = samples[i - 1], b = samples[i];
        if (a < 0 && b >= 0) {
            // The straight line between the two samples gives the fraction: a = -0.25 and b = 0.75
            // cross at i - 1 + 0.25. As a is below 0 and b is not, a - b is never 0.
            const double crossing = static_cast<double>(i - 1) + a / (a - b);
            if (previous >= 0) periods.push_back(crossing - previous);
            previous = crossing;
        }
    }
    // Fewer than two rising crossings, as in silence or an empty vector, leave no period to
    // measure.
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    // A period of 100 samples at 44100 Hz gives 441 Hz. With an even count the upper of the two
    // middle periods is taken.
    return sampleRate / periods[periods.size() / 2];
}

// Reads the middle half like toneFrequency, so silence at the ends does not pull the level down. A
// sine of amplitude 0.5 gives about 0.354; an empty vector gives 0.
double rmsLevel(const std::vector<float>& samples) {
    const std::size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
}

// Scores every offset in the range by normalised correlation, which does not depend on loudness.
// The work is offsets times samples compared: a search of 1000 means up to 2001 * 22050, about 44
// million steps. It needs a sound like noise, since a steady tone matches again one period further
// on.
std::optional<long> offsetOfSound(const std::vector<std::int16_t>& captured, const std::vector<float>& decoded,
                                  long expected, long search) {
    constexpr long kCompared = 22050;
    // The decoded sound against the captured, both normalised: 1 is the same
    // sound; the codec's loss leaves it above this, unrelated noise near 0.
    constexpr double kSameSound = 0.5;
    const long frames = static_cast<long>(captured.size() / 2);
    const long compared = std::min<long>(kCompared, static_cast<long>(decoded.size()));
    double decodedEnergy = 0;
    for (long i = 0; i < compared; ++i) decodedEnergy += double(decoded[static_cast<std::size_t>(i)]) * decoded[static_cast<std::size_t>(i)];
    double best = -1;
    long bestOffset = -1;
    for (long from = std::max(0L, expected - search); from <= expected + search; ++from) {
        double dot = 0, energy = 0;
        // Past the end of the capture the sums are cut short, while decodedEnergy still covers all
        // compared samples, so a partial overlap scores lower: the same sound with half its energy
        // inside gives 0.5 / sqrt(0.5), about 0.71.
        for (long i = 0; i < compared && from + i < frames; ++i) {
            const double o = captured[static_cast<std::size_t>(2 * (from + i))] / 32768.0;
            dot += o * decoded[static_cast<std::size_t>(i)];
            energy += o * o;
        }
        const double score = energy > 0 && decodedEnergy > 0 ? dot / std::sqrt(energy * decodedEnergy) : 0;
        // Strictly greater, so of equal scores the earliest offset stays.
        if (score > best) {
            best = score;
            bestOffset = from;
        }
    }
    // best is still -1 when the range held no offset, so that case ends here too.
    if (best < kSameSound) return std::nullopt;
    return bestOffset;
}

}  // namespace olvo::test
