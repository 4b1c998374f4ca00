// The archive's clips as players meet them: a clip made by ClipOutput from a
// known sound, decoded by the ffmpeg program and by the FFmpeg libraries, has
// the clip's length and its clicks where they were, in every format.

#include "platform/encoder/clip_output.h"
#include "tests/platform/encoder_test_support.h"
#include "tests/support/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace olvo::test {
namespace {

using encoder::ClipFormat;
using encoder::ClipOutput;

constexpr int kRate = 44100;

struct ClipCase {
    std::string name;
    ClipFormat format;
    std::int64_t frames;
};

void PrintTo(const ClipCase& clip, std::ostream* out) { *out << clip.name; }

std::string clipCaseName(const testing::TestParamInfo<ClipCase>& info) { return info.param.name; }

// Silence with two one-sample clicks: one inside the first MP3 frame (where
// the encoder's delay would show) and one just before the end.
struct Clicks {
    std::int64_t first, last;
};
Clicks clicksFor(std::int64_t frames) { return {700, frames - 300}; }

std::vector<std::int16_t> clickSound(std::int64_t frames) {
    std::vector<std::int16_t> sound(static_cast<std::size_t>(frames * 2), 0);
    const Clicks clicks = clicksFor(frames);
    for (const std::int64_t at : {clicks.first, clicks.last}) {
        sound[static_cast<std::size_t>(at * 2)] = 26000;
        sound[static_cast<std::size_t>(at * 2 + 1)] = 26000;
    }
    return sound;
}

// The clip as ClipOutput streams it, fed in uneven pieces as the archive's reader feeds it.
std::string makeClip(ClipFormat format, const std::vector<std::int16_t>& sound) {
    std::string bytes;
    ClipOutput output(format, static_cast<std::int64_t>(sound.size() / 2),
                      [&](const char* data, std::size_t size) { bytes.append(data, size); });
    const std::int64_t frames = static_cast<std::int64_t>(sound.size() / 2);
    for (std::int64_t at = 0; at < frames;) {
        const std::int64_t piece = std::min<std::int64_t>(4093, frames - at);
        output.write(sound.data() + at * 2, piece);
        at += piece;
    }
    output.finish();
    return bytes;
}

// The left channel as the ffmpeg program decodes it, at the file's own rate.
std::vector<float> decodedByTheProgram(const std::filesystem::path& file) {
    const auto raw = file.parent_path() / "decoded.raw";
    if (!runFfmpeg({"-i", file.string(), "-f", "s16le", "-acodec", "pcm_s16le", "-ac", "2", raw.string()})) return {};
    const std::string bytes = readFileBytes(raw);
    std::vector<float> left(bytes.size() / 4);
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i * 4, 2);
        left[i] = sample / 32768.0f;
    }
    return left;
}

// The loudest sample within `reach` of `around`.
long loudestNear(const std::vector<float>& sound, double around, long reach) {
    long best = -1;
    float level = 0;
    for (long i = std::max(0L, std::lround(around) - reach); i < std::min<long>(static_cast<long>(sound.size()), std::lround(around) + reach);
         ++i) {
        if (std::abs(sound[static_cast<std::size_t>(i)]) > level) {
            level = std::abs(sound[static_cast<std::size_t>(i)]);
            best = i;
        }
    }
    return best;
}

class ClipOutputTest : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipOutputTest, DecodesToItsLengthWithItsClicksInPlace) {
    const ClipCase& clip = GetParam();
    const std::string bytes = makeClip(clip.format, clickSound(clip.frames));
    TempDir dir;
    const auto file = dir / (std::string("clip.") + encoder::clipExtension(clip.format));
    writeFileBytes(file, bytes);

    const DecodedRecording library = decodeRecording(file);
    ASSERT_TRUE(library.error.empty()) << library.error;
    const std::vector<float> program = decodedByTheProgram(file);
    ASSERT_FALSE(program.empty()) << "the ffmpeg program did not decode the clip";

    // Opus plays at 48 kHz: the clip's frames at that rate.
    const double scale = static_cast<double>(library.sampleRate) / kRate;
    const double length = static_cast<double>(clip.frames) * scale;
    const Clicks clicks = clicksFor(clip.frames);
    const struct {
        const char* decoder;
        const std::vector<float>& left;
    } decodings[] = {{"FFmpeg libraries", library.left}, {"ffmpeg program", program}};
    for (const auto& [decoder, left] : decodings) {
        SCOPED_TRACE(decoder);
        EXPECT_NEAR(static_cast<double>(left.size()), length, 1.0);
        EXPECT_NEAR(loudestNear(left, clicks.first * scale, 600), clicks.first * scale, 1.0);
        EXPECT_NEAR(loudestNear(left, clicks.last * scale, 250), clicks.last * scale, 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ClipOutputTest,
    testing::Values(ClipCase{"Mp3_2000", ClipFormat::Mp3, 2000}, ClipCase{"Mp3_1s_and_1", ClipFormat::Mp3, kRate + 1},
                    ClipCase{"Mp3_3s_and_777", ClipFormat::Mp3, 3 * kRate + 777},
                    ClipCase{"Mp3_one_under_frames", ClipFormat::Mp3, 40 * 1152 - 1},
                    // Whole frames: LAME's end padding at its least (576 samples);
                    // one sample more takes a frame more.
                    ClipCase{"Mp3_least_end_padding", ClipFormat::Mp3, 4 * 1152},
                    ClipCase{"Mp3_a_frame_more_padding", ClipFormat::Mp3, 4 * 1152 + 1},
                    ClipCase{"Opus_2000", ClipFormat::Opus, 2000}, ClipCase{"Opus_1s_and_1", ClipFormat::Opus, kRate + 1},
                    ClipCase{"Opus_3s_and_777", ClipFormat::Opus, 3 * kRate + 777},
                    ClipCase{"Wav_3s_and_777", ClipFormat::Wav, 3 * kRate + 777}),
    clipCaseName);

}  // namespace
}  // namespace olvo::test
