#include "console/bounded_json.h"

#include <fmt/format.h>

#include <string>

namespace tarnwick {
namespace {

const std::string& too_deep_text() {
  static const std::string text = fmt::format("JSON 嵌套过深 (超过 {} 层)", kMaxJsonDepth);
  return text;
}

}  // namespace

JsonTooDeep::JsonTooDeep() : Json::exception(0, too_deep_text().c_str()) {}

// A scan of its own rather than the reader's parse callback: the exact reader (a SAX reader,
// which takes no callback) shares it, so both refuse a deep text alike, whatever else is wrong.
bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_text) {
      if (c == '\\')
        ++i;  // the escaped character, a quotation mark included, cannot end the text
      else if (c == '"')
        in_text = false;
      continue;
    }
    if (c == '"') {
      in_text = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

Json parse_bounded_json(std::string_view text, bool allow_exceptions) {
  if (!json_depth_within(text)) throw JsonTooDeep();
  return Json::parse(text.begin(), text.end(), nullptr, allow_exceptions);
}

}  // namespace tarnwick
