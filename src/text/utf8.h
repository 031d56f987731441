// The program's one reading of UTF-8. It is strict: a byte that starts no well-formed
// sequence (a stray continuation, an overlong form such as C0 A0, a surrogate, a value past
// U+10FFFF, a sequence cut off) is a bad byte for every caller alike, so text that one part
// rejects is never read as something else by another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::text {

/// Length of the well-formed sequence that starts at text[i] (1 to 4), with its code point
/// in `cp`; 0 when the byte there starts none. `i` must be less than text.size().
std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp);

/// Offset of the first bad byte, or npos when the whole text is well-formed.
std::size_t find_invalid_utf8(std::string_view text);

/// The longest start of `text` of at most `limit` bytes that does not end inside a
/// character: a cut steps back over continuation bytes.
std::string_view utf8_prefix(std::string_view text, std::size_t limit);

/// Trims ASCII and Unicode white space from both ends (U+FEFF is kept). Only well-formed
/// UTF-8 is white space: an overlong form such as C0 A0 is a bad byte, and stays.
std::string trim_unicode(std::string_view text);

/// The same white space trimmed from the end alone.
std::string trim_unicode_end(std::string_view text);

}  // namespace tarnwick::text
