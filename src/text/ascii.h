// Case folding for protocol text (header names, hex digits, wallet addresses): ASCII letters
// only, whatever the locale, so that no byte of a UTF-8 sequence is ever changed.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::text {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// `text` with A-Z turned into a-z; every other byte as it was.
std::string ascii_lower(std::string_view text);

/// True when `a` and `b` differ at most in the case of ASCII letters.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace tarnwick::text
