// JSON whose numbers keep their text: for the documents whose numbers this program only hands
// on or shows (wallets.json, the points service's answers), where no number may change on its
// way through nlohmann's int64/uint64/double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/bounded_json.h"

namespace tarnwick {

/// parse_bounded_json (the nesting bound and the reader's own failures included), except that
/// a number whose text nlohmann would write back differently is held as that text, a kept
/// number: integers beyond 64 bits, "-0", and decimals such as "1.50", "1e5", "4.9e-325" or
/// "1e400" (which nlohmann alone refuses, as beyond a double). Every other value (every
/// number that writes back as read) is what parse_bounded_json gives, so a document without
/// such numbers is the same value.
Json parse_exact_json(std::string_view text);

/// The text of a kept number; nullopt for every other value.
std::optional<std::string_view> kept_number_text(const Json& value);

/// A kept number holding `text`, which must be a JSON number text.
Json kept_number(std::string_view text);

/// value.dump(indent, ' ', false, handler), with every kept number written as its text.
std::string dump_exact(const Json& value, int indent, Json::error_handler_t handler);

}  // namespace tarnwick
