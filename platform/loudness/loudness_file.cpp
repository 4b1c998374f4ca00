/*
 * Turns minute records into lines of tab-separated fields and back, and keeps those lines in a
 * text file beside the recording. Each write opens and closes the file itself, so no descriptor is
 * held from one minute to the next. startLoudnessFile belongs before appendLoudness: it empties
 * the file and writes the header, while an append alone would create a file without one. Reading
 * takes the whole file at once and hands each line to parseRecord, which drops what does not fit.
 */
#include "platform/loudness/loudness_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::loudness {

namespace {

// The leading # makes parseRecord pass the line over.
constexpr const char* kHeader =
    "# minute\tframes\tintegrated\tmomentary_max\tshort_term_max\tshort_term_min\ttrue_peak\tclipped\tcorrelation"
    "\tlevel_left\tlevel_right\tpeak_left\tpeak_right\n";
// This must equal the number of fields formatRecord writes, or every line is refused on reading.
constexpr int kFields = 13;

// The numbers are written and read the same whatever the program's locale
// (a decimal comma would make another reader pass every line over).
std::string number(const std::optional<double>& value, int decimals) {
    // Infinity and NaN are written as none, since readNumber would refuse them and the whole line
    // would be lost.
    if (!value || !std::isfinite(*value)) return "-";
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, *value, std::chars_format::fixed, decimals);
    // A value whose digits do not fit in the buffer, such as 1e300 in fixed notation, also becomes
    // none.
    if (error != std::errc()) return "-";
    return std::string(text, end);
}

// The flag is only ever cleared here, so one flag can gather the outcome of a whole line. The
// field must be used up to its end: "-23.05x" stops at the x and fails.
std::optional<double> readNumber(const std::string& field, bool& ok) {
    if (field == "-") return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) ok = false;
    return value;
}

// Unlike readNumber this takes no "-" for none. A number too large for the type fails, as does a
// minus sign for an unsigned one.
template <typename Int>
Int readInteger(const std::string& field, bool& ok) {
    Int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) ok = false;
    return value;
}

std::error_code writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code writeFile(const std::filesystem::path& path, const std::string& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | flags, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code error = writeAll(fd, bytes);
    // Some errors show only on closing; one from the writing came first and is kept.
    if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
    return error;
}

}  // namespace

std::filesystem::path loudnessPath(const std::filesystem::path& recording) {
    // Only the last ending is replaced, so two recordings in a folder that differ in nothing else
    // share one loudness file.
    std::filesystem::path path = recording;
    return path.replace_extension(".loudness");
}

std::string formatRecord(const MinuteRecord& r) {
    std::string line = std::to_string(r.minute) + '\t' + std::to_string(r.frames);
    // The order of the fields here is the order parseRecord reads them in by index; change both
    // together with the header.
    for (const auto& [value, decimals] : {std::pair{r.integrated, 2}, {r.momentaryMax, 2}, {r.shortTermMax, 2},
                                          {r.shortTermMin, 2}, {r.truePeak, 2}})
        line += '\t' + number(value, decimals);
    line += '\t' + std::to_string(r.clipped) + '\t' + number(r.correlation, 3);
    for (const auto& value : {r.level[0], r.level[1], r.peak[0], r.peak[1]}) line += '\t' + number(value, 2);
    return line;
}

std::optional<MinuteRecord> parseRecord(const std::string& line) {
    if (line.empty() || line[0] == '#') return std::nullopt;
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    if (fields.size() != kFields) return std::nullopt;
    bool ok = true;
    MinuteRecord r;
    r.minute = readInteger<std::int64_t>(fields[0], ok);
    r.frames = readInteger<std::uint64_t>(fields[1], ok);
    r.integrated = readNumber(fields[2], ok);
    r.momentaryMax = readNumber(fields[3], ok);
    r.shortTermMax = readNumber(fields[4], ok);
    r.shortTermMin = readNumber(fields[5], ok);
    r.truePeak = readNumber(fields[6], ok);
    r.clipped = readInteger<std::uint64_t>(fields[7], ok);
    r.correlation = readNumber(fields[8], ok);
    r.level[0] = readNumber(fields[9], ok);
    r.level[1] = readNumber(fields[10], ok);
    r.peak[0] = readNumber(fields[11], ok);
    r.peak[1] = readNumber(fields[12], ok);
    // The minute is a time in seconds, not a count of minutes: 1700000040 passes, 1700000041 does
    // not.
    if (!ok || r.minute % 60 != 0) return std::nullopt;
    return r;
}

std::error_code startLoudnessFile(const std::filesystem::path& recording) {
    return writeFile(loudnessPath(recording), kHeader, O_TRUNC);
}

std::error_code appendLoudness(const std::filesystem::path& recording, const std::vector<MinuteRecord>& records) {
    // With no records the file is not even created.
    if (records.empty()) return {};
    std::string bytes;
    for (const MinuteRecord& record : records) bytes += formatRecord(record) + '\n';
    return writeFile(loudnessPath(recording), bytes, O_APPEND);
}

std::vector<MinuteRecord> readLoudness(const std::filesystem::path& recording) {
    std::vector<MinuteRecord> records;
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a named pipe; the check
    // for a regular file then turns it away.
    const int fd = ::open(loudnessPath(recording).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return records;
    struct stat status {};
    std::string bytes;
    // A minute's line is about a hundred bytes: a day of them is far below this.
    constexpr off_t kLargest = 4 * 1024 * 1024;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kLargest) {
        bytes.resize(static_cast<std::size_t>(status.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        // The file may have shrunk since fstat, or a read may have failed: only the bytes that
        // arrived are parsed.
        bytes.resize(got);
    }
    ::close(fd);
    std::stringstream in(bytes);
    std::string line;
    while (std::getline(in, line))
        if (auto record = parseRecord(line)) records.push_back(*record);
    return records;
}

}  // namespace olvo::loudness
