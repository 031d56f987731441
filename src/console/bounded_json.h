// The program's JSON value type, and reading JSON from outside (peers and local files) with a
// bound on nesting, so that no later recursion over the value (copies, dump(), the shown
// form) can exhaust the stack.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "console/json_fwd.h"

namespace tarnwick {

/// The deepest nesting of arrays and objects accepted from outside; no honest document
/// this program reads comes anywhere near it.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// Thrown for a text nested deeper than kMaxJsonDepth. A Json::exception, so that every
/// caller that already reports the reader's own failures reports this one the same way.
class JsonTooDeep : public Json::exception {
 public:
  JsonTooDeep();
};

/// True when no array or object in `text` opens more than `limit` levels deep. Brackets
/// inside texts (escapes included) do not count. One pass, no recursion; says nothing
/// about whether the text is otherwise JSON.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

/// Json::parse for outside text: throws JsonTooDeep before the reader runs when the text is
/// nested too deep; otherwise the reader's own result, with `allow_exceptions` as in
/// Json::parse (false gives a discarded value for a text that is not JSON).
Json parse_bounded_json(std::string_view text, bool allow_exceptions = true);

}  // namespace tarnwick
