/*
 * Compares a text with a wildcard pattern, both decoded to code points first so that one pattern
 * step takes one whole character. The matcher walks the two side by side and calls itself only for
 * "*", where it has to try several places to go on from. A companion function turns plain text
 * into a pattern by putting its special characters in brackets.
 */
#include "platform/windows/like_pattern.h"

#include <optional>
#include <string>

namespace olvo::platform {
namespace {

// UTF-8 to code points; a stray byte stands for itself.
std::u32string decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
        // The mask keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) |
        // 0x29 gives U+00E9.
        char32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
        if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) {
            extra = 0;  // a sequence cut short
            c = byte;
        }
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += 1 + static_cast<std::size_t>(extra);
    }
    return out;
}

// Matches c against the list starting after "[" at p; returns the position
// after "]" or nothing when the list is not closed (then "[" is a plain character).
std::optional<std::size_t> matchList(const std::u32string& p, std::size_t at, char32_t c, bool& matched) {
    std::size_t i = at;
    const bool negate = i < p.size() && p[i] == U'!';
    if (negate) ++i;
    bool any = false;
    for (; i < p.size() && p[i] != U']'; ++i) {
        // A "-" right before "]" is no range: "[a-]" takes "a" or "-".
        if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
            any = any || (c >= p[i] && c <= p[i + 2]);
            i += 2;
        } else {
            any = any || c == p[i];
        }
    }
    // Reached the end without "]"; matched is left untouched.
    if (i >= p.size()) return std::nullopt;
    matched = negate ? !any : any;
    return i + 1;
}

// True only when the rest of the text and the rest of the pattern are used up together.
bool matchFrom(const std::u32string& t, std::size_t ti, const std::u32string& p, std::size_t pi) {
    while (pi < p.size()) {
        const char32_t token = p[pi];
        if (token == U'*') {
            while (pi < p.size() && p[pi] == U'*') ++pi;
            if (pi == p.size()) return true;
            // k goes up to t.size() so that "*" can also swallow the whole rest, or nothing at the
            // end of the text.
            for (std::size_t k = ti; k <= t.size(); ++k)
                if (matchFrom(t, k, p, pi)) return true;
            return false;
        }
        // Each token other than "*" needs a character, so an exhausted text fails here.
        if (ti == t.size()) return false;
        const char32_t c = t[ti];
        if (token == U'?') {
            ++pi;
        } else if (token == U'#') {
            if (c < U'0' || c > U'9') return false;
            ++pi;
        } else if (token == U'[') {
            bool matched = false;
            const auto next = matchList(p, pi + 1, c, matched);
            if (next) {
                if (!matched) return false;
                pi = *next;
            } else {
                if (c != U'[') return false;
                ++pi;
            }
        } else {
            if (c != token) return false;
            ++pi;
        }
        ++ti;
    }
    return ti == t.size();
}

}  // namespace

bool matchesLike(std::string_view text, std::string_view pattern) {
    return matchFrom(decode(text), 0, decode(pattern), 0);
}

std::string likeLiteral(std::string_view text) {
    std::string pattern;
    for (const char c : text) {
        // "]" needs no brackets, as outside a list it matches itself: "a[1]" becomes "a[[]1]".
        if (c == '*' || c == '?' || c == '#' || c == '[')
            pattern += std::string{'[', c, ']'};
        else
            pattern += c;
    }
    return pattern;
}

}  // namespace olvo::platform
