// The bytes a recording's background video costs an hour. Encodes a few
// minutes of sound with two backgrounds, a still title (the default
// video.wmv) and a slowly changing picture (a new one every ten seconds), by
// our encoder and, as the anchor, by the ffmpeg program at the profile's
// constant 12 000 bit/s (WMV2, one picture a second, each a key frame: the
// profile's coding with the rate spent whole). Prints for each the video's
// bytes an hour, their ratio to the anchor (goal: 0.85 or less; the rate
// spent whole, as before, gave 0.96 to 0.99), how close the
// pictures stay to the background (PSNR), and that every second of our file
// is a key frame a seek lands on and shows a picture from.
//
//   build/bench/background_video_bench [minutes (default 5)]
#include "platform/encoder/encoder.h"
#include "bench/bench_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using namespace olvo::encoder;
using olvo::bench::run;

struct VideoFacts {
    std::int64_t bytes = 0, frames = 0, keyFrames = 0;
    double seconds = 0;
    bool read = false;
};

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

Input open(const std::string& file) {
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0) return nullptr;
    Input input(context);
    if (avformat_find_stream_info(context, nullptr) < 0) return nullptr;
    return input;
}

VideoFacts videoOf(const std::string& file) {
    VideoFacts facts;
    Input input = open(file);
    if (!input) return facts;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return facts;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input.get(), packet) >= 0) {
        if (packet->stream_index == video) {
            facts.bytes += packet->size;
            ++facts.frames;
            if (packet->flags & AV_PKT_FLAG_KEY) ++facts.keyFrames;
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    facts.seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
    facts.read = true;
    return facts;
}

// How far before the moment asked a seek may land: the container's index
// points at the packet that holds the key frame of the second before.
constexpr double kSeekReach = 2.0;

// Seeks to `count` random moments: each lands on a key frame at most
// kSeekReach before the moment, whose picture decodes. `farthest` is the
// longest way back one took.
int seeksShowingAPicture(const std::string& file, double seconds, int count, double& farthest) {
    Input input = open(file);
    if (!input) return 0;
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) return 0;
    AVStream* stream = input->streams[video];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    if (avcodec_open2(decoder, codec, nullptr) < 0) return 0;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> moment(1.0, seconds - 2.0);
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        const double at = moment(random);
        const auto target = static_cast<std::int64_t>(at / av_q2d(stream->time_base));
        if (av_seek_frame(input.get(), video, target, AVSEEK_FLAG_BACKWARD) < 0) continue;
        avcodec_flush_buffers(decoder);
        bool pictured = false;
        while (!pictured && av_read_frame(input.get(), packet) >= 0) {
            if (packet->stream_index == video) {
                const double time = static_cast<double>(packet->pts) * av_q2d(stream->time_base);
                const bool near = (packet->flags & AV_PKT_FLAG_KEY) && time <= at + 1e-3 && at - time <= kSeekReach + 1e-3;
                if (!near) {
                    av_packet_unref(packet);
                    break;
                }
                farthest = std::max(farthest, at - time);
                if (avcodec_send_packet(decoder, packet) >= 0 && avcodec_receive_frame(decoder, frame) >= 0) pictured = true;
            }
            av_packet_unref(packet);
        }
        if (pictured) ++shown;
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return shown;
}

// The mean PSNR of the file's pictures against the background looped.
double psnrAgainst(const std::string& file, const std::string& background, const std::string& dir) {
    const std::string log = dir + "/psnr.txt";
    run({"/bin/sh", "-c",
         "/usr/bin/ffmpeg -nostdin -hide_banner -i '" + file + "' -stream_loop -1 -i '" + background +
             "' -filter_complex '[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]psnr=shortest=1' -an -f null - 2>&1 "
             "| grep -o 'average:[0-9.inf]*' | tail -1 | cut -d: -f2 > '" + log + "'"});
    FILE* in = std::fopen(log.c_str(), "r");
    double value = 0;
    if (in) {
        if (std::fscanf(in, "%lf", &value) != 1) value = 0;
        std::fclose(in);
    }
    return value;
}

bool encodeOwn(const std::string& sound, const std::string& background, const std::string& output) {
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(sound);
    group.setProfile(olvo::bench::kStationProfile);
    group.addSource(SourceKind::Video).setInput(background);
    encoder->file().setLocalFileName(output);
    encoder->setAutoStop(true);
    try {
        encoder->start();
    } catch (const EncoderError& e) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), e.description().c_str());
        return false;
    }
    while (encoder->runState() != RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !encoder->failure();
}

// The profile's coding with its rate spent whole: constant 12 000 bit/s, a
// key frame every picture, one a second.
bool encodeAnchor(const std::string& sound, const std::string& background, const std::string& output) {
    return run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-y", "-i", sound, "-stream_loop",
                "-1", "-i", background, "-map", "0:a", "-map", "1:v", "-c:a", "wmav2", "-b:a", "64040", "-c:v", "wmv2",
                "-b:v", "12000", "-maxrate", "12000", "-bufsize", "12000", "-r", "1", "-g", "1", "-shortest", "-f", "asf",
                output});
}

constexpr double kGoal = 0.85;

double megabytesAnHour(const VideoFacts& facts) { return facts.seconds > 0 ? facts.bytes / facts.seconds * 3600 / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/olvo-background-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string sound = (dir / "sound.wav").string();
    const std::string seconds = std::to_string(minutes * 60);
    const std::string still = std::filesystem::path(OLVO_BIN_DIR) / "video.wmv";
    const std::string changing = (dir / "changing.wmv").string();
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // A minute of a picture that changes every ten seconds (a number on the
    // title's colour), coded finely, as a station's slide show would be.
    const std::string slides = "color=c=0x1e3a5f:s=320x240:r=1:d=60" +
                               (std::filesystem::exists(font)
                                    ? ",drawtext=fontfile=" + font +
                                          ":text='Olvo %{eif\\:trunc(t/10)\\:d}':fontcolor=white:fontsize=48:x=(w-tw)/2:y=(h-th)/2"
                                    : std::string(",drawbox=x='trunc(t/10)*40':y=100:w=40:h=40:color=white:t=fill"));
    if (!run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "sine=f=440:sample_rate=44100:duration=" + seconds, "-ac", "2", "-c:a", "pcm_s16le", sound}) ||
        !run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", slides, "-c:v",
              "wmv2", "-q:v", "3", "-g", "1", "-an", changing})) {
        std::fprintf(stderr, "cannot make the sound or the changing picture\n");
        return 1;
    }
    std::printf("%d min of sound; video bytes of the background, as MB an hour\n", minutes);
    bool met = true;
    const std::array<std::pair<const char*, std::string>, 2> backgrounds{{{"still title", still}, {"changing every 10 s", changing}}};
    for (const auto& [name, background] : backgrounds) {
        const std::string own = (dir / (std::string(name).substr(0, 5) + "-own.wmv")).string();
        const std::string anchor = (dir / (std::string(name).substr(0, 5) + "-anchor.wmv")).string();
        if (!encodeOwn(sound, background, own) || !encodeAnchor(sound, background, anchor)) {
            std::printf("%-20s: failed\n", name);
            met = false;
            continue;
        }
        const VideoFacts ours = videoOf(own), theirs = videoOf(anchor);
        const int asked = 50;
        double back = 0, anchorBack = 0;
        const int shown = seeksShowingAPicture(own, ours.seconds, asked, back);
        const int anchorShown = seeksShowingAPicture(anchor, theirs.seconds, asked, anchorBack);
        const double ratio = megabytesAnHour(theirs) > 0 ? megabytesAnHour(ours) / megabytesAnHour(theirs) : 0;
        met = met && ratio <= kGoal && shown == asked && ours.keyFrames == ours.frames;
        std::printf("%-20s: olvo %.2f MB/h (%lld pictures, %lld key frames, %.0f bytes each), the profile's CBR by ffmpeg "
                    "%.2f MB/h -> ratio %.2f\n"
                    "%-20s  PSNR against the background: olvo %.1f dB, ffmpeg %.1f dB\n"
                    "%-20s  seeks showing a picture from a key frame at most %.0f s before: olvo %d of %d (farthest %.2f s "
                    "back), ffmpeg %d of %d (%.2f s)\n",
                    name, megabytesAnHour(ours), static_cast<long long>(ours.frames), static_cast<long long>(ours.keyFrames),
                    ours.frames ? static_cast<double>(ours.bytes) / ours.frames : 0.0, megabytesAnHour(theirs), ratio, "",
                    psnrAgainst(own, background, dir.string()), psnrAgainst(anchor, background, dir.string()), "", kSeekReach,
                    shown, asked, back, anchorShown, asked, anchorBack);
    }
    std::printf("goal (%.2f of the profile's CBR or less, every second a key frame a seek shows): %s\n", kGoal,
                met ? "met" : "NOT MET");
    std::filesystem::remove_all(dir);
    return met ? 0 : 1;
}
