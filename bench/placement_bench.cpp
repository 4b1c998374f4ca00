// Where olvod places what it records, against a clock outside it: a click
// played into the test sound server every two real seconds at + 0.5 s
// (placed by the server's own latency report), olvod recording the sink's
// monitor in continuous files, and every click found where the archive puts
// it: in one clip over the whole run, as /clip makes it (each file from its
// first sound, its frames fitted to the clock), and, for comparison, in each
// file decoded alone from its header's time at the nominal rate. Prints, per
// file, the largest and mean distance of the clicks from where they were
// played, and the same over the run.
//
//   source scripts/lib/services.sh && start_test_services
//   build/bench/placement_bench [--minutes 60] [--period 60] [--every-click]

#include "platform/encoder/recorded_sound.h"
#include "service/archive_index.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/platform/timed_player.h"
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDateTime>

#include <algorithm>
#include <optional>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Measures timing by running olvod as a child process on a temporary station folder while the main
// loop schedules clicks and stores their reported play times in one list of epoch seconds. Only
// after olvod has been stopped and waited for is the archive indexed and its sound decoded. Both
// passes share the same steps: onsets from the decoded samples become epoch seconds, each is
// matched to the nearest stored play time, and the difference goes into running totals. The passes
// differ only in how a sample position becomes a time: through one planned clip, or per file from
// its own start.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using WallTime = std::chrono::system_clock::time_point;

// Epoch seconds as a double still resolve well under a microsecond at present-day dates, far finer
// than the hundredths of a millisecond printed.
double secondsOf(WallTime t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

void writeLines(const std::filesystem::path& file, const std::vector<std::string>& lines, const char* end) {
    std::ofstream out(file, std::ios::binary);
    for (const auto& line : lines) out << line << end;
}

// The argument pointers refer to the local strings, which stay alive until posix_spawn returns.
// Only descriptor 2 is redirected, into olvod.out in the station folder; standard output stays
// shared with the benchmark. The caller has to stop and reap the returned process.
pid_t startOlvod(const std::filesystem::path& folder) {
    const std::string program = OLVO_BIN_DIR "/olvod";
    const std::string station = folder.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--http"), const_cast<char*>("off"),
                    const_cast<char*>(station.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "olvod.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Where each click begins in a decoded file, in seconds from its first sample.
std::vector<double> clicksIn(const olvo::test::DecodedRecording& decoded) {
    std::vector<double> onsets;
    // A quarter of a second, 11025 samples at 44.1 kHz. The gap is counted from the last loud
    // sample, not from the onset, so a click that rings on still counts once.
    const std::size_t quiet = static_cast<std::size_t>(decoded.sampleRate) / 4;
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 0; i < decoded.left.size(); ++i) {
        if (std::abs(decoded.left[i]) <= olvo::test::TimedClickPlayer::kThreshold) continue;
        // Without the flag, a first click within the opening quarter second would be dropped,
        // because last starts at 0.
        if (!any || i - last > quiet) onsets.push_back(static_cast<double>(i) / decoded.sampleRate);
        last = i;
        any = true;
    }
    return onsets;
}

}  // namespace

int main(int argc, char** argv) {
    int minutes = 60, period = 60;
    bool everyClick = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--every-click") == 0) everyClick = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--period") == 0) period = std::atoi(argv[i + 1]);
    }
    olvo::test::TempDir dir;
    const auto folder = dir / "meres";
    std::filesystem::create_directories(folder);
    // The values in these two files carry no keys, so their order matters; the extra file below
    // uses named keys and plain line ends.
    writeLines(folder / "olvo.ini",
               {"Mérés", "meres", OLVO_BIN_DIR "/video.wmv", "/bin/sh", "1", (folder / "Media").string()}, "\r\n");
    writeLines(folder / "meres.ini", {"Monitor of Olvo_test", "", "00:00:00", "00:00:00", "00:00:00"}, "\r\n");
    writeLines(folder / "olvo-extra.ini", {"continuous = on", "continuous_period = " + std::to_string(period)}, "\n");

    olvo::test::TimedClickPlayer player;
    // Checked before olvod is started, so this early return leaves no child process behind.
    if (!player.error().empty()) {
        std::fprintf(stderr, "no test sound server: %s (start_test_services first)\n", player.error().c_str());
        return 1;
    }
    const pid_t olvod = startOlvod(folder);
    std::printf("placement of clicks at every second + 0.5 s: %d min at %d s files\n", minutes, period);
    std::fflush(stdout);
    std::vector<double> played;
    const WallTime end = std::chrono::system_clock::now() + std::chrono::minutes(minutes);
    while (std::chrono::system_clock::now() < end) {
        // Gives the player at least 1.2 s of notice and lands on a half second. From 10.0 the
        // target is 11.5; the loop wakes at 11.6, where 12.3 rounds up to 13 and the next target
        // is 13.5, hence one click every two seconds.
        const WallTime next = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() + 700ms) + 500ms;
        player.clickAt(next);
        std::this_thread::sleep_until(next + 100ms);
        // A click without a reported play time is left out, so its recording later finds no
        // partner and is not counted.
        if (const auto at = player.clickPlayedAt()) played.push_back(secondsOf(*at));
    }
    ::kill(olvod, SIGTERM);
    int status = 0;
    ::waitpid(olvod, &status, 0);

    // The run as one clip, read as the archive reads it.
    olvo::service::ArchiveIndex index(folder / "Media", QStringLiteral("meres"));
    const auto recordings = index.recordings();
    if (recordings.empty()) {
        std::fprintf(stderr, "nothing was recorded\n");
        return 1;
    }
    // A second is trimmed from both ends, which keeps the clip inside the recorded span.
    const QDateTime from = recordings.front().start.addSecs(1);
    const QDateTime to = recordings.back().end().addSecs(-1);
    const olvo::service::ClipPlan plan = olvo::service::planClip(recordings, from, to);
    olvo::test::DecodedRecording clip;
    // The callback delivers samples only, and clicksIn divides by this rate to get seconds.
    clip.sampleRate = 44100;
    olvo::service::readClipSound(plan, [&](const std::int16_t* samples, std::int64_t frames) {
        // Takes the left channel of interleaved stereo and scales it to the range -1 to 1, as
        // clicksIn compares it with a fractional threshold.
        for (std::int64_t i = 0; i < frames; ++i) clip.left.push_back(samples[2 * i] / 32768.0f);
    });
    const double clipStart = static_cast<double>(from.toMSecsSinceEpoch()) / 1000;

    // Signed error in milliseconds, positive when heard late: played at 11.5 and heard at 11.512
    // gives +12. Clicks lie two seconds apart, so the 0.4 s limit rejects stray noise without ever
    // confusing neighbours. An empty list also yields no value.
    auto errorOf = [&](double heard) -> std::optional<double> {
        const auto nearest = std::min_element(played.begin(), played.end(),
                                              [heard](double a, double b) { return std::abs(a - heard) < std::abs(b - heard); });
        if (nearest == played.end() || std::abs(*nearest - heard) > 0.4) return std::nullopt;
        return (heard - *nearest) * 1000;
    };
    // Errors of +2 and -2 ms give a mean of 2 but an average lateness of 0, which separates jitter
    // from a constant offset.
    struct Tally {
        double worst = 0, sum = 0, signedSum = 0;
        long count = 0;
        void add(double error) {
            worst = std::max(worst, std::abs(error));
            sum += std::abs(error);
            signedSum += error;
            ++count;
        }
    };
    auto print = [](const std::string& what, const Tally& t) {
        if (t.count == 0) return;
        std::printf("%-46s %3ld clicks  max %6.2f ms  mean %6.2f ms  (late by %+.2f ms on average)\n", what.c_str(), t.count,
                    t.worst, t.sum / static_cast<double>(t.count), t.signedSum / static_cast<double>(t.count));
    };

    std::printf("in the archive's clip (%s to %s):\n", qPrintable(from.toString(Qt::ISODate)), qPrintable(to.toString(Qt::ISODate)));
    std::vector<Tally> byFile(recordings.size());
    Tally clipAll;
    for (const double onset : clicksIn(clip)) {
        const double heard = clipStart + onset;
        const auto error = errorOf(heard);
        if (!error) continue;
        if (everyClick) std::printf("  click at %.3f s of the clip: %+.2f ms\n", onset, *error);
        clipAll.add(*error);
        // A click belongs to the file whose start is the latest one not after it; the last file
        // has no upper bound. This relies on the recordings being in order of start.
        for (std::size_t k = 0; k < recordings.size(); ++k)
            if (heard >= static_cast<double>(recordings[k].startMicros) / 1e6 &&
                (k + 1 == recordings.size() || heard < static_cast<double>(recordings[k + 1].startMicros) / 1e6))
                byFile[k].add(*error);
    }
    for (std::size_t k = 0; k < recordings.size(); ++k) print(recordings[k].file.filename().string(), byFile[k]);
    print("all files", clipAll);

    std::printf("each file alone, from its header at the nominal rate:\n");
    Tally alone;
    for (const auto& recording : recordings) {
        // Nothing corrects the rate here, so clock drift grows along the file: 50 ppm over 60 s
        // would add 3 ms by its end.
        const double first = static_cast<double>(recording.startMicros) / 1e6;
        Tally file;
        for (const double onset : clicksIn(olvo::test::decodeRecording(recording.file)))
            if (const auto error = errorOf(first + onset)) {
                file.add(*error);
                alone.add(*error);
            }
        print(recording.file.filename().string(), file);
    }
    print("all files", alone);
    return 0;
}
