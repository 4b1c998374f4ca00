// Encoding cost of a recording. Encodes ten minutes of a broadcast-like
// signal (pink noise with tones) with the default background video as fast
// as possible, once with our encoder and once with the ffmpeg program doing
// the same encode (same codecs and bit rates), and prints the CPU seconds of
// each and their ratio (the goal is 1.0 or less). Then records live from the
// sound server's capture device and prints the CPU use as % of one core.
//
//   build/bench/encoder_bench [minutes] [live seconds]
//
// The live part needs a running PulseAudio (PULSE_SERVER set, as the test
// set-up does); without it that part is skipped.
#include "platform/encoder/encoder.h"
#include "bench/bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

std::unique_ptr<Encoder> encoderFor(const std::string& audio, const std::string& video, const std::string& output,
                                    std::int64_t ms) {
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(audio);
    group.setProfile(olvo::bench::kStationProfile);
    group.addSource(SourceKind::Video).setInput(video);
    encoder->file().setLocalFileName(output);
    encoder->file().setRecordLength(ms);
    encoder->setAutoStop(true);
    return encoder;
}

void waitStopped(const Encoder& encoder) {
    while (encoder.runState() != RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    const int liveSeconds = argc > 2 ? std::atoi(argv[2]) : 20;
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

    // Our encoder.
    const double ownBefore = cpuSeconds(RUSAGE_SELF);
    const auto ownStart = Clock::now();
    auto encoder = encoderFor(signal, video.string(), (dir / "own.wmv").string(), 0);
    encoder->start();
    waitStopped(*encoder);
    const double ownCpu = cpuSeconds(RUSAGE_SELF) - ownBefore;
    const double ownWall = std::chrono::duration<double>(Clock::now() - ownStart).count();
    const auto ownMs = encoder->statistics().archiveStatistics().fileDuration();
    encoder.reset();

    // The ffmpeg program, same codecs and bit rates, video looped at one frame a second.
    const double cliBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto cliStart = Clock::now();
    const bool cliOk = run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", signal,
                            "-stream_loop", "-1", "-i", video.string(), "-map", "0:a", "-map", "1:v", "-c:a", "wmav2",
                            "-b:a", "64040", "-c:v", "wmv2", "-b:v", "12000", "-maxrate", "12000", "-bufsize",
                            "12000", "-r", "1", "-g", "1", "-shortest", "-f", "asf", (dir / "cli.wmv").string()});
    const double cliCpu = cpuSeconds(RUSAGE_CHILDREN) - cliBefore;
    const double cliWall = std::chrono::duration<double>(Clock::now() - cliStart).count();

    std::printf("signal: %d min, background %s\n", minutes, video.c_str());
    std::printf("olvo encoder : %7.2f CPU s  %7.2f s wall  (%lld ms recorded, %ju bytes)\n", ownCpu, ownWall,
                static_cast<long long>(ownMs), static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "own.wmv")));
    if (cliOk) {
        std::printf("ffmpeg cli   : %7.2f CPU s  %7.2f s wall  (%ju bytes)\n", cliCpu, cliWall,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "cli.wmv")));
        std::printf("ratio        : %7.2f  (goal: 1.0 or less)\n", ownCpu / cliCpu);
    } else {
        std::printf("ffmpeg cli   : failed\n");
    }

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
