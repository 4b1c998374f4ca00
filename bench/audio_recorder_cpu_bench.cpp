// CPU use of the running recorder with the level meter on and nothing
// recording, as a percentage of one core.
//   1. For each capture path: the sound server's own record stream (the first
//      source of the server) and ALSA's "pulse" PCM (OLVO_AUDIO_ALSA_ONLY=1),
//      with a silent input. Goal: under 3 %, the server's path at or below ALSA's.
//   2. For the window's states on the server's path: shown with a silent input,
//      shown with a tone (the scope moves), and hidden in the tray with the
//      tone. Goals: shown and idle at most 1 %, in the tray at most 0.3 %.
// The cases take turns for a number of rounds (a minute each by default) and
// the median of each is compared: on a virtual machine one round can be a
// point off the next.
// Starts a copy of the real program in a fresh program folder on the test
// sound device and X display of scripts/lib/services.sh (with its tray), lets
// it settle, and reads its /proc/<pid>/stat.
//
//   source scripts/lib/services.sh && start_test_services
//   build/bench/audio_recorder_cpu_bench [seconds per round] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// User plus system time of a process, in clock ticks.
long long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields after the name start with the state (field 3); utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) utime = std::stoll(field);
        if (n == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

void writeSettings(const fs::path& folder) {
    std::ofstream(folder / "video.wmv") << "";
    std::ofstream ini(folder / "olvo.ini", std::ios::binary);
    for (const std::string& line : {std::string("Bench"), std::string("bench"), (folder / "video.wmv").string(),
                                    std::string("/bin/sh"), std::string("0"), (folder / "Media").string()})
        ini << line << "\r\n";
}

// The environment of this process, with the ALSA-only switch set or removed.
std::vector<std::string> environmentFor(bool alsaOnly) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("OLVO_AUDIO_ALSA_ONLY=", 0) != 0) env.emplace_back(*e);
    if (alsaOnly) env.emplace_back("OLVO_AUDIO_ALSA_ONLY=1");
    return env;
}

struct Case {
    bool alsaOnly = false;
    bool tone = false;  // a tone plays into the test sink while measured
    bool inTray = false;
};

// Runs a shell command line; its exit status.
int shell(const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A tone into the test sink for `seconds`, in the background.
void playTone(int seconds) {
    shell("(sox -q -n -t raw -r 44100 -c 2 -b 16 -e signed - synth " + std::to_string(seconds) +
          " sine 440 vol 0.5 | pacat --raw --format=s16le --rate=44100 --channels=2) >/dev/null 2>&1 &");
}

// Minimises the recorder's window: with a tray, it goes there.
bool sendToTray(pid_t pid) {
    return shell("xdotool windowminimize $(timeout 10 xdotool search --sync --onlyvisible --pid " +
                 std::to_string(pid) + " | head -n 1) >/dev/null 2>&1") == 0;
}

// Percent of one core, or a negative number when the recorder did not run.
double measure(const Case& c, int seconds) {
    const fs::path folder = fs::temp_directory_path() / ("olvo-cpu-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(OLVO_BIN_DIR) / "olvo", folder / "olvo", fs::copy_options::overwrite_existing);
    writeSettings(folder);

    const std::string exe = (folder / "olvo").string();
    char* args[] = {const_cast<char*>(exe.c_str()), nullptr};
    std::vector<std::string> env = environmentFor(c.alsaOnly);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", exe.c_str());
        return -1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // start-up, first capture buffers
    if (c.inTray && !sendToTray(pid)) std::fprintf(stderr, "the window could not be minimised\n");
    if (c.tone) playTone(seconds + 3);
    std::this_thread::sleep_for(std::chrono::seconds(2));  // into the tray, the tone under way
    const long long before = cpuTicks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const long long after = cpuTicks(pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (c.tone) std::this_thread::sleep_for(std::chrono::seconds(1));  // the tone's end
    fs::remove_all(folder);
    if (before < 0 || after < 0) {
        std::fprintf(stderr, "the recorder ended early\n");
        return -1;
    }
    return 100.0 * static_cast<double>(after - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (!std::getenv("PULSE_SERVER") || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no test sound server or display: source scripts/lib/services.sh and call start_test_services\n");
        return 2;
    }
    std::printf("recorder CPU with the meter on, idle, %d s a round (goal: under 3 %%, server path <= ALSA path)\n",
                seconds);
    std::printf("  round   sound server record stream   ALSA \"pulse\" PCM\n");
    std::vector<double> server, alsa;
    for (int round = 1; round <= rounds; ++round) {
        server.push_back(measure({.alsaOnly = false}, seconds));
        alsa.push_back(measure({.alsaOnly = true}, seconds));
        if (server.back() < 0 || alsa.back() < 0) return 1;
        std::printf("  %5d   %6.2f %%                     %6.2f %%\n", round, server.back(), alsa.back());
        std::fflush(stdout);
    }
    std::printf("  median  %6.2f %%                     %6.2f %%   (of one core)\n\n", median(server), median(alsa));

    std::printf("the window's states, sound server path (goal: shown and idle <= 1 %%, in the tray <= 0.3 %%)\n");
    std::printf("  round   shown, silent   shown, a tone   in the tray, a tone\n");
    std::vector<double> silent, tone, tray;
    for (int round = 1; round <= rounds; ++round) {
        silent.push_back(measure({}, seconds));
        tone.push_back(measure({.tone = true}, seconds));
        tray.push_back(measure({.tone = true, .inTray = true}, seconds));
        if (silent.back() < 0 || tone.back() < 0 || tray.back() < 0) return 1;
        std::printf("  %5d   %6.2f %%        %6.2f %%        %6.2f %%\n", round, silent.back(), tone.back(), tray.back());
        std::fflush(stdout);
    }
    std::printf("  median  %6.2f %%        %6.2f %%        %6.2f %%   (of one core)\n", median(silent), median(tone),
                median(tray));
    return 0;
}
