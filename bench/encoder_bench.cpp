// Encoding cost of a recording. Encodes ten minutes (or the minutes given) of
// a broadcast-like signal (pink noise with tones) as fast as possible, three
// ways measured side by side: our encoder with the default background video,
// the ffmpeg program doing the same encode (same codecs and bit rates, the
// video looped at one frame a second), and our encoder with the sound alone.
// The three run in alternating order over several rounds and the medians of
// their CPU seconds are compared: against the ffmpeg program the goal is 0.45
// or less (the background's pictures are coded once, not every second),
// against the sound alone 1.3 or less (the video costs little on top of the
// sound). Then records live from the sound server's capture device and
// prints the CPU use as % of one core.
//
//   build/bench/encoder_bench [minutes] [live seconds] [rounds (5)]
//   build/bench/encoder_bench --own-cost SOUND.wav   (CPU s a minute of that sound, our encoder alone)
//
// The live part needs a running PulseAudio (PULSE_SERVER set, as the test
// set-up does); without it that part is skipped.
#include "platform/encoder/encoder.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "bench/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace olvo::encoder;
using Clock = std::chrono::steady_clock;
using olvo::bench::cpuSeconds;
using olvo::bench::run;

// Sound alone when `video` is empty.
std::unique_ptr<Encoder> encoderFor(const std::string& audio, const std::string& video, const std::string& output,
                                    std::int64_t ms) {
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(audio);
    if (video.empty()) {
        group.setProfile(olvo::bench::stationSoundProfile());
    } else {
        group.setProfile(olvo::bench::kStationProfile);
        group.addSource(SourceKind::Video).setInput(video);
    }
    encoder->file().setLocalFileName(output);
    encoder->file().setRecordLength(ms);
    encoder->setAutoStop(true);
    return encoder;
}

void waitStopped(const Encoder& encoder) {
    while (encoder.runState() != RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// One way of encoding the signal: its CPU seconds and wall seconds in each round.
struct Contender {
    Contender(const char* n, std::function<bool()> e, int who = RUSAGE_SELF) : name(n), encode(std::move(e)), rusageWho(who) {}
    const char* name;
    std::function<bool()> encode;  // false when it failed
    int rusageWho;
    std::vector<double> cpu, wall;
    bool failed = false;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void measure(Contender& contender) {
    const double before = cpuSeconds(contender.rusageWho);
    const auto start = Clock::now();
    if (!contender.encode()) contender.failed = true;
    contender.cpu.push_back(cpuSeconds(contender.rusageWho) - before);
    contender.wall.push_back(std::chrono::duration<double>(Clock::now() - start).count());
}

struct OwnRun {
    std::int64_t ms = 0, picturesWritten = 0, picturesEncoded = 0, picturesDecoded = 0;
};

// Our encoder to the end of the signal.
bool encodeOwn(const std::string& signal, const std::string& video, const std::string& output, OwnRun& result) {
    std::error_code ignored;
    std::filesystem::remove(output, ignored);
    auto encoder = encoderFor(signal, video, output, 0);
    try {
        encoder->start();
    } catch (const EncoderError& e) {
        std::fprintf(stderr, "%s: %s\n", output.c_str(), e.description().c_str());
        return false;
    }
    waitStopped(*encoder);
    const auto* ffmpeg = dynamic_cast<const FfmpegEncoder*>(encoder.get());
    result.ms = encoder->statistics().archiveStatistics().fileDuration();
    result.picturesWritten = ffmpeg ? ffmpeg->picturesWritten() : 0;
    result.picturesEncoded = ffmpeg ? ffmpeg->picturesEncoded() : 0;
    result.picturesDecoded = ffmpeg ? ffmpeg->picturesDecoded() : 0;
    return !encoder->failure();
}

std::uintmax_t sizeOf(const std::filesystem::path& file) {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(file, ignored);
    return size == static_cast<std::uintmax_t>(-1) ? 0 : size;
}

void print(const Contender& c, const std::string& details) {
    if (c.failed) {
        std::printf("%-22s: failed\n", c.name);
        return;
    }
    std::printf("%-22s: %7.2f CPU s  %7.2f s wall  (median of %zu; CPU s from %.2f to %.2f)%s\n", c.name, median(c.cpu),
                median(c.wall), c.cpu.size(), *std::min_element(c.cpu.begin(), c.cpu.end()),
                *std::max_element(c.cpu.begin(), c.cpu.end()), details.c_str());
}

void printRatio(const char* what, const Contender& own, const Contender& other, double goal) {
    if (own.failed || other.failed || median(other.cpu) <= 0) {
        std::printf("%-22s: -\n", what);
        return;
    }
    const double ratio = median(own.cpu) / median(other.cpu);
    std::printf("%-22s: %7.2f  (goal: %.2f or less) %s\n", what, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

}  // namespace

// `--own-cost SOUND.wav`: only our encoder with the background video, once,
// over that sound, and its CPU seconds for each minute of sound on one line
// (what olvod_bench.sh compares a station's cost with, in the same run).
int ownCostOnly(const std::string& signal) {
    char pattern[] = "/tmp/olvo-encoder-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    OwnRun result;
    const double before = cpuSeconds(RUSAGE_SELF);
    const bool done = encodeOwn(signal, (std::filesystem::path(OLVO_BIN_DIR) / "video.wmv").string(),
                                (dir / "own.wmv").string(), result);
    const double cpu = cpuSeconds(RUSAGE_SELF) - before;
    std::filesystem::remove_all(dir);
    if (!done || result.ms <= 0) return 1;
    std::printf("%.4f\n", cpu / (static_cast<double>(result.ms) / 60000.0));
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == "--own-cost") return ownCostOnly(argv[2]);
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int liveSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    const std::filesystem::path video = std::filesystem::path(OLVO_BIN_DIR) / "video.wmv";
    char pattern[] = "/tmp/olvo-encoder-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string signal = (dir / "signal.wav").string();
    const std::string seconds = std::to_string(minutes * 60);

    // The signal: pink noise with two tones, stereo, 44.1 kHz.
    if (!run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=" + seconds, "-f", "lavfi", "-i",
              "sine=f=440:sample_rate=44100:duration=" + seconds, "-f", "lavfi", "-i",
              "sine=f=1250:sample_rate=44100:duration=" + seconds, "-filter_complex",
              "[0][1][2]amix=inputs=3,aformat=channel_layouts=stereo", "-c:a", "pcm_s16le", signal})) {
        std::fprintf(stderr, "cannot make the signal\n");
        return 1;
    }

    OwnRun withVideo, soundAlone;
    const std::string ownFile = (dir / "own.wmv").string(), soundFile = (dir / "sound.wmv").string();
    const std::string cliFile = (dir / "cli.wmv").string();
    Contender own{"olvo encoder", [&] { return encodeOwn(signal, video.string(), ownFile, withVideo); }};
    Contender cli{"ffmpeg cli", [&] {
                      return run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                  signal, "-stream_loop", "-1", "-i", video.string(), "-map", "0:a", "-map", "1:v",
                                  "-c:a", "wmav2", "-b:a", "64040", "-c:v", "wmv2", "-b:v", "12000", "-maxrate",
                                  "12000", "-bufsize", "12000", "-r", "1", "-g", "1", "-shortest", "-f", "asf",
                                  cliFile});
                  },
                  RUSAGE_CHILDREN};
    Contender sound{"olvo, sound alone", [&] { return encodeOwn(signal, "", soundFile, soundAlone); }};

    // Alternating order, so that a busy moment of the machine (or its caches
    // warming up) does not always fall on the same contender.
    Contender* order[] = {&own, &cli, &sound};
    for (int round = 0; round < rounds; ++round) {
        if (round % 2) {
            for (int i = 2; i >= 0; --i) measure(*order[i]);
        } else {
            for (int i = 0; i < 3; ++i) measure(*order[i]);
        }
    }

    std::printf("signal: %d min, background %s, %d rounds in alternating order\n", minutes, video.c_str(), rounds);
    char details[200];
    std::snprintf(details, sizeof details,
                  "\n%24s%lld ms recorded, %ju bytes; background: %lld pictures written, %lld encoded, %lld decoded", "",
                  static_cast<long long>(withVideo.ms), sizeOf(ownFile), static_cast<long long>(withVideo.picturesWritten),
                  static_cast<long long>(withVideo.picturesEncoded), static_cast<long long>(withVideo.picturesDecoded));
    print(own, details);
    std::snprintf(details, sizeof details, "\n%24s%ju bytes", "", sizeOf(cliFile));
    print(cli, details);
    std::snprintf(details, sizeof details, "\n%24s%lld ms recorded, %ju bytes", "", static_cast<long long>(soundAlone.ms),
                  sizeOf(soundFile));
    print(sound, details);
    printRatio("against the ffmpeg cli", own, cli, 0.45);
    printRatio("against sound alone", own, sound, 1.3);

    // A live recording from the sound server's capture device.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server && liveSeconds > 0) {
        // The test sink's monitor as a card of the sound server.
        auto live = encoderFor("Device://Monitor of Olvo_test", video.string(), (dir / "live.wmv").string(),
                               liveSeconds * 1000LL);
        const double before = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        live->start();
        const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        waitStopped(*live);
        const double cpu = cpuSeconds(RUSAGE_SELF) - before;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("live         : %7.2f CPU s over %.1f s = %.2f %% of one core (Start returned after %.0f ms)\n",
                    cpu, wall, 100 * cpu / wall, startMs);
    } else {
        std::printf("live         : skipped (no PULSE_SERVER)\n");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
