/*
 * Decodes UTF-8 one sequence at a time and builds the search for bad bytes and the trimming on
 * that decoder. Forward walks advance by the length it returns; the walk from the end first steps
 * back over continuation bytes to a possible lead byte, then decodes from there. A bad byte ends a
 * trim on either side and so stays in the text. utf8_prefix alone does not decode: it looks only
 * at the continuation bits around the cut.
 */
#include "text/utf8.h"

namespace tarnwick::text {
namespace {

// The range ends matter: U+200B, the zero width space, lies just past U+200A and is not trimmed.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// Where `text` ends once the white space after `begin` is taken off its end.
std::size_t end_without_space(std::string_view text, std::size_t begin);

}  // namespace

std::size_t utf8_sequence(std::string_view text, std::size_t i, char32_t& cp) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t len = 0;
  // The smallest code point that needs len bytes. E0 80 AF would decode to 0x2F, below 0x800, and
  // is refused as overlong.
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2, min = 0x80, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3, min = 0x800, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads len bytes without looking at the size again.
  if (len > text.size() - i) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9, 3 shifted by six, with 0x29 put in, is
    // 0xE9.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::size_t find_invalid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text, i, cp);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[cut] is the first byte left out, and it exists because the text is longer than limit. For
  // 61 C3 A9 and limit 2, text[2] is a continuation byte, so cut steps back to 1 and only 61 is
  // kept.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::string trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text, begin, cp);
    if (len == 0 || !is_unicode_space(cp)) break;
    begin += len;
  }
  // Passing begin on keeps the end from moving before it, so a text of nothing but white space
  // gives a length of 0.
  return std::string(text.substr(begin, end_without_space(text, begin) - begin));
}

std::string trim_unicode_end(std::string_view text) {
  return std::string(text.substr(0, end_without_space(text, 0)));
}

namespace {

std::size_t end_without_space(std::string_view text, std::size_t begin) {
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp = 0;
    const std::size_t len = utf8_sequence(text, start, cp);
    // The length must reach exactly to end: in 20 A0 the step back lands on the space, but its one
    // byte leaves the stray A0 uncovered, so both stay.
    if (len == 0 || start + len != end || !is_unicode_space(cp)) break;
    end = start;
  }
  return end;
}

}  // namespace

}  // namespace tarnwick::text
