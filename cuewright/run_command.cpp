#include "cuewright/run_command.h"

#include "timecode/timecode.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace olvo::cuewright {
namespace {

bool isDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

int digitsValue(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

bool createEmptyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    return ::close(fd) == 0;
}

// Renames without ever replacing an existing file at the new name.
bool renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without RENAME_NOREPLACE: link() refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

constexpr std::string_view kStartUtcOption = "--start-utc=";

// The value of the last --start-utc= among the arguments after the fifth;
// nothing when none is given. Other arguments there are ignored.
std::optional<std::string_view> startUtcText(const std::vector<std::string>& fields) {
    std::optional<std::string_view> text;
    for (std::size_t i = 5; i < fields.size(); ++i)
        if (std::string_view(fields[i]).starts_with(kStartUtcOption))
            text = std::string_view(fields[i]).substr(kStartUtcOption.size());
    return text;
}

}  // namespace

std::optional<std::int64_t> parseEpochSeconds(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Eighteen digits reach far past any calendar date the cues can show.
    if (!isDigits(text) || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) value = value * 10 + (c - '0');
    return negative ? -value : value;
}

std::optional<std::chrono::year_month_day> parseDateField(std::string_view text) {
    // Only the dotted form may end in a dot: "2006.02.14." but not "2006-02-14.".
    if (text.size() == 11 && text.back() == '.' && text[4] == '.') text.remove_suffix(1);
    if (text.size() != 10) return std::nullopt;
    const char separator = text[4];
    if ((separator != '.' && separator != '-') || text[7] != separator) return std::nullopt;
    const auto year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
    if (!isDigits(year) || !isDigits(month) || !isDigits(day)) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{digitsValue(year)},
                                           std::chrono::month{static_cast<unsigned>(digitsValue(month))},
                                           std::chrono::day{static_cast<unsigned>(digitsValue(day))}};
    if (!date.ok() || date.year() < std::chrono::year{1}) return std::nullopt;
    return date;
}

std::optional<std::int32_t> parseIntegerField(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!isDigits(text)) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        value = value * 10 + (c - '0');
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

int RunCommand(const std::vector<std::string>& fields) {
    if (fields.empty()) return NoArguments;

    const auto names = timecode::subtitleNamesFor(fields[0]);
    if (!names) return MediaPathTooShort;

    if (!createEmptyFile(names->startMarker)) return StartMarkerFailed;

    // From here on a failure leaves the start marker in place for good: the
    // recorder then never sees the run finish.
    if (fields.size() < 5) return BadFields;
    const auto date = parseDateField(fields[3]);
    if (!date) return BadFields;
    const auto duration = parseIntegerField(fields[2]);
    if (!duration) return BadFields;
    const auto start = parseIntegerField(fields[1]);
    if (!start) return BadFields;
    std::optional<std::int64_t> startUtc;
    if (const auto text = startUtcText(fields)) {
        startUtc = parseEpochSeconds(*text);
        if (!startUtc) return BadFields;
    }

    // A failure while writing ends only the writing: the stop marker still follows.
    if (startUtc)
        timecode::WriteTimecodeFileFrom(fields[0], std::chrono::sys_seconds{std::chrono::seconds{*startUtc}}, *duration,
                                        fields[4]);
    else
        timecode::WriteTimecodeFile(fields[0], *start, *duration, *date, fields[4]);

    // The stop marker appears only after the subtitle file is closed.
    if (!renameNoReplace(names->startMarker, names->stopMarker)) return StopMarkerFailed;
    return Finished;
}

}  // namespace olvo::cuewright
