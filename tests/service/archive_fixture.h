#pragma once
// Recordings of a station's archive made for tests: each file named by the
// recorder's pattern and holding, in every second of wall-clock time, a tone
// of its own, so a test can tell from the sound which second it hears.

#include <QDateTime>

#include <filesystem>
#include <string>

namespace olvo::test {

// The tone of a wall-clock second (seconds since midnight): 300 Hz plus
// 100 Hz for the last digit of the second, 300 … 1200 Hz, so that two
// seconds side by side always differ by 100 Hz or more.
double secondTone(int secondOfDay);

// <short>-yyyyMMdd-HHmmss-<length hhmmss>-R64.wmv in `media`, as the recorder
// writes it: WMA v2 at 64 kbit/s, 44 100 Hz stereo, with a 1 frame a second
// WMV picture, made by the ffmpeg program. `seconds` of sound starting at
// `start`; `namedSeconds` (the length in the name) defaults to the same.
std::filesystem::path makeArchiveRecording(const std::filesystem::path& media, const std::string& shortName,
                                           const QDateTime& start, double seconds, int namedSeconds = -1);

}  // namespace olvo::test
