/*
 * Writes text through a 64 KiB buffer in the Windows-1250 code page and reads it back as UTF-8
 * lines. Text goes from write() through writeAnsi() into the buffer, and flush() passes it to
 * writeAll(), which loops until the kernel has taken it. Whole-file replacement uses the same
 * writer on a temporary file and renames it at the end. Reading loads the file in one piece,
 * converts it, then splits it.
 */
#include "platform/text/text_file.h"

#include "platform/text/code_page.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace olvo::text {
namespace {

constexpr size_t kBufferSize = 64 * 1024;

// Reads errno, so it has to run before another system call can change it.
std::error_code lastError() { return {errno, std::system_category()}; }

}  // namespace

std::string_view lineEndText(LineEnd lineEnd) noexcept { return lineEnd == LineEnd::CrLf ? "\r\n" : "\n"; }

TextFileWriter::TextFileWriter(LineEnd lineEnd) : lineEnd_(lineEnd) { buffer_.reserve(kBufferSize); }

// An error of this last flush is lost; a caller that needs it calls close() itself.
TextFileWriter::~TextFileWriter() { close(); }

std::error_code TextFileWriter::open(const std::filesystem::path& path, OpenMode mode, FileAccess access) {
    close();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == OpenMode::Append ? O_APPEND : O_TRUNC);
    // The mode counts only when this call creates the file; an existing file keeps its
    // permissions.
    fd_ = ::open(path.c_str(), flags, access == FileAccess::OwnerOnly ? 0600 : 0666);
    if (fd_ < 0) return lastError();
    return {};
}

std::error_code TextFileWriter::write(std::string_view utf8) {
    if (isAscii(utf8)) return writeAnsi(utf8);
    return writeAnsi(toAnsi(utf8));
}

std::error_code TextFileWriter::writeAnsi(std::string_view ansi) {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    // With 65,000 bytes held, 1,000 more would make 66,000, over 65,536, so the old bytes go out
    // first and the new ones are then buffered. A sum of exactly 65,536 still fits.
    if (buffer_.size() + ansi.size() > kBufferSize) {
        if (auto ec = flush()) return ec;
        // The buffer is empty by now, so writing a large piece directly keeps the byte order.
        if (ansi.size() >= kBufferSize) return writeAll(ansi.data(), ansi.size());
    }
    buffer_.append(ansi);
    return {};
}

std::error_code TextFileWriter::writeLine(std::string_view utf8) {
    if (auto ec = write(utf8)) return ec;
    return writeAnsi(lineEndText(lineEnd_));
}

std::error_code TextFileWriter::flush() {
    if (fd_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
    auto ec = writeAll(buffer_.data(), buffer_.size());
    // Emptied after a failure too: part of it may already be written, and a second flush would
    // repeat that part.
    buffer_.clear();
    return ec;
}

std::error_code TextFileWriter::writeAll(const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round offers the
        // other 6.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

std::error_code TextFileWriter::close() {
    if (fd_ < 0) return {};
    std::error_code ec = flush();
    if (::close(fd_) != 0 && !ec) ec = lastError();
    // Makes a second close() do nothing, so it cannot close a descriptor number since given to
    // another file.
    fd_ = -1;
    return ec;
}

// Truncates the file in place, so a failure midway leaves it partly written.
std::error_code writeTextFile(const std::filesystem::path& path, const std::vector<std::string>& lines,
                              LineEnd lineEnd) {
    TextFileWriter writer(lineEnd);
    if (auto ec = writer.open(path, OpenMode::Truncate)) return ec;
    for (const auto& line : lines)
        if (auto ec = writer.writeLine(line)) {
            writer.close();
            return ec;
        }
    return writer.close();
}

std::error_code replaceFileBytes(const std::filesystem::path& path, std::string_view bytes, FileAccess access) {
    std::filesystem::path temporary = path;
    temporary += ".tmp-" + std::to_string(::getpid());
    // A temporary file left by a process of the same number is not reused with its access.
    ::unlink(temporary.c_str());
    TextFileWriter writer(LineEnd::Lf);
    std::error_code ec = writer.open(temporary, OpenMode::Truncate, access);
    if (!ec) ec = writer.writeAnsi(bytes);
    // fsync() covers only what the kernel already has, so the buffer must be flushed before it.
    if (!ec) ec = writer.flush();
    if (!ec && ::fsync(writer.fd()) != 0) ec = lastError();
    const std::error_code closed = writer.close();
    if (!ec) ec = closed;
    // Renamed only after every earlier step succeeded; readers of the path see either the old
    // content or the new.
    if (!ec && ::rename(temporary.c_str(), path.c_str()) != 0) ec = lastError();
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ec;
}

std::error_code replaceTextFile(const std::filesystem::path& path, const std::vector<std::string>& lines,
                                LineEnd lineEnd, FileAccess access) {
    std::string bytes;
    for (const auto& line : lines) bytes += toAnsi(line) + std::string(lineEndText(lineEnd));
    return replaceFileBytes(path, bytes, access);
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.emplace_back(text.substr(begin, i - begin));
        // Takes CR LF as one end: "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps its empty
        // middle line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        begin = i + 1;
    }
    if (begin < text.size()) lines.emplace_back(text.substr(begin));
    return lines;
}

namespace {

std::error_code readFileBytes(const std::filesystem::path& path, std::string& raw) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return lastError();
    raw.clear();
    char chunk[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved before close(), which may overwrite errno.
            auto ec = lastError();
            ::close(fd);
            return ec;
        }
        if (n == 0) break;
        raw.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

}  // namespace

std::error_code readTextLines(const std::filesystem::path& path, std::vector<std::string>& lines) {
    lines.clear();
    std::string raw;
    if (auto ec = readFileBytes(path, raw)) return ec;
    lines = splitLines(fromAnsi(raw));
    return {};
}

std::error_code readTextLines(const std::filesystem::path& path, std::vector<std::string>& lines, bool& wasUtf8) {
    lines.clear();
    std::string raw;
    if (auto ec = readFileBytes(path, raw)) return ec;
    // Plain ASCII gives false; fromAnsi() returns it unchanged.
    wasUtf8 = isUtf8WithLetters(raw);
    lines = splitLines(wasUtf8 ? raw : fromAnsi(raw));
    return {};
}

}  // namespace olvo::text
