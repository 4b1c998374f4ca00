#include "timecode/timecode.h"

#include "platform/text/code_page.h"
#include "platform/text/text_file.h"

#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace olvo::timecode {
namespace {

using std::int32_t;
using std::int64_t;

std::error_code overflowError() { return std::make_error_code(std::errc::value_too_large); }

bool addChecked(int32_t a, int32_t b, int32_t& out) { return !__builtin_add_overflow(a, b, &out); }

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Appends a number with at least two digits ("07", "123", "-05").
char* putTwoDigitsAtLeast(char* out, int32_t value) {
    if (value >= 0 && value < 100) {  // every minute and second, nearly every hour
        std::memcpy(out, kTwoDigits + 2 * value, 2);
        return out + 2;
    }
    int64_t v = value;
    if (v < 0) {
        *out++ = '-';
        v = -v;
    }
    char digits[12];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    if (n < 2) digits[n++] = '0';
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* putUnsigned(char* out, int64_t value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *out++ = digits[--n];
    return out;
}

char* putText(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Writes the timecode of n and returns the end; the clock is its first 8
// characters for any n from 0 up to two days.
char* putTimecode(char* out, int32_t n) {
    int32_t h = n / 3600;
    int32_t m = (n - 3600 * h) / 60;
    int32_t s = n - 3600 * h - 60 * m;
    if (h > 23) h -= 24;
    out = putTwoDigitsAtLeast(out, h);
    *out++ = ':';
    out = putTwoDigitsAtLeast(out, m);
    *out++ = ':';
    out = putTwoDigitsAtLeast(out, s);
    return putText(out, ".000");
}

// Days from 1970-01-01 of the date the given number of seconds after midnight
// of startDate; nothing when the date leaves the years 1 to 9999.
std::optional<std::chrono::year_month_day> dateAfter(std::chrono::sys_days startDate, int64_t seconds) {
    int64_t days = seconds / 86400;
    if (seconds % 86400 < 0) --days;  // floor, so a negative second lands on the day before
    const std::chrono::year_month_day date{startDate + std::chrono::days{days}};
    if (!date.ok() || date.year() < std::chrono::year{1} || date.year() > std::chrono::year{9999})
        return std::nullopt;
    return date;
}

bool mediaFileExists(std::string_view mediaPath) {
    struct stat st {};
    return ::stat(std::string(mediaPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<int32_t> readPart(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int32_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');  // at most two digits
    }
    return value;
}

}  // namespace

std::string SecondsToTimecode(int32_t seconds) {
    char buffer[48];
    char* end = putTimecode(buffer, seconds);
    return std::string(buffer, end);
}

std::optional<int32_t> TimecodeToSeconds(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (c != ':') digits.push_back(c);
    const std::string_view d(digits);
    const auto hours = readPart(d.substr(0, 2));
    const auto minutes = readPart(d.size() > 2 ? d.substr(2, 2) : std::string_view{});
    const auto seconds = readPart(d.size() >= 2 ? d.substr(d.size() - 2) : d);
    if (!hours || !minutes || !seconds) return std::nullopt;
    return *hours * 3600 + *minutes * 60 + *seconds;
}

std::string formatDate(std::chrono::year_month_day date) {
    char buffer[16];
    char* out = buffer;
    const int year = static_cast<int>(date.year());
    out = putUnsigned(out, year / 1000 % 10);
    out = putUnsigned(out, year / 100 % 10);
    out = putTwoDigitsAtLeast(out, year % 100);
    *out++ = '.';
    out = putTwoDigitsAtLeast(out, static_cast<int32_t>(static_cast<unsigned>(date.month())));
    *out++ = '.';
    out = putTwoDigitsAtLeast(out, static_cast<int32_t>(static_cast<unsigned>(date.day())));
    return std::string(buffer, out);
}

int mediaEndingCharacters(std::string_view mediaPath) {
    auto endsWith = [mediaPath](std::string_view ending) {
        if (mediaPath.size() < ending.size()) return false;
        const std::string_view tail = mediaPath.substr(mediaPath.size() - ending.size());
        for (size_t i = 0; i < ending.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(tail[i])) != ending[i]) return false;
        return true;
    };
    return endsWith(".flac") || endsWith(".opus") ? 5 : 4;
}

std::optional<SubtitleNames> subtitleNamesFor(std::string_view mediaPath) {
    // Characters, not bytes: step back over UTF-8 continuation bytes.
    size_t end = mediaPath.size();
    const int ending = mediaEndingCharacters(mediaPath);
    for (int removed = 0; removed < ending; ++removed) {
        if (end == 0) return std::nullopt;
        --end;
        while (end > 0 && (static_cast<unsigned char>(mediaPath[end]) & 0xC0) == 0x80) --end;
    }
    const std::string base(mediaPath.substr(0, end));
    return SubtitleNames{base + ".sub", base + ".startsub", base + ".stopsub"};
}

namespace {

// The local time of a moment: its offset from UTC in seconds.
int64_t utcOffsetAt(int64_t moment) {
    const time_t t = static_cast<time_t>(moment);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

// The offsets of consecutive seconds, asking the zone about twice an hour: a
// zone never changes its offset twice within an hour, so equal offsets an
// hour apart hold for every second between them.
class OffsetsAlong {
public:
    int64_t at(int64_t moment) {
        if (moment >= from_ && moment < until_) return offset_;
        constexpr int64_t kSpan = 3600;
        from_ = moment;
        offset_ = utcOffsetAt(moment);
        if (utcOffsetAt(moment + kSpan) == offset_) {
            until_ = moment + kSpan;
            return offset_;
        }
        // The change lies within the hour: find its first second.
        int64_t same = moment, changed = moment + kSpan;
        while (changed - same > 1) {
            const int64_t middle = same + (changed - same) / 2;
            (utcOffsetAt(middle) == offset_ ? same : changed) = middle;
        }
        until_ = changed;
        return offset_;
    }

private:
    int64_t from_ = 0, until_ = 0, offset_ = 0;
};

// The wall clock of a recording's first second and the moment it was.
// Cue k shows start + (k - 1) seconds of wall clock after midnight of
// startDate, moved by every change of the zone's offset since the start, so
// a spring or autumn change inside a file is on its cues.
struct WallStart {
    int32_t start;                     // seconds after midnight of startDate
    std::chrono::year_month_day startDate;
    int64_t moment;                    // seconds since 1970-01-01 UTC
    int64_t offset;                    // the offset that turns the moment into start and startDate
};

// A local date and time of day as a moment. In the autumn's repeated hour
// the first (summer-time) pass is taken; a time the spring change skips is
// read with the offset before the change (02:30 is 03:30 summer time).
WallStart wallStartOf(int32_t start, std::chrono::year_month_day startDate) {
    const int64_t civil = static_cast<int64_t>(std::chrono::sys_days{startDate}.time_since_epoch().count()) * 86400 + start;
    // A zone changes its offset at most once within a day either side.
    const int64_t before = utcOffsetAt(civil - 86400), after = utcOffsetAt(civil + 86400);
    std::optional<int64_t> first;
    int64_t firstOffset = before;
    for (const int64_t offset : {before, after}) {
        const int64_t moment = civil - offset;
        if (utcOffsetAt(moment) == offset && (!first || moment < *first)) {
            first = moment;
            firstOffset = offset;
        }
    }
    if (!first) return {start, startDate, civil - before, before};
    return {start, startDate, *first, firstOffset};
}

// The wall clock of a moment: its second of the day and its date.
std::optional<WallStart> wallStartAt(int64_t moment) {
    // Years 1 to 9999 in UTC; a day's margin either side for the zone.
    constexpr int64_t kFirst = -62135596800 + 86400, kLast = 253402300799 - 86400;
    if (moment < kFirst || moment > kLast) return std::nullopt;
    const int64_t offset = utcOffsetAt(moment);
    const int64_t civil = moment + offset;
    int64_t days = civil / 86400;
    if (civil % 86400 < 0) --days;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    if (!date.ok()) return std::nullopt;
    return WallStart{static_cast<int32_t>(civil - days * 86400), date, moment, offset};
}

}  // namespace

// Every cue of a recording handed to `write` in order; the first failure
// ends it and is returned.
static std::error_code writeCues(const WallStart& wall, int32_t duration, std::string_view channel,
                                 const std::function<std::error_code(std::string_view)>& write,
                                 const ProgressHook& progress) {
    const int32_t start = wall.start;
    int32_t last = 0;
    if (!addChecked(start, duration, last)) return overflowError();

    const std::string channelAnsi = text::toAnsi(channel);
    const std::chrono::sys_days startDay{wall.startDate};
    const int64_t total = static_cast<int64_t>(last) - start + 1;

    // The date text changes once a day: compute it only then.
    int64_t dateDay = INT64_MIN;
    std::string dateText;

    std::string cue(channelAnsi.size() + 128, '\0');
    // The end of one cue's timing is the start of the next one's.
    char timing[48];
    size_t timingLength = static_cast<size_t>(putTimecode(timing, 0) - timing);
    OffsetsAlong offsets;
    for (int64_t elapsed = 0; elapsed <= static_cast<int64_t>(last) - start; ++elapsed) {
        int32_t k = 0;
        if (!addChecked(static_cast<int32_t>(elapsed), 1, k)) return overflowError();
        // The second's wall clock, after midnight of the start date.
        const int64_t i64 = start + elapsed + (offsets.at(wall.moment + elapsed) - wall.offset);
        if (i64 < INT32_MIN || i64 > INT32_MAX) return overflowError();
        const auto i = static_cast<int32_t>(i64);

        const int64_t day = (i64 >= 0 ? i64 : i64 - 86399) / 86400;
        if (day != dateDay) {
            const auto date = dateAfter(startDay, i64);
            if (!date) return overflowError();
            dateText = formatDate(*date);
            dateDay = day;
        }

        char* out = cue.data();
        out = putUnsigned(out, k);
        *out++ = '\n';
        out = putText(out, std::string_view(timing, timingLength));
        out = putText(out, " --> ");
        char* const end = putTimecode(out, k);
        std::memcpy(timing, out, static_cast<size_t>(end - out));
        timingLength = static_cast<size_t>(end - out);
        out = end;
        *out++ = '\n';
        out = putText(out, "Ch:");
        out = putText(out, channelAnsi);
        out = putText(out, ", D: ");
        out = putText(out, dateText);
        out = putText(out, ", T: ");
        char clock[48];
        putTimecode(clock, i);
        out = putText(out, std::string_view(clock, 8));
        *out++ = '\n';
        *out++ = '\n';
        if (auto ec = write(std::string_view(cue.data(), static_cast<size_t>(out - cue.data())))) return ec;
        if (progress) progress(static_cast<int64_t>(k), total);
    }
    return {};
}

namespace {

std::optional<WallStart> wallStartOf(int32_t start, std::chrono::year_month_day startDate,
                                     std::optional<std::chrono::sys_seconds> startMoment) {
    if (startMoment) return wallStartAt(startMoment->time_since_epoch().count());
    if (!startDate.ok()) return std::nullopt;
    return wallStartOf(start, startDate);
}

std::error_code writeFile(std::string_view mediaPath, int32_t start, int32_t duration,
                          std::chrono::year_month_day startDate, std::optional<std::chrono::sys_seconds> startMoment,
                          std::string_view channel, const ProgressHook& progress) {
    const auto names = subtitleNamesFor(mediaPath);
    if (!names) return std::make_error_code(std::errc::invalid_argument);
    if (!mediaFileExists(mediaPath)) return std::make_error_code(std::errc::no_such_file_or_directory);

    text::TextFileWriter file(text::LineEnd::Lf);
    if (auto ec = file.open(names->subtitle, text::OpenMode::Truncate)) return ec;
    const auto wall = wallStartOf(start, startDate, startMoment);
    if (!wall) {
        file.close();
        return std::make_error_code(startMoment ? std::errc::value_too_large : std::errc::invalid_argument);
    }
    // On a failure, whatever was written before stays on disk.
    if (auto ec = writeCues(*wall, duration, channel,
                            [&file](std::string_view cue) { return file.writeAnsi(cue); }, progress)) {
        file.close();
        return ec;
    }
    return file.close();
}

std::optional<std::string> cues(int32_t start, int32_t duration, std::chrono::year_month_day startDate,
                                std::optional<std::chrono::sys_seconds> startMoment, std::string_view channel) {
    const auto wall = wallStartOf(start, startDate, startMoment);
    if (!wall) return std::nullopt;
    std::string text;
    const std::error_code ec = writeCues(*wall, duration, channel,
                                         [&text](std::string_view cue) {
                                             text.append(cue);
                                             return std::error_code{};
                                         },
                                         {});
    if (ec) return std::nullopt;
    return text;
}

}  // namespace

std::error_code WriteTimecodeFile(std::string_view mediaPath, int32_t start, int32_t duration,
                                  std::chrono::year_month_day startDate, std::string_view channel,
                                  const ProgressHook& progress) {
    return writeFile(mediaPath, start, duration, startDate, std::nullopt, channel, progress);
}

std::error_code WriteTimecodeFileFrom(std::string_view mediaPath, std::chrono::sys_seconds startMoment,
                                      int32_t duration, std::string_view channel, const ProgressHook& progress) {
    return writeFile(mediaPath, 0, duration, {}, startMoment, channel, progress);
}

std::optional<std::string> TimecodeCues(int32_t start, int32_t duration, std::chrono::year_month_day startDate,
                                        std::string_view channel) {
    return cues(start, duration, startDate, std::nullopt, channel);
}

std::optional<std::string> TimecodeCuesFrom(std::chrono::sys_seconds startMoment, int32_t duration,
                                            std::string_view channel) {
    return cues(0, duration, {}, startMoment, channel);
}

}  // namespace olvo::timecode
