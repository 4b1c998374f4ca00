// The cost of continuous logging. Encodes an hour (or the minutes given) of a
// broadcast-like signal as fast as possible, once into one file and once in
// files of one second (3600 switches, the most the encoder would ever do),
// and prints the CPU seconds of each, their ratio, and how long a switch
// (finishing one file and opening the next) keeps the encoder's thread.
//
//   build/bench/continuous_bench [minutes]
#include "platform/encoder/encoder.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "bench/bench_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace olvo::encoder;
using Clock = std::chrono::steady_clock;
using olvo::bench::cpuSeconds;
using olvo::bench::run;

struct Run {
    double cpu = 0, wall = 0;
    std::int64_t switches = 0, switchMicros = 0, longestMicros = 0;
};

// One recording of the signal, in one file (period 0) or in files of `period`.
Run encode(const std::string& signal, const std::filesystem::path& folder, std::chrono::seconds period, int minutes) {
    std::filesystem::create_directory(folder);
    auto encoder = createEncoder();
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(signal);
    group.setProfile(olvo::bench::kStationProfile);
    group.addSource(SourceKind::Video).setInput((std::filesystem::path(OLVO_BIN_DIR) / "video.wmv").string());
    const WallTime start = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    encoder->file().setLocalFileName((folder / "first.wmv").string());
    encoder->file().setStartTime(start);
    if (period.count() > 0) {
        encoder->file().setRecordLength(1000);
        encoder->file().setFilePeriod(period, [folder, n = 0](WallTime, std::chrono::seconds) mutable {
            return (folder / ("file-" + std::to_string(++n) + ".wmv")).string();
        });
    } else {
        encoder->file().setRecordLength(minutes * 60'000LL);
    }
    encoder->setAutoStop(true);
    Run result;
    const double before = cpuSeconds();
    const auto began = Clock::now();
    encoder->start();
    while (encoder->runState() != RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    result.cpu = cpuSeconds() - before;
    result.wall = std::chrono::duration<double>(Clock::now() - began).count();
    const auto* ffmpeg = dynamic_cast<const FfmpegEncoder*>(encoder.get());
    result.switches = ffmpeg->fileSwitches();
    result.switchMicros = ffmpeg->switchMicros();
    result.longestMicros = ffmpeg->longestSwitchMicros();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 60;
    char pattern[] = "/tmp/olvo-continuous-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string signal = (dir / "signal.wav").string();
    const std::string seconds = std::to_string(minutes * 60);
    if (!run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=" + seconds, "-f", "lavfi", "-i",
              "sine=f=440:sample_rate=44100:duration=" + seconds, "-filter_complex",
              "[0][1]amix=inputs=2,aformat=channel_layouts=stereo", "-c:a", "pcm_s16le", signal})) {
        std::fprintf(stderr, "cannot make the signal\n");
        return 1;
    }
    const Run one = encode(signal, dir / "one", std::chrono::seconds(0), minutes);
    const Run many = encode(signal, dir / "many", std::chrono::seconds(1), minutes);
    std::printf("signal: %d min\n", minutes);
    std::printf("one file            : %7.2f CPU s  %7.2f s wall\n", one.cpu, one.wall);
    std::printf("files of 1 s        : %7.2f CPU s  %7.2f s wall  (%lld switches)\n", many.cpu, many.wall,
                static_cast<long long>(many.switches));
    std::printf("ratio               : %7.2f\n", many.cpu / one.cpu);
    if (many.switches > 0)
        std::printf("switch on the encoder thread: %.2f ms on average, %.2f ms the longest\n",
                    many.switchMicros / 1000.0 / static_cast<double>(many.switches), many.longestMicros / 1000.0);
    std::printf("an hourly file's share of its hour: %.5f %%\n",
                many.switches > 0 ? 100.0 * many.switchMicros / static_cast<double>(many.switches) / 3.6e9 : 0.0);
    std::filesystem::remove_all(dir);
    return 0;
}
