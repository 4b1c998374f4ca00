#include "platform/encoder/asf_header_lengths.h"

extern "C" {
#include <libavutil/avutil.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace olvo::encoder {
namespace {

using Guid = std::array<std::uint8_t, 16>;

// The objects' GUIDs as they stand in the file.
constexpr Guid kHeaderObject{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFilePropertiesObject{0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kDataObject{0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Every object starts with its GUID and its size (which counts these 24 bytes).
constexpr std::size_t kObjectStart = 24;
// The header object's own fields: the number of its objects and two reserved bytes.
constexpr std::size_t kHeaderObjectStart = kObjectStart + 6;
// The data object's fields before its packets: the file's id, the number of
// packets and two reserved bytes. The muxer writes this as the data object's
// size until the trailer knows the real one.
constexpr std::uint64_t kDataObjectStart = kObjectStart + 26;

// Within the file properties object: the file's size, its creation date, the
// number of data packets, the play and send durations (100 ns; the play
// duration counts the preroll as well), the preroll (ms), the flags and the
// smallest and largest packet size.
constexpr std::size_t kFileSizeAt = 40;
constexpr std::size_t kCreationDateAt = 48;
constexpr std::size_t kPacketsAt = 56;
constexpr std::uint64_t kUnixEpochInFileTime = 116444736000000000ULL;
constexpr std::size_t kPlayDurationAt = 64;
constexpr std::size_t kSendDurationAt = 72;
constexpr std::size_t kPrerollAt = 80;
constexpr std::size_t kFlagsAt = 88;
constexpr std::size_t kMinPacketSizeAt = 92;
constexpr std::size_t kMaxPacketSizeAt = 96;
constexpr std::size_t kFilePropertiesSize = 104;
constexpr std::uint32_t kBroadcastFlag = 0x1;
// Within the data object: its size and the number of its packets.
constexpr std::size_t kDataSizeAt = 16;
constexpr std::size_t kDataPacketsAt = 40;

constexpr std::int64_t kTicksPerMs = 10'000;  // 100 ns

bool guidAt(std::span<const std::uint8_t> bytes, std::size_t at, const Guid& guid) {
    return at + guid.size() <= bytes.size() && std::equal(guid.begin(), guid.end(), bytes.begin() + at);
}

std::uint64_t readLe(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
    return value;
}

void writeLe64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

int writeAt(int fd, const std::vector<std::uint8_t>& bytes, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::optional<AsfHeaderLengths> AsfHeaderLengths::find(std::span<const std::uint8_t> header) {
    if (!guidAt(header, 0, kHeaderObject) || header.size() < kHeaderObjectStart) return std::nullopt;
    const std::uint64_t headerSize = readLe(header, 16, 8);
    if (headerSize < kHeaderObjectStart || headerSize + kDataObjectStart > header.size()) return std::nullopt;

    std::optional<std::uint64_t> fileProperties;
    for (std::uint64_t at = kHeaderObjectStart; at + kObjectStart <= headerSize;) {
        const std::uint64_t size = readLe(header, at + 16, 8);
        if (size < kObjectStart || size > headerSize - at) return std::nullopt;
        if (guidAt(header, at, kFilePropertiesObject) && size >= kFilePropertiesSize) fileProperties = at;
        at += size;
    }
    const std::uint64_t data = headerSize;
    if (!fileProperties || !guidAt(header, data, kDataObject) ||
        readLe(header, data + kDataSizeAt, 8) != kDataObjectStart)
        return std::nullopt;

    const std::uint64_t fp = *fileProperties;
    const auto flags = static_cast<std::uint32_t>(readLe(header, fp + kFlagsAt, 4));
    const auto minPacket = static_cast<std::uint32_t>(readLe(header, fp + kMinPacketSizeAt, 4));
    const auto maxPacket = static_cast<std::uint32_t>(readLe(header, fp + kMaxPacketSizeAt, 4));
    if ((flags & kBroadcastFlag) || minPacket == 0 || minPacket != maxPacket) return std::nullopt;

    AsfHeaderLengths lengths;
    lengths.filePropertiesAt_ = fp;
    lengths.dataObjectAt_ = data;
    lengths.dataStart_ = data + kDataObjectStart;
    lengths.packetSize_ = maxPacket;
    lengths.prerollMs_ = readLe(header, fp + kPrerollAt, 8);
    lengths.fileProperties_.assign(header.begin() + static_cast<std::ptrdiff_t>(fp + kFileSizeAt),
                                   header.begin() + static_cast<std::ptrdiff_t>(fp + kPrerollAt));
    lengths.dataObject_.assign(header.begin() + static_cast<std::ptrdiff_t>(data + kDataSizeAt),
                               header.begin() + static_cast<std::ptrdiff_t>(data + kDataPacketsAt + 8));
    return lengths;
}

std::uint64_t AsfHeaderLengths::packetsIn(std::int64_t fileBytes) const {
    if (fileBytes <= static_cast<std::int64_t>(dataStart_)) return 0;
    return (static_cast<std::uint64_t>(fileBytes) - dataStart_) / packetSize_;
}

void AsfHeaderLengths::noteMediaPacket(std::int64_t pts, std::int64_t dts, std::int64_t duration,
                                       std::int64_t writtenBefore, std::int64_t writtenAfter) {
    // ASF times cannot be negative: the muxer moves every time stamp by the
    // amount of the first negative one (the sound encoder's delay).
    if (!timeShift_ && dts != AV_NOPTS_VALUE && dts < 0) timeShift_ = -dts;
    const std::int64_t ts = pts != AV_NOPTS_VALUE ? pts : dts;
    if (ts == AV_NOPTS_VALUE) return;
    const std::int64_t before = end_;
    end_ = std::max(end_, (ts + timeShift_.value_or(0) + std::max<std::int64_t>(duration, 0)) * kTicksPerMs);
    // Data packets went out while this one was taken in: every media packet
    // before it is whole in the file (this one may be cut at its end).
    if (writtenAfter > writtenBefore) checkpoints_.push_back({packetsIn(writtenAfter), before});
}

std::int64_t AsfHeaderLengths::endWithin(std::uint64_t packets) {
    const auto beyond = std::find_if(checkpoints_.begin(), checkpoints_.end(),
                                     [packets](const Checkpoint& c) { return c.packets > packets; });
    if (beyond != checkpoints_.begin()) {
        lastEnd_ = std::prev(beyond)->end;
        checkpoints_.erase(checkpoints_.begin(), std::prev(beyond));
    }
    return lastEnd_;
}

std::uint64_t asfFileTime(std::int64_t unixMicroseconds) {
    // 100 ns steps since 1601-01-01, UTC.
    return static_cast<std::uint64_t>(unixMicroseconds * 10 + kUnixEpochInFileTime);
}

// Where the file properties object begins in an ASF header, when the header
// holds it whole (up to its flags).
static std::optional<std::size_t> filePropertiesIn(std::span<const std::uint8_t> header) {
    if (header.size() < kObjectStart || !std::equal(kHeaderObject.begin(), kHeaderObject.end(), header.begin()))
        return std::nullopt;
    const auto found = std::search(header.begin(), header.end(), kFilePropertiesObject.begin(), kFilePropertiesObject.end());
    const auto at = static_cast<std::size_t>(found - header.begin());
    if (found == header.end() || at + kFlagsAt > header.size()) return std::nullopt;
    return at;
}

std::optional<std::int64_t> asfCreationTime(std::span<const std::uint8_t> header) {
    const auto at = filePropertiesIn(header);
    if (!at) return std::nullopt;
    const std::uint64_t fileTime = readLe(header, *at + kCreationDateAt, 8);
    if (fileTime <= kUnixEpochInFileTime) return std::nullopt;
    return static_cast<std::int64_t>((fileTime - kUnixEpochInFileTime) / 10);
}

std::optional<std::int64_t> asfPlayTicks(std::span<const std::uint8_t> header) {
    const auto at = filePropertiesIn(header);
    if (!at) return std::nullopt;
    const auto play = static_cast<std::int64_t>(readLe(header, *at + kPlayDurationAt, 8));
    const auto preroll = static_cast<std::int64_t>(readLe(header, *at + kPrerollAt, 8)) * kTicksPerMs;
    return std::max<std::int64_t>(0, play - preroll);
}

std::uint64_t AsfHeaderLengths::creationDateAt() const { return filePropertiesAt_ + kCreationDateAt; }

std::uint64_t AsfHeaderLengths::playDurationAt() const { return filePropertiesAt_ + kPlayDurationAt; }

void AsfHeaderLengths::setCreationTime(std::int64_t unixMicroseconds) {
    writeLe64(fileProperties_, kCreationDateAt - kFileSizeAt, asfFileTime(unixMicroseconds));
    lastPackets_ = ~std::uint64_t{0};  // written with the next update, whatever it finds
}

int AsfHeaderLengths::update(int fd, std::int64_t fileBytes) {
    const std::uint64_t packets = packetsIn(fileBytes);
    if (packets == lastPackets_) return 0;
    const std::uint64_t dataBytes = packets * packetSize_;
    const std::int64_t end = endWithin(packets);

    // The buffers start at the file size and at the data object's size.
    writeLe64(fileProperties_, kFileSizeAt - kFileSizeAt, dataStart_ + dataBytes);
    writeLe64(fileProperties_, kPacketsAt - kFileSizeAt, packets);
    writeLe64(fileProperties_, kPlayDurationAt - kFileSizeAt,
              static_cast<std::uint64_t>(end) + prerollMs_ * kTicksPerMs);
    writeLe64(fileProperties_, kSendDurationAt - kFileSizeAt, static_cast<std::uint64_t>(end));
    writeLe64(dataObject_, kDataSizeAt - kDataSizeAt, kDataObjectStart + dataBytes);
    writeLe64(dataObject_, kDataPacketsAt - kDataSizeAt, packets);
    if (const int error = writeAt(fd, fileProperties_, filePropertiesAt_ + kFileSizeAt)) return error;
    if (const int error = writeAt(fd, dataObject_, dataObjectAt_ + kDataSizeAt)) return error;
    lastPackets_ = packets;
    return 0;
}

}  // namespace olvo::encoder
