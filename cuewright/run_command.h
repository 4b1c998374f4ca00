#pragma once
// Cuewright: writes the timecode subtitle file of a recording from five
// command-line fields and tells the recorder through marker files that it is
// working (".startsub") and that it has finished (".stopsub").

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olvo::cuewright {

// Exit statuses. Nobody reads them; they only tell a person or a test where a
// run ended. Only Finished leaves the stop marker.
enum ExitStatus : int {
    Finished = 0,
    NoArguments = 10,
    MediaPathTooShort = 11,
    StartMarkerFailed = 12,
    BadFields = 13,
    StopMarkerFailed = 14,
    UnknownOption = 15,  // a first argument starting with "--" that is not --help or --version
};

// Fields: media path, start second, duration in seconds, start date, channel.
// After the fifth, "--start-utc=EPOCH_SECONDS" gives the moment of the first
// second (seconds since 1970-01-01 UTC): the cues then take their date and
// wall clock from it in the local zone, so a start in either pass of the
// repeated autumn hour is right; START and DATE are still required and
// checked. Other arguments after the fifth are ignored; an empty argument is
// an empty field. Without the moment the start is the local DATE and START,
// in the repeated hour its first pass. Either way each cue shows the wall
// clock of its own second, daylight-saving changes included.
int RunCommand(const std::vector<std::string>& fields);

// A decimal number of seconds since 1970-01-01 UTC, with an optional sign.
std::optional<std::int64_t> parseEpochSeconds(std::string_view text);

// "yyyy.MM.dd.", "yyyy.MM.dd" or "yyyy-MM-dd", a real calendar date.
std::optional<std::chrono::year_month_day> parseDateField(std::string_view text);

// A decimal integer with an optional sign that fits in 32 bits.
std::optional<std::int32_t> parseIntegerField(std::string_view text);

}  // namespace olvo::cuewright
