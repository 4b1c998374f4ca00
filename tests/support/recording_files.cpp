/*
 * Makes a sample recording with ffmpeg and picks the cue texts out of a subtitle file.
 */
#include "tests/support/recording_files.h"

#include "tests/support/process.h"

#include <sstream>
#include <stdexcept>

namespace olvo::test {

const std::string& streamedRecording() {
    // If the lambda throws, the static stays unset and the next call tries again.
    static const std::string bytes = [] {
        TempDir dir;
        const auto path = dir / "r.wmv";
        // The path arrives as $0, so it needs no quoting; ffmpeg cannot seek back in its standard
        // output to complete the header.
        const ProcessResult made = runProcess(
            {"/bin/sh", "-c",
             "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=441:sample_rate=44100:duration=8 "
             "-f lavfi -i color=c=blue:s=320x240:r=1:d=8 -c:a wmav2 -b:a 64k -ac 2 -c:v wmv2 -b:v 12k -g 1 "
             "-f asf - > \"$0\"",
             path.string()});
        if (made.exitStatus != 0) throw std::runtime_error("ffmpeg: " + made.err);
        return readFileBytes(path);
    }();
    return bytes;
}

// For kMidnightExample this gives three lines, the first "Ch:R1, D: 2006.02.14, T: 23:59:58";
// numbers and times are dropped.
std::vector<std::string> cueTexts(const std::filesystem::path& subtitle) {
    std::vector<std::string> texts;
    std::istringstream in(readFileBytes(subtitle));
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("Ch:")) texts.push_back(line);
    return texts;
}

}  // namespace olvo::test
