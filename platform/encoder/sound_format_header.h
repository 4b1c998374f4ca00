#pragma once
// What the recorder keeps current in the header of a sound format's file
// while it is written, in place (pwrite: the writer's position is left
// alone), and what it reads back from such a file.
//
// - The time of the first sound, written by the muxer into the file's own
//   metadata as a text of fixed length ("2026-03-14T14:20:00.123456Z": a
//   Vorbis comment of FLAC and Ogg Opus, an ID3v2 frame of MP3, the
//   description of WAV's bext chunk). The first file of a run learns its
//   first sound only after its header is written: the text is put right in
//   place (in Ogg the page's checksum with it), and in WAV also the bext
//   chunk's origination date and time and its TimeReference (the first
//   sample counted from midnight by the local clock).
// - The lengths of a WAV file: the muxer writes the RIFF and data sizes only
//   at the end, so a file cut short would tell no length. They follow the
//   sound that reached the file; past 4 GiB the file becomes RF64 (in the
//   place the muxer keeps for it), as the muxer would make it at the end.
//
// - An MP3 file's Info frame: the muxer writes its counts, its table of
//   contents and LAME's tag (the encoder's delay, which decoders drop) only
//   at the end; while the file grows they are kept current (the bit rate is
//   constant, so the table is a straight line), and a file cut short plays
//   from its first sample and seeks.
// FLAC and Ogg Opus need no length while they grow: their frames follow one
// another and tell their own lengths; the muxer writes the totals at the end.

#include "platform/encoder/output_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace olvo::encoder {

// "2026-03-14T14:20:00.123456Z" for microseconds since the epoch (UTC).
std::string firstSoundText(std::int64_t unixMicros);
// The time in such a text, wherever it stands in `text`; nothing when none.
std::optional<std::int64_t> firstSoundInText(std::string_view text);

// The bext chunk's origination date and time (local) and its TimeReference
// (the first sample counted from midnight at 44 100 a second, by the time of
// day the local clock shows, as the origination time) for a first sound's
// time; its description names the station and the first sound to the
// microsecond (UTC), which tells the two passes of a repeated hour apart.
struct BextStamp {
    std::string date;  // yyyy-mm-dd
    std::string time;  // hh:mm:ss
    std::uint64_t timeReference = 0;
};
BextStamp bextStampOf(std::int64_t unixMicros);
// The longest start of a UTF-8 text that fits into `bytes`, whole characters only.
std::string utf8Prefix(const std::string& text, std::size_t bytes);
std::string bextDescription(const std::string& stationName, std::int64_t unixMicros);

class SoundFormatHeader {
public:
    // The fields in the header bytes the muxer wrote (from the file's start)
    // that carry `stamped` (the first sound's text the muxer was given).
    SoundFormatHeader(OutputFormat format, std::span<const std::uint8_t> header, std::int64_t stampedMicros);

    // Whether the first sound's text was found where the muxer put it.
    bool stampFound() const { return stampAt_.has_value(); }
    // Writes the first sound's time over the one in the header. 0, or errno.
    int stampFirstSound(int fd, std::int64_t unixMicros);
    // A WAV file's sizes for a file of `fileBytes` bytes. 0, or errno.
    int updateLengths(int fd, std::int64_t fileBytes);
    // An MP3 file's Info frame for `frames` frames of sound in the first
    // `fileBytes` bytes, the encoder's delay `delay` samples. 0, or errno.
    int updateMp3Info(int fd, std::uint32_t frames, std::int64_t fileBytes, int delay);

private:
    int writeAt(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes);
    int rewriteOggPage(int fd, std::uint64_t at, std::span<const std::uint8_t> bytes);
    int stampBext(int fd, std::int64_t unixMicros);
    void findInfoFrame(std::span<const std::uint8_t> header);

    OutputFormat format_;
    std::optional<std::uint64_t> stampAt_;
    // Ogg: the page that holds the text, as written.
    std::uint64_t pageAt_ = 0;
    std::vector<std::uint8_t> page_;
    // WAV: its chunks.
    std::optional<std::uint64_t> bextAt_;  // the bext chunk's data
    std::optional<std::uint64_t> junkAt_;  // the chunk kept for ds64
    std::optional<std::uint64_t> dataAt_;  // the data chunk's head
    bool rf64_ = false;
    // MP3: the Info frame, and where its Xing tag begins in it.
    std::optional<std::uint64_t> infoFrameAt_;
    std::size_t xingOffset_ = 0;
    std::vector<std::uint8_t> infoFrame_;
};

}  // namespace olvo::encoder
