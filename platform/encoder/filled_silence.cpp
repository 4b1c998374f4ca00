/*
 * Turns a list of silent stretches into a text file beside the recording, and back again.
 * addFilledFrames grows the list in memory, writeFilledSilence stores it in one go, and
 * readFilledSilence parses the same three fields. Writer and reader both take the file's name from
 * filledSilencePath, so they agree on it.
 */
#include "platform/encoder/filled_silence.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace olvo::encoder {

std::filesystem::path filledSilencePath(const std::filesystem::path& recording) {
    std::filesystem::path path = recording;
    return path.replace_extension(".gaps");
}

std::error_code writeFilledSilence(const std::filesystem::path& recording, const std::vector<FilledStretch>& stretches) {
    if (stretches.empty()) return {};
    const std::filesystem::path path = filledSilencePath(recording);
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << "# silence in place of sound not captured: cause, first frame, frames (44100 a second)\n";
        // The cause has to be a single word: the reader splits at white space, so a space in it
        // would push text into the number fields and lose the line.
        for (const FilledStretch& s : stretches) out << s.cause << ' ' << s.firstFrame << ' ' << s.frames << '\n';
        // Flushed before the test, so that a failure still hidden in the buffer (a full disk)
        // shows before the rename.
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return std::make_error_code(std::errc::io_error);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return ec;
}

std::vector<FilledStretch> readFilledSilence(const std::filesystem::path& recording) {
    std::vector<FilledStretch> stretches;
    std::ifstream in(filledSilencePath(recording), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        FilledStretch s;
        if (fields >> s.cause >> s.firstFrame >> s.frames && s.frames > 0) stretches.push_back(std::move(s));
    }
    return stretches;
}

void addFilledFrames(std::vector<FilledStretch>& stretches, const std::string& cause, std::uint64_t firstFrame,
                     std::uint64_t frames) {
    if (frames == 0) return;
    // After 100 frames from frame 500, a call for frame 600 lengthens that stretch; one for 601
    // starts another.
    if (!stretches.empty() && stretches.back().cause == cause &&
        stretches.back().firstFrame + stretches.back().frames == firstFrame) {
        stretches.back().frames += frames;
        return;
    }
    stretches.push_back({cause, firstFrame, frames});
}

}  // namespace olvo::encoder
