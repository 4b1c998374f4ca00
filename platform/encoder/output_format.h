#pragma once
// The kinds of file a station can record into. The design's file (WMA sound
// with the background video, in ASF) is the default; the others hold the
// sound alone, in a form any tool opens: FLAC, Ogg Opus, MP3 and broadcast
// WAV (its bext chunk tells the station and when the first sample was
// captured).

#include <optional>
#include <string>
#include <string_view>

namespace olvo::encoder {

enum class OutputFormat { Wma, Flac, Opus, Mp3, Wav };

// "wma", "flac", "opus", "mp3", "wav" (any case); nothing for anything else.
std::optional<OutputFormat> outputFormatNamed(std::string_view name);
const char* outputFormatName(OutputFormat format);
// The recording's ending: ".wmv" for the design's file (it carries a video
// track), else the sound format's own.
const char* outputExtension(OutputFormat format);
// The media type a recording of the format is served as (HTTP's Content-Type).
const char* outputMediaType(OutputFormat format);
// The format a recording's file name ends in; nothing for another ending.
std::optional<OutputFormat> outputFormatOfFile(std::string_view fileName);
// The FFmpeg muxer and audio encoder of a sound format (the design's file
// takes its codec from its profile).
const char* outputMuxer(OutputFormat format);
const char* outputAudioEncoder(OutputFormat format);
// The sample rate the file is coded at: Opus codes 48 kHz only, every other
// format the recording's 44 100 Hz.
int outputSampleRate(OutputFormat format);

// Whether the format takes a bit rate (the lossy sound formats; the design's
// file keeps its profile's), its default, and why a bit rate (bits a second)
// cannot be used; empty when it can.
bool takesBitrate(OutputFormat format);
int defaultBitrate(OutputFormat format);
std::string bitrateRefusal(OutputFormat format, int bitsPerSecond);
// "96k", "96000", "128 k": bits a second; nothing when not such a number.
std::optional<int> parseBitrate(std::string_view text);

}  // namespace olvo::encoder
