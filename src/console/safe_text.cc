/*
 * Walks the text one UTF-8 sequence at a time, copying what is_control passes and writing the rest
 * as escapes.
 */
#include "console/safe_text.h"

#include <fmt/format.h>

#include "text/utf8.h"

namespace tarnwick {
namespace {

// Code points that steer the terminal or the order in which it lays text out.
bool is_control(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string safe_text(std::string_view text, bool keep_line_feeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const std::size_t len = text::utf8_sequence(text, i, cp);
    // A malformed sequence costs one byte only, so a valid character after it still shows: bytes
    // FF 41 give "\xffA".
    if (len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    if (!is_control(cp) || (cp == '\n' && keep_line_feeds)) {
      out.append(text.substr(i, len));
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x80) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
    } else {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
    }
    i += len;
  }
  return out;
}

}  // namespace tarnwick
