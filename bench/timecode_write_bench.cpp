// How long writing a 24-hour subtitle file (86 401 cues) takes, against
// writing the same bytes to a file in one go. Prints both medians and their
// ratio; the goal is a ratio below 2.
//
//   build/bench/timecode_write_bench [folder] [runs]
#include "timecode/timecode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Takes its values by copy, so sorting leaves the caller's order alone. An odd count gives the
// middle value, an even one the upper of the two middle values: 21 runs pick index 10, 4 runs pick
// index 2. The vector must hold at least one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The yardstick: a single write call with no formatting or buffering of its own. A short write
// counts as a failure and ends the program, since a partial file would make the baseline look
// faster than it is.
void writeInOneGo(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        std::perror("write");
        std::exit(1);
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "olvo-bench";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    fs::create_directories(folder);
    const std::string media = (folder / "day.wmv").string();
    std::ofstream(media) << "media";
    const std::chrono::year_month_day date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{15}};

    std::vector<double> timecodeMs, plainMs;
    std::string bytes;
    for (int run = 0; run < runs; ++run) {
        auto t0 = Clock::now();
        if (auto ec = olvo::timecode::WriteTimecodeFile(media, 0, 86400, date, "teszt")) {
            std::fprintf(stderr, "WriteTimecodeFile: %s\n", ec.message().c_str());
            return 1;
        }
        auto t1 = Clock::now();
        // The bytes for the baseline come from the first run's subtitle file and are kept for the
        // later runs. The read sits between t1 and t2, so neither measured span includes it.
        if (bytes.empty()) {
            std::ifstream in(folder / "day.sub", std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        auto t2 = Clock::now();
        writeInOneGo((folder / "plain.sub").string(), bytes);
        auto t3 = Clock::now();
        timecodeMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        plainMs.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    // The ratio compares the two medians, not the runs pair by pair, so one slow run on either
    // side hardly moves it.
    const double a = median(timecodeMs), b = median(plainMs);
    std::printf("24-hour subtitle file: 86401 cues, %zu bytes, median of %d runs in %s\n", bytes.size(), runs,
                folder.c_str());
    std::printf("WriteTimecodeFile:        %8.2f ms\n", a);
    std::printf("same bytes in one write:  %8.2f ms\n", b);
    std::printf("ratio:                    %8.2f\n", a / b);
    fs::remove(folder / "day.sub");
    fs::remove(folder / "plain.sub");
    fs::remove(media);
    return 0;
}
