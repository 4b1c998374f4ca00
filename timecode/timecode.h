#pragma once
// The timecode subtitle file: one cue per second of a recording, showing the
// station's short name, the date and the wall-clock time of that second.
// Shared by Cuewright, Stampwell and the recorder.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace olvo::timecode {

// "hh:mm:ss.000" for a number of seconds. Hours of 24 or more are folded back
// by 24 once (86400 gives "00:00:00.000", 172800 gives "24:00:00.000").
std::string SecondsToTimecode(std::int32_t seconds);

// A time text "HH:MM:SS" or six digits to whole seconds: colons are removed,
// then the first two characters are the hours, the third and fourth the
// minutes and the last two the seconds. Shorter texts give overlapping parts
// ("0:09:30" reads 00, 93 and 30). Empty or non-numeric parts, and results
// that do not fit in 32 bits, give nothing.
std::optional<std::int32_t> TimecodeToSeconds(std::string_view text);

// "yyyy.mm.dd"
std::string formatDate(std::chrono::year_month_day date);

// File names beside a media file: its path less the last four characters
// (".wmv") plus ".sub", ".startsub" or ".stopsub"; less five for the
// recorder's sound formats with a longer ending (".flac", ".opus"). Empty
// when the path is shorter than four characters.
struct SubtitleNames {
    std::string subtitle;
    std::string startMarker;
    std::string stopMarker;
};
std::optional<SubtitleNames> subtitleNamesFor(std::string_view mediaPath);
// The characters of a media path's ending that the names beside it replace: 5
// for ".flac" and ".opus", else 4.
int mediaEndingCharacters(std::string_view mediaPath);

// Called after every cue with the number of cues written so far and the total.
using ProgressHook = std::function<void(std::int64_t written, std::int64_t total)>;

// Writes the subtitle file of the media file: duration + 1 cues, cue k for
// the second that begins k - 1 seconds after the start, the channel shown
// after "Ch:". The start is `start` seconds after midnight of `startDate` on
// the local clock (the TZ zone); in the autumn's repeated hour its first
// (summer-time) pass. Every cue shows the wall clock of its own second, so a
// daylight-saving change inside the recording is on the cues (the spring
// one jumps from 01:59:59 to 03:00:00, the autumn one repeats 02:00:00 to
// 02:59:59).
// An existing subtitle file is replaced; a negative duration leaves it empty.
//
// Failures are system error codes:
//  - invalid_argument: media path shorter than four characters (nothing
//    created), or an invalid start date
//  - no_such_file_or_directory: no file at the media path (nothing created)
//  - value_too_large: 32-bit overflow or a date past year 9999
//  - any error of creating or writing the subtitle file.
// After a failure while writing, the part written so far stays and the file is closed.
std::error_code WriteTimecodeFile(std::string_view mediaPath, std::int32_t start, std::int32_t duration,
                                  std::chrono::year_month_day startDate, std::string_view channel,
                                  const ProgressHook& progress = {});

// The same file for a recording whose first second is known as a moment: its
// date and wall clock are the local ones of that moment, so a start in
// either pass of the repeated autumn hour is shown as it was.
std::error_code WriteTimecodeFileFrom(std::string_view mediaPath, std::chrono::sys_seconds startMoment,
                                      std::int32_t duration, std::string_view channel,
                                      const ProgressHook& progress = {});

// The same cues as the subtitle file would hold, in the system's code page
// with LF line ends (a clip's subtitles); nothing on a 32-bit overflow or an
// invalid date.
std::optional<std::string> TimecodeCues(std::int32_t start, std::int32_t duration, std::chrono::year_month_day startDate,
                                        std::string_view channel);
std::optional<std::string> TimecodeCuesFrom(std::chrono::sys_seconds startMoment, std::int32_t duration,
                                            std::string_view channel);

}  // namespace olvo::timecode
