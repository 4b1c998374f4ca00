// What measuring the loudness costs against what encoding costs, measured in
// the same run on the same signal (pink noise with two tones, stereo,
// 44.1 kHz): the encoder with the measurement turned off, the encoder as it
// records (measuring), and the measurement alone over the same sound fed as
// a recording hands it over. Alternating rounds; medians of CPU seconds.
//
// Then, with the test sound server (PULSE_SERVER set), the same for live
// recordings from its capture device: measuring off and on, alternately.
//
//   build/bench/loudness_bench [minutes (10)] [rounds (5)] [live seconds (20)]
#include "bench/bench_support.h"
#include "platform/encoder/encoder.h"
#include "platform/encoder/ffmpeg_encoder.h"
#include "platform/loudness/loudness_meter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace olvo::encoder;
using olvo::bench::cpuSeconds;

// Takes a copy, so sorting leaves the caller's rounds in their order. An even count gives the mean
// of the two middle values: 1, 2, 4, 9 gives 3. The list must not be empty, as the even branch
// reads the element before the middle.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A live recording from the test sink's monitor; its CPU seconds.
double recordLive(const std::string& video, const std::string& output, int seconds, bool measured) {
    auto encoder = createEncoder();
    // The switch belongs to FfmpegEncoder and not to the general interface, hence the cast; with
    // another kind of encoder it would be left out silently.
    if (auto* ffmpeg = dynamic_cast<FfmpegEncoder*>(encoder.get())) ffmpeg->setLoudnessMeasured(measured);
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput("Device://Monitor of Olvo_test");
    group.setProfile(olvo::bench::kStationProfile);
    group.addSource(SourceKind::Video).setInput(video);
    encoder->file().setLocalFileName(output);
    // A capture device has no end of its own, so the length bounds the recording; it is in
    // milliseconds, 20 s being 20000.
    encoder->file().setRecordLength(seconds * 1000LL);
    // Read after the setup, so only starting, recording and stopping are counted.
    const double before = cpuSeconds();
    encoder->start();
    while (encoder->runState() != RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double cpu = cpuSeconds() - before;
    std::filesystem::remove(output);
    return cpu;
}

// One pass over the whole signal; false when the encoder reports a failure. It takes no time
// itself: main reads the CPU seconds around the call, so setting up the encoder and removing the
// file count too.
bool encode(const std::string& signal, const std::string& video, const std::string& output, bool measured) {
    auto encoder = createEncoder();
    if (auto* ffmpeg = dynamic_cast<FfmpegEncoder*>(encoder.get())) ffmpeg->setLoudnessMeasured(measured);
    SourceGroup& group = encoder->sourceGroups().add("SG1");
    group.addSource(SourceKind::Audio).setInput(signal);
    group.setProfile(olvo::bench::kStationProfile);
    group.addSource(SourceKind::Video).setInput(video);
    encoder->file().setLocalFileName(output);
    // No record length is set here, so the end of the signal has to end the run that the loop
    // below waits for.
    encoder->setAutoStop(true);
    encoder->start();
    while (encoder->runState() != RunState::Stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::filesystem::remove(output);
    return !encoder->failure();
}

// The WAV's sound (the 44-byte header ffmpeg writes for pcm_s16le is skipped
// by finding its data chunk).
std::vector<std::int16_t> readWav(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t data = text.find("data");
    if (data == std::string::npos) return {};
    // The chunk's name and its size field take 4 bytes each, so with "data" at byte 36 the samples
    // start at 44. Their number comes from the file's length, not from the size field.
    std::vector<std::int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
}

// The samples are interleaved stereo, so positions and lengths count frames, half the number of
// values, and the pointer moves by two values a frame.
void measure(const std::vector<std::int16_t>& samples) {
    olvo::loudness::LoudnessMeter meter;
    meter.setWatch({.minLufs = -30, .maxLufs = -16, .truePeakMax = -1});
    const auto start = std::chrono::system_clock::now();
    constexpr std::size_t kPiece = 2048;  // about what a recording hands over at a time
    // Ten minutes are 26460000 frames: 12919 full pieces and a last one of 1888. Each piece is
    // stamped from its position, the second at 46439 microseconds, so the meter sees the sound's
    // own pace however fast the loop runs.
    for (std::size_t at = 0; at < samples.size() / 2; at += kPiece)
        meter.add(samples.data() + at * 2, std::min(kPiece, samples.size() / 2 - at),
                  start + std::chrono::microseconds(static_cast<long long>(at) * 1'000'000 / 44100));
    meter.closePart();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number; the lower bound of 1 keeps the divisions by the
    // minutes valid and, for the rounds, gives every median at least one value.
    const int minutes = std::max(1, argc > 1 ? std::atoi(argv[1]) : 10);
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
    const std::filesystem::path video = std::filesystem::path(OLVO_BIN_DIR) / "video.wmv";
    char pattern[] = "/tmp/olvo-loudness-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    const std::string signal = (dir / "signal.wav").string();
    const std::string seconds = std::to_string(minutes * 60);
    // readWav and measure count on this format: 16-bit samples, two channels, 44100 frames a
    // second. Change them together.
    if (!olvo::bench::run({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration=" + seconds, "-f", "lavfi", "-i",
                           "sine=f=440:sample_rate=44100:duration=" + seconds, "-f", "lavfi", "-i",
                           "sine=f=1250:sample_rate=44100:duration=" + seconds, "-filter_complex",
                           "[0][1][2]amix=inputs=3,aformat=channel_layouts=stereo", "-c:a", "pcm_s16le", signal})) {
        std::fprintf(stderr, "cannot make the signal\n");
        return 1;
    }
    // Read once, before the rounds, so that loading the file is not charged to the meter.
    const std::vector<std::int16_t> samples = readWav(signal);
    struct Contender {
        const char* name;
        std::function<bool()> run;
        std::vector<double> cpu;
    };
    const std::string output = (dir / "out.wmv").string();
    // The results below pick these by index, so the order matters: off, measuring, alone.
    std::vector<Contender> contenders = {
        {"encoder, loudness off", [&] { return encode(signal, video.string(), output, false); }, {}},
        {"encoder, measuring   ", [&] { return encode(signal, video.string(), output, true); }, {}},
        {"loudness alone       ", [&] { measure(samples); return true; }, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            // The starting place moves on by one each round: 0 1 2, then 1 2 0, then 2 0 1.
            Contender& c = contenders[(i + round) % contenders.size()];
            const double before = cpuSeconds();
            if (!c.run()) {
                std::fprintf(stderr, "%s failed\n", c.name);
                return 1;
            }
            c.cpu.push_back(cpuSeconds() - before);
        }
    }
    std::printf("signal: %d min, %d rounds in alternating order (CPU seconds, medians)\n", minutes, rounds);
    for (const Contender& c : contenders)
        std::printf("%s: %7.3f CPU s = %.3f ms a second of sound\n", c.name, median(c.cpu),
                    1000 * median(c.cpu) / (minutes * 60.0));
    const double encoding = median(contenders[0].cpu), measuring = median(contenders[1].cpu),
                 alone = median(contenders[2].cpu);
    // The base is the encoder with the measurement off, so the share is not diluted by the
    // measuring itself.
    std::printf("loudness alone against the encoder: %.3f (%.1f %%)\n", alone / encoding, 100 * alone / encoding);
    std::printf("encoder measuring against loudness off: %.3f\n", measuring / encoding);

    const int liveSeconds = argc > 3 ? std::atoi(argv[3]) : 20;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server && liveSeconds > 0) {
        std::vector<double> off, on;
        for (int round = 0; round < rounds; ++round)
            for (int i = 0; i < 2; ++i) {
                // Even rounds record off then on, odd rounds on then off; each round adds one
                // value to both lists.
                const bool measured = (i + round) % 2 == 1;
                (measured ? on : off).push_back(recordLive(video.string(), output, liveSeconds, measured));
            }
        std::printf("live, %d s a recording: loudness off %.3f CPU s (%.2f %% of a core), measuring %.3f CPU s (%.2f %%)\n",
                    liveSeconds, median(off), 100 * median(off) / liveSeconds, median(on), 100 * median(on) / liveSeconds);
        // The meter's cost is scaled to the live length first: 0.6 CPU s for 10 minutes is 0.02
        // for 20 s, which against a live 0.4 is 0.050, or 5.0 %.
        std::printf("loudness alone against the live recording: %.3f (%.1f %%)\n",
                    alone / (minutes * 60.0) * liveSeconds / median(off), 100 * alone / (minutes * 60.0) * liveSeconds / median(off));
    } else {
        std::printf("live: skipped (no PULSE_SERVER)\n");
    }
    std::filesystem::remove_all(dir);
    return 0;
}
