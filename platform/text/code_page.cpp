#include "platform/text/code_page.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace olvo::text {
namespace {

constexpr const char* kAnsiCodePage = "WINDOWS-1250";

// One conversion descriptor per direction and thread: iconv descriptors keep
// state and must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; each input sequence the target cannot hold
    // (or that is malformed) is skipped and a '?' written in its place.
    std::string convert(std::string_view input, size_t (*sequenceLength)(std::string_view)) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset shift state
        std::string out;
        out.reserve(input.size() * 2 + 8);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char chunk[1024];
        while (inLeft > 0) {
            char* outPtr = chunk;
            size_t outLeft = sizeof chunk;
            size_t rc = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            out.append(chunk, static_cast<size_t>(outPtr - chunk));
            if (rc != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ (not representable / malformed) or EINVAL (truncated input).
            size_t skip = sequenceLength(std::string_view(in, inLeft));
            in += skip;
            inLeft -= skip;
            out.push_back('?');
        }
        return out;
    }

private:
    iconv_t cd_;
};

// Length of the UTF-8 sequence at the front of the text, at least 1 and never
// past its end, so a malformed byte costs exactly one '?'.
size_t utf8SequenceLength(std::string_view s) {
    const auto lead = static_cast<unsigned char>(s[0]);
    size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (len > s.size()) return 1;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    return len;
}

size_t singleByte(std::string_view) { return 1; }

}  // namespace

bool isAscii(std::string_view text) noexcept {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

std::string toAnsi(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    thread_local Converter converter(kAnsiCodePage, "UTF-8");
    return converter.convert(utf8, utf8SequenceLength);
}

std::string fromAnsi(std::string_view ansi) {
    if (isAscii(ansi)) return std::string(ansi);
    thread_local Converter converter("UTF-8", kAnsiCodePage);
    return converter.convert(ansi, singleByte);
}

bool fitsAnsi(std::string_view utf8) { return fromAnsi(toAnsi(utf8)) == utf8; }

bool isUtf8WithLetters(std::string_view bytes) noexcept {
    bool beyondAscii = false;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                              : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || i + length > bytes.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    return beyondAscii;
}

}  // namespace olvo::text
