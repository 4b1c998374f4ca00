// wmindexer on the copy of a file still being written: the header of such a
// copy has no final size or length and the copy ends inside a packet. The
// result must show its real length to ffprobe and carry an index.
#include "tests/support/process.h"
#include "tests/support/recording_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

using namespace olvo::test;

namespace {

const std::string kIndexer = std::string(OLVO_BIN_DIR) + "/wmindexer";

// The ASF simple index object's GUID as it stands in the file.
const std::string kIndexGuid("\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB", 16);

// The streamed recording in a file of its own.
std::filesystem::path growingRecording(const TempDir& dir) {
    const auto path = dir / "growing.wmv";
    writeFileBytes(path, streamedRecording());
    return path;
}

std::string probe(const std::filesystem::path& file, const std::string& entries) {
    return runProcess({"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file.string()}).out;
}

double probedDuration(const std::filesystem::path& file) {
    const std::string text = probe(file, "format=duration");
    return text.starts_with("N/A") || text.empty() ? -1 : std::stod(text);
}

// Two frames of the sound codec (2048 samples at 44 100 Hz each).
constexpr double kTwoCodecFrames = 2 * 2048 / 44100.0;

// Seconds of sound that decode from the file.
double decodedAudioSeconds(const std::filesystem::path& file) {
    const ProcessResult r = runProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a:0", "-count_frames",
                                        "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return std::stod(r.out) * 2048.0 / 44100.0;
}

TEST(Wmindexer, MakesTheCutCopyOfAGrowingFileCompleteWithItsLengthAndIndex) {
    TempDir dir;
    const std::string whole = readFileBytes(growingRecording(dir));
    ASSERT_LT(probedDuration(dir / "growing.wmv"), 0) << "a growing file has no length in its header";
    // Copied while the encoder was still writing: cut inside a packet.
    writeFileBytes(dir / "copy.wmv", whole.substr(0, whole.size() * 3 / 4 + 123));

    const ProcessResult run = runProcess({kIndexer, "-i", (dir / "copy.wmv").string(), "-o", (dir / "idx.wmv").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const double duration = probedDuration(dir / "idx.wmv");
    const double sound = decodedAudioSeconds(dir / "idx.wmv");
    EXPECT_GT(sound, 4.0);
    EXPECT_LT(sound, 7.5);
    // The header tells the length up to the end of the last whole packet; the
    // sound that decodes from it is counted in whole codec frames and stops
    // short of that by the codec's filling, two frames at most (92 ms
    // measured). The cut packet counted in, or the preroll, is more.
    EXPECT_GE(duration, sound) << "the header tells the length that plays";
    EXPECT_LE(duration - sound, kTwoCodecFrames) << "the header tells the length that plays";
    EXPECT_NE(readFileBytes(dir / "idx.wmv").find(kIndexGuid), std::string::npos) << "the file carries an index";
    const std::string codecs = probe(dir / "idx.wmv", "stream=codec_name");
    EXPECT_NE(codecs.find("wmav2\n"), std::string::npos) << codecs;
    EXPECT_NE(codecs.find("wmv2\n"), std::string::npos) << codecs;
}

TEST(Wmindexer, FailsWithOneLineAndNoOutput) {
    TempDir dir;
    writeFileBytes(dir / "garbage.wmv", std::string(5000, 'x'));
    writeFileBytes(dir / "header-only.wmv", readFileBytes(growingRecording(dir)).substr(0, 300));
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"-i", (dir / "missing.wmv").string(), "-o", (dir / "out.wmv").string()}, 1},
        {{"-i", (dir / "garbage.wmv").string(), "-o", (dir / "out.wmv").string()}, 1},
        {{"-i", (dir / "header-only.wmv").string(), "-o", (dir / "out.wmv").string()}, 1},
        {{"-i", (dir / "garbage.wmv").string(), "-o", (dir / "no-folder" / "out.wmv").string()}, 1},
        {{"-i", (dir / "garbage.wmv").string()}, 2},
        {{"-x", "a", "-o", (dir / "out.wmv").string()}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{kIndexer};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.exitStatus, c.status) << c.arguments[1];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wmv")) << c.arguments[1];
    }
}

}  // namespace
