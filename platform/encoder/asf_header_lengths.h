#pragma once
// The length fields of an ASF file's header, kept current while the file
// grows. FFmpeg's muxer writes them as zero (the data object's size as its own
// 50 bytes) and fills them in only with the trailer, so a file cut short by a
// full disk or a killed process would show no length to a player and could
// not be seeked. Their places are fixed once the header is written: every so
// often the values that match the whole data packets in the file are written
// over them in place, in the units the trailer writes them in. The trailer
// still writes the whole header at the end, so a finished file is the
// muxer's own.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace olvo::encoder {

// The creation date in an ASF header (the bytes from the file's start), in
// microseconds since the Unix epoch; nothing when the header holds none (the
// muxer's default is the epoch itself) or is no ASF header.
std::optional<std::int64_t> asfCreationTime(std::span<const std::uint8_t> header);
// The creation date's field value for a time in microseconds since the epoch.
std::uint64_t asfFileTime(std::int64_t unixMicroseconds);
// How long the header says the file plays, without its preroll (100 ns);
// nothing when it is no ASF header.
std::optional<std::int64_t> asfPlayTicks(std::span<const std::uint8_t> header);

class AsfHeaderLengths {
public:
    // The fields in the bytes the muxer wrote before its first data packet;
    // nullopt when they are not such a header, or the header of a broadcast
    // (whose lengths stay unknown by design).
    static std::optional<AsfHeaderLengths> find(std::span<const std::uint8_t> header);

    std::uint64_t dataStart() const { return dataStart_; }  // where the first data packet begins
    std::uint32_t packetSize() const { return packetSize_; }
    std::uint64_t creationDateAt() const;  // where the creation date lies in the file
    std::uint64_t playDurationAt() const;  // where the play duration lies in the file
    std::uint64_t prerollMs() const { return prerollMs_; }

    // A media packet handed to the muxer, its times in milliseconds (the
    // muxer's time base), with the muxer's output position before and after.
    void noteMediaPacket(std::int64_t pts, std::int64_t dts, std::int64_t duration, std::int64_t writtenBefore,
                         std::int64_t writtenAfter);

    // Writes the values for the whole data packets within the file's first
    // `fileBytes` bytes over the header's fields (pwrite: the file's position
    // is left alone). 0, or the errno of a failed write.
    int update(int fd, std::int64_t fileBytes);

    // The file's creation date in the header: the wall-clock time of its
    // first sound (microseconds since the Unix epoch), written with the next
    // update.
    void setCreationTime(std::int64_t unixMicroseconds);

private:
    // The media packets complete within the first `packets` data packets end
    // at `end` (100 ns, without the preroll).
    struct Checkpoint {
        std::uint64_t packets;
        std::int64_t end;
    };

    std::uint64_t packetsIn(std::int64_t fileBytes) const;
    std::int64_t endWithin(std::uint64_t packets);

    std::uint64_t filePropertiesAt_ = 0;
    std::uint64_t dataObjectAt_ = 0;
    std::uint64_t dataStart_ = 0;
    std::uint32_t packetSize_ = 0;
    std::uint64_t prerollMs_ = 0;
    // The header's bytes around the fields (the creation date and the file's
    // id between them are written back as they are).
    std::vector<std::uint8_t> fileProperties_, dataObject_;

    std::optional<std::int64_t> timeShift_;  // ms the muxer moves every time stamp by
    std::int64_t end_ = 0;                   // of every media packet handed over so far
    std::vector<Checkpoint> checkpoints_;
    std::int64_t lastEnd_ = 0;
    std::uint64_t lastPackets_ = 0;
};

}  // namespace olvo::encoder
