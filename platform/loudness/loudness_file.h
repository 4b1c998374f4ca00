#pragma once
// A recording's loudness, minute by minute, in a small text file beside it:
// named like it with the ending `.loudness`, a comment line first, then one
// line a minute (the part of it the recording holds), written as each minute
// is over, so the file being recorded has its minutes up to the last whole
// one. Fields, tab-separated, `-` for none: the minute's first second (since
// 1970 UTC), frames measured, integrated loudness, momentary maximum,
// short-term maximum and minimum (LUFS), true peak (dBTP), clipped samples,
// correlation, the left and right RMS levels and sample peaks (dBFS).

#include "platform/loudness/loudness_meter.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace olvo::loudness {

std::filesystem::path loudnessPath(const std::filesystem::path& recording);

std::string formatRecord(const MinuteRecord& record);
// Nothing for a line that is not a record.
std::optional<MinuteRecord> parseRecord(const std::string& line);

// A new file for the recording (one left by an earlier recording of the same
// name is replaced); then the minutes are appended as they close.
std::error_code startLoudnessFile(const std::filesystem::path& recording);
std::error_code appendLoudness(const std::filesystem::path& recording, const std::vector<MinuteRecord>& records);

// The minutes of a recording, in order; none without the file. Only a
// regular file is read (never through a symbolic link); lines that cannot be
// read are passed over.
std::vector<MinuteRecord> readLoudness(const std::filesystem::path& recording);

}  // namespace olvo::loudness
