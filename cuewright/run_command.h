#pragma once
// Cuewright: writes the timecode subtitle file of a recording from five
// command-line fields and tells the recorder through marker files that it is
// working (".startsub") and that it has finished (".stopsub").

#include <chrono>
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
// Arguments after the fifth are ignored; an empty argument is an empty field.
int RunCommand(const std::vector<std::string>& fields);

// "yyyy.MM.dd.", "yyyy.MM.dd" or "yyyy-MM-dd", a real calendar date.
std::optional<std::chrono::year_month_day> parseDateField(std::string_view text);

// A decimal integer with an optional sign that fits in 32 bits.
std::optional<std::int32_t> parseIntegerField(std::string_view text);

}  // namespace olvo::cuewright
