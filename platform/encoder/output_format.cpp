/*
 * A constant table holds the fixed facts of each output format, and most functions here are
 * lookups in it, by format, by name or by file ending. Bit rates are handled apart from the table:
 * parseBitrate turns text into bits a second, the unit that defaultBitrate and bitrateRefusal also
 * use. Nothing here changes after compilation, so the functions can be called in any order.
 */
#include "platform/encoder/output_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace olvo::encoder {

namespace {

struct FormatFacts {
    OutputFormat format;
    const char* name;
    const char* extension;
    const char* muxer;
    const char* encoder;
    const char* mediaType;
};

// The names must stay in lower case, because outputFormatNamed lowers only the text it is given.
constexpr std::array<FormatFacts, 5> kFormats{{
    {OutputFormat::Wma, "wma", ".wmv", "asf", "wmav2", "video/x-ms-asf"},
    {OutputFormat::Flac, "flac", ".flac", "flac", "flac", "audio/flac"},
    {OutputFormat::Opus, "opus", ".opus", "ogg", "libopus", "audio/ogg; codecs=opus"},
    {OutputFormat::Mp3, "mp3", ".mp3", "mp3", "libmp3lame", "audio/mpeg"},
    {OutputFormat::Wav, "wav", ".wav", "wav", "pcm_s16le", "audio/wav"},
}};

// Relies on a row for every OutputFormat value: the search result is dereferenced without a test
// for the end.
const FormatFacts& factsOf(OutputFormat format) {
    return *std::find_if(kFormats.begin(), kFormats.end(), [format](const FormatFacts& f) { return f.format == format; });
}

// The constant bit rates of MPEG-1 Layer III at 44.1 kHz.
constexpr std::array<int, 14> kMp3Rates{32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

}  // namespace

std::optional<OutputFormat> outputFormatNamed(std::string_view name) {
    std::string lower(name);
    // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const FormatFacts& f : kFormats)
        if (lower == f.name) return f.format;
    return std::nullopt;
}

const char* outputFormatName(OutputFormat format) { return factsOf(format).name; }
const char* outputExtension(OutputFormat format) { return factsOf(format).extension; }
const char* outputMediaType(OutputFormat format) { return factsOf(format).mediaType; }
std::optional<OutputFormat> outputFormatOfFile(std::string_view fileName) {
    // The case counts here, unlike in outputFormatNamed: "a.wmv" gives Wma, "a.WMV" nothing.
    for (const FormatFacts& f : kFormats)
        if (fileName.ends_with(f.extension)) return f.format;
    return std::nullopt;
}
const char* outputMuxer(OutputFormat format) { return factsOf(format).muxer; }
const char* outputAudioEncoder(OutputFormat format) { return factsOf(format).encoder; }
int outputSampleRate(OutputFormat format) { return format == OutputFormat::Opus ? 48000 : 44100; }

bool takesBitrate(OutputFormat format) { return format == OutputFormat::Opus || format == OutputFormat::Mp3; }

int defaultBitrate(OutputFormat format) {
    switch (format) {
    case OutputFormat::Opus: return 96000;
    case OutputFormat::Mp3: return 128000;
    default: return 0;
    }
}

std::string bitrateRefusal(OutputFormat format, int bitsPerSecond) {
    switch (format) {
    case OutputFormat::Opus:
        if (bitsPerSecond < 6000 || bitsPerSecond > 510000) return "Opus takes 6k to 510k";
        return {};
    case OutputFormat::Mp3:
        // The remainder is tested first because the division truncates: 128500 / 1000 is 128 and
        // would pass as a listed rate.
        if (bitsPerSecond % 1000 != 0 ||
            std::find(kMp3Rates.begin(), kMp3Rates.end(), bitsPerSecond / 1000) == kMp3Rates.end())
            return "MP3 takes 32k, 40k, 48k, 56k, 64k, 80k, 96k, 112k, 128k, 160k, 192k, 224k, 256k or 320k";
        return {};
    case OutputFormat::Wma: return "wma keeps the design's 64 kbit/s";
    case OutputFormat::Flac: return "flac is lossless and takes no bit rate";
    case OutputFormat::Wav: return "wav is uncompressed and takes no bit rate";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "no bit rate";
}

std::optional<int> parseBitrate(std::string_view text) {
    auto trim = [](std::string_view t) {
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
        while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
        return t;
    };
    text = trim(text);
    int multiplier = 1;
    if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) {
        multiplier = 1000;
        // The second trim removes a space before the suffix, so "128 k" leaves "128".
        text = trim(text.substr(0, text.size() - 1));
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits must fill the whole text, so "96.5k" stops at the dot and is refused. Dividing the
    // limit by the multiplier keeps the product within 10,000,000 and so within int: with "k" the
    // largest value is 10000.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > 10'000'000 / multiplier)
        return std::nullopt;
    return value * multiplier;
}

}  // namespace olvo::encoder
