#include "platform/encoder/sound_format_header.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>

namespace olvo::encoder {

namespace {

constexpr std::size_t kStampLength = 27;  // 2026-03-14T14:20:00.123456Z
constexpr std::uint32_t kLargestRiffSize = 0xFFFFFFFFU;
// Where the bext chunk's fields lie in its data.
constexpr std::size_t kBextDateAt = 256 + 32 + 32;
constexpr std::size_t kBextTimeAt = kBextDateAt + 10;
constexpr std::size_t kBextTimeReferenceAt = kBextTimeAt + 8;
constexpr std::size_t kOggPageHead = 27;
// An MP3 Info frame's Xing tag with every field, and LAME's tag after it.
constexpr std::size_t kXingBytes = 4 + 4 + 4 + 4 + 100 + 4 + 36;

std::uint32_t little32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

template <std::size_t N>
void putLittle(std::uint8_t (&out)[N], std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::optional<std::size_t> findText(std::span<const std::uint8_t> bytes, const std::string& text) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const std::string_view all(begin, bytes.size());
    const std::size_t at = all.find(text);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

}  // namespace

std::string firstSoundText(std::int64_t unixMicros) {
    const std::int64_t seconds = unixMicros >= 0 ? unixMicros / 1'000'000 : (unixMicros - 999'999) / 1'000'000;
    const auto fraction = static_cast<int>(unixMicros - seconds * 1'000'000);
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", (utc.tm_year + 1900) % 10000,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
    return text;
}

std::optional<std::int64_t> firstSoundInText(std::string_view text) {
    static const std::regex stamp(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})\.(\d{6})Z)");
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(text.begin(), text.end(), match, stamp)) return std::nullopt;
    std::tm utc{};
    utc.tm_year = std::stoi(match[1].str()) - 1900;
    utc.tm_mon = std::stoi(match[2].str()) - 1;
    utc.tm_mday = std::stoi(match[3].str());
    utc.tm_hour = std::stoi(match[4].str());
    utc.tm_min = std::stoi(match[5].str());
    utc.tm_sec = std::stoi(match[6].str());
    const std::time_t seconds = timegm(&utc);
    return static_cast<std::int64_t>(seconds) * 1'000'000 + std::stoll(match[7].str());
}

BextStamp bextStampOf(std::int64_t unixMicros) {
    const std::int64_t seconds = unixMicros >= 0 ? unixMicros / 1'000'000 : (unixMicros - 999'999) / 1'000'000;
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", (local.tm_year + 1900) % 10000, local.tm_mon + 1, local.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    BextStamp stamp;
    stamp.date = date;
    stamp.time = time;
    // The time of day the clock shows, as the origination time says it: on
    // the days the clock is put forward or back the time since midnight is
    // an hour apart from it, and a tool that places the file by its
    // TimeReference would put it where neither its name nor its subtitles are.
    const std::int64_t clockSeconds = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    const std::int64_t since = clockSeconds * 1'000'000 + (unixMicros - seconds * 1'000'000);
    stamp.timeReference = static_cast<std::uint64_t>((since * 44100 + 500'000) / 1'000'000);
    return stamp;
}

std::string utf8Prefix(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    // Cut before the character the limit falls into.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string bextDescription(const std::string& stationName, std::int64_t unixMicros) {
    constexpr std::size_t kDescriptionBytes = 256;
    const std::string tail = " - first sound " + firstSoundText(unixMicros);
    return utf8Prefix(stationName, kDescriptionBytes - 1 - tail.size()) + tail;
}

SoundFormatHeader::SoundFormatHeader(OutputFormat format, std::span<const std::uint8_t> header,
                                     std::int64_t stampedMicros)
    : format_(format) {
    if (const auto at = findText(header, firstSoundText(stampedMicros))) stampAt_ = *at;
    if (format_ == OutputFormat::Opus && stampAt_) {
        // The last page that begins before the text holds it.
        std::optional<std::size_t> page;
        for (std::size_t at = 0; at + kOggPageHead <= header.size() && at <= *stampAt_; ++at)
            if (std::memcmp(header.data() + at, "OggS", 4) == 0) page = at;
        if (page && *page + kOggPageHead <= header.size()) {
            const std::size_t segments = header[*page + 26];
            std::size_t length = kOggPageHead + segments;
            for (std::size_t s = 0; s < segments && *page + kOggPageHead + s < header.size(); ++s)
                length += header[*page + kOggPageHead + s];
            if (*page + length <= header.size() && *stampAt_ + kStampLength <= *page + length) {
                pageAt_ = *page;
                page_.assign(header.begin() + static_cast<std::ptrdiff_t>(*page),
                             header.begin() + static_cast<std::ptrdiff_t>(*page + length));
            }
        }
        if (page_.empty()) stampAt_.reset();
    }
    if (format_ == OutputFormat::Mp3) findInfoFrame(header);
    if (format_ == OutputFormat::Wav && header.size() >= 12) {
        for (std::size_t at = 12; at + 8 <= header.size();) {
            const std::uint32_t size = little32(header, at + 4);
            if (std::memcmp(header.data() + at, "bext", 4) == 0) bextAt_ = at + 8;
            if (std::memcmp(header.data() + at, "JUNK", 4) == 0 && !junkAt_ && size >= 28) junkAt_ = at;
            if (std::memcmp(header.data() + at, "data", 4) == 0) {
                dataAt_ = at;
                break;
            }
            at += 8 + size + (size & 1);
        }
    }
}

// The muxer's Info frame: the first frame after the ID3v2 tag, its Xing tag
// with every field (frames, bytes, table of contents, quality) and LAME's tag.
void SoundFormatHeader::findInfoFrame(std::span<const std::uint8_t> header) {
    std::size_t frame = 0;
    if (header.size() >= 10 && std::memcmp(header.data(), "ID3", 3) == 0)
        frame = 10 + (static_cast<std::size_t>(header[6] & 0x7F) << 21 | static_cast<std::size_t>(header[7] & 0x7F) << 14 |
                      static_cast<std::size_t>(header[8] & 0x7F) << 7 | static_cast<std::size_t>(header[9] & 0x7F));
    if (frame + 4 > header.size() || header[frame] != 0xFF) return;
    for (std::size_t at = frame + 4; at + kXingBytes <= header.size() && at < frame + 64; ++at) {
        const bool tag = std::memcmp(header.data() + at, "Xing", 4) == 0 || std::memcmp(header.data() + at, "Info", 4) == 0;
        if (!tag) continue;
        if (header[at + 7] != 0x0F) return;  // not every field: nothing to keep current
        infoFrameAt_ = frame;
        xingOffset_ = at - frame;
        infoFrame_.assign(header.begin() + static_cast<std::ptrdiff_t>(frame),
                          header.begin() + static_cast<std::ptrdiff_t>(at + kXingBytes));
        return;
    }
}

int SoundFormatHeader::updateMp3Info(int fd, std::uint32_t frames, std::int64_t fileBytes, int delay) {
    if (!infoFrameAt_ || frames == 0) return 0;
    auto putBig = [this](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            infoFrame_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
    };
    const std::size_t xing = xingOffset_;
    const auto audioBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(fileBytes - static_cast<std::int64_t>(*infoFrameAt_), 0xFFFFFFFF));
    putBig(xing + 8, frames, 4);
    putBig(xing + 12, audioBytes, 4);
    // Constant bit rate: every per cent of the sound lies at that per cent of the bytes.
    for (std::size_t i = 0; i < 100; ++i) infoFrame_[xing + 16 + i] = static_cast<std::uint8_t>(i * 256 / 100);
    const std::size_t lame = xing + 120;
    putBig(lame + 21, static_cast<std::uint32_t>(std::clamp(delay, 0, 4095)) << 12, 3);
    // LAME's tag ends with a CRC of the frame up to it.
    const std::size_t crcAt = lame + 34;
    putBig(crcAt, av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0, infoFrame_.data(), crcAt), 2);
    return writeAt(fd, *infoFrameAt_, infoFrame_);
}

int SoundFormatHeader::writeAt(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (written == static_cast<ssize_t>(bytes.size())) return 0;
    return written < 0 ? errno : EIO;
}

// An Ogg page is checked by its CRC (over the page with the CRC's own field as zeros).
int SoundFormatHeader::rewriteOggPage(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), page_.begin() + static_cast<std::ptrdiff_t>(at - pageAt_));
    std::fill(page_.begin() + 22, page_.begin() + 26, 0);
    // FFmpeg's table of this CRC gives its value byte-swapped: written as a
    // big-endian number it lies in the page the way Ogg stores it.
    const std::uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0, page_.data(), page_.size());
    for (int i = 0; i < 4; ++i)
        page_[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return writeAt(fd, pageAt_, page_);
}

int SoundFormatHeader::stampFirstSound(int fd, std::int64_t unixMicros) {
    if (!stampAt_) return 0;
    const std::string text = firstSoundText(unixMicros);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (const int error = format_ == OutputFormat::Opus ? rewriteOggPage(fd, *stampAt_, bytes) : writeAt(fd, *stampAt_, bytes))
        return error;
    return format_ == OutputFormat::Wav ? stampBext(fd, unixMicros) : 0;
}

int SoundFormatHeader::stampBext(int fd, std::int64_t unixMicros) {
    if (!bextAt_) return 0;
    const BextStamp stamp = bextStampOf(unixMicros);
    std::uint8_t fields[10 + 8 + 8] = {};
    std::memcpy(fields, stamp.date.data(), std::min<std::size_t>(10, stamp.date.size()));
    std::memcpy(fields + 10, stamp.time.data(), std::min<std::size_t>(8, stamp.time.size()));
    putLittle(fields, 18, stamp.timeReference, 8);
    return writeAt(fd, *bextAt_ + kBextDateAt, fields);
}

int SoundFormatHeader::updateLengths(int fd, std::int64_t fileBytes) {
    if (format_ != OutputFormat::Wav || !dataAt_ || fileBytes < static_cast<std::int64_t>(*dataAt_ + 8)) return 0;
    const auto riff = static_cast<std::uint64_t>(fileBytes - 8);
    auto data = static_cast<std::uint64_t>(fileBytes) - (*dataAt_ + 8);
    data -= data % 4;  // whole frames
    if (riff <= kLargestRiffSize && !rf64_) {
        std::uint8_t size[4];
        putLittle(size, 0, riff, 4);
        if (const int error = writeAt(fd, 4, size)) return error;
        putLittle(size, 0, data, 4);
        return writeAt(fd, *dataAt_ + 4, size);
    }
    if (!junkAt_) return 0;  // no room for the large sizes: the muxer's end tells them
    // RF64: the sizes go into the ds64 chunk, the 32-bit fields say so.
    std::uint8_t ds64[8 + 28] = {};
    std::memcpy(ds64, "ds64", 4);
    putLittle(ds64, 4, 28, 4);
    putLittle(ds64, 8, riff, 8);
    putLittle(ds64, 16, data, 8);
    putLittle(ds64, 24, data / 4, 8);
    if (const int error = writeAt(fd, *junkAt_, ds64)) return error;
    std::uint8_t head[8];
    std::memcpy(head, "RF64", 4);
    putLittle(head, 4, kLargestRiffSize, 4);
    if (const int error = writeAt(fd, 0, head)) return error;
    std::uint8_t size[4];
    putLittle(size, 0, kLargestRiffSize, 4);
    rf64_ = true;
    return writeAt(fd, *dataAt_ + 4, size);
}

}  // namespace olvo::encoder
