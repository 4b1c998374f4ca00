#pragma once
// Text files of the system: Windows-1250 on disk, UTF-8 in the programs, with
// the line end each file kind uses (CR LF for settings, state, logs and scripts;
// LF alone for subtitle files).

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace olvo::text {

enum class LineEnd { CrLf, Lf };
enum class OpenMode { Truncate, Append };
// Who may read a file written anew: as the process's umask lets everyone, or
// its owner alone (a file that holds a password).
enum class FileAccess { AsUsual, OwnerOnly };

std::string_view lineEndText(LineEnd lineEnd) noexcept;

// A buffered writer: text is converted to the code page as it is written and
// kept in a buffer until it fills up, flush() is called or the file is closed.
// Errors are system error codes (errno values).
class TextFileWriter {
public:
    explicit TextFileWriter(LineEnd lineEnd = LineEnd::CrLf);
    ~TextFileWriter();
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    std::error_code open(const std::filesystem::path& path, OpenMode mode, FileAccess access = FileAccess::AsUsual);
    bool isOpen() const noexcept { return fd_ >= 0; }
    // The file descriptor, for callers that lock the file; -1 when closed.
    int fd() const noexcept { return fd_; }

    std::error_code write(std::string_view utf8);
    // Writes bytes that are already in the code page (no conversion).
    std::error_code writeAnsi(std::string_view ansi);
    std::error_code writeLine(std::string_view utf8);
    // Hands the buffer to the kernel, so the text is in the file when this returns.
    std::error_code flush();
    // Flushes and closes; the writer can be opened again afterwards. The file
    // is closed even when the last flush fails.
    std::error_code close();

private:
    std::error_code writeAll(const char* data, size_t size);

    LineEnd lineEnd_;
    int fd_ = -1;
    std::string buffer_;
};

// Writes the lines, each followed by the line end, replacing the file.
std::error_code writeTextFile(const std::filesystem::path& path, const std::vector<std::string>& lines,
                              LineEnd lineEnd);

// Writes the lines whole or not at all: into a temporary file beside `path`,
// synced to the disk, then renamed over it. On failure the old file is left
// as it was and the temporary file is removed.
// With FileAccess::OwnerOnly the file is its owner's alone from its first byte.
std::error_code replaceTextFile(const std::filesystem::path& path, const std::vector<std::string>& lines,
                                LineEnd lineEnd, FileAccess access = FileAccess::AsUsual);
// The same for bytes written as they are (a UTF-8 file, for one).
std::error_code replaceFileBytes(const std::filesystem::path& path, std::string_view bytes,
                                 FileAccess access = FileAccess::AsUsual);

// Reads a whole text file as lines (UTF-8). CR LF, LF and a lone CR all end a
// line; a last line without a line end still counts, an empty tail does not.
std::error_code readTextLines(const std::filesystem::path& path, std::vector<std::string>& lines);
// The same, but a file that is valid UTF-8 with letters beyond ASCII (saved
// so by an editor) is read as UTF-8, and `wasUtf8` says so.
std::error_code readTextLines(const std::filesystem::path& path, std::vector<std::string>& lines, bool& wasUtf8);

// Splits text already in memory the same way readTextLines does.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace olvo::text
