#pragma once
// Conversion between the programs' UTF-8 text and the Windows-1250 code page
// (the Hungarian ANSI code page) that every text file of the system is written in.

#include <string>
#include <string_view>

namespace olvo::text {

// UTF-8 to Windows-1250. A character the code page cannot hold, and any byte
// that is not valid UTF-8, is written as '?'.
std::string toAnsi(std::string_view utf8);

// Windows-1250 to UTF-8. The few byte values the code page leaves undefined
// are read as '?'.
std::string fromAnsi(std::string_view ansi);

// True when the code page holds every character of the UTF-8 text.
bool fitsAnsi(std::string_view utf8);

// True when the bytes are valid UTF-8 with at least one letter beyond ASCII:
// a file an editor saved in UTF-8 (Windows-1250 text with accents is not).
bool isUtf8WithLetters(std::string_view bytes) noexcept;

// True when every byte is 7-bit ASCII, where both encodings agree.
bool isAscii(std::string_view text) noexcept;

}  // namespace olvo::text
