#pragma once
// The "like" comparison of window titles and class names: "*" any run of
// characters (also none), "?" one character, "#" one digit, "[list]" one
// character of the list ("a-z" ranges, "!" first negates); everything else
// matches itself, letter case included.

#include <string>
#include <string_view>

namespace olvo::platform {

// Both texts are UTF-8; "?" and lists take whole characters.
bool matchesLike(std::string_view text, std::string_view pattern);

// A pattern that matches exactly `text`: each of "*?#[" is written as a list
// of itself, so a name holding them is matched literally.
std::string likeLiteral(std::string_view text);

}  // namespace olvo::platform
