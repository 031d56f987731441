// The whole-text number forms the operator types and the settings may hold as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::text {

/// Reads a whole text as a decimal number: optional sign, digits with an optional point,
/// optional exponent. Anything else (white space included) gives nullopt.
std::optional<double> parse_amount(std::string_view text);

/// Reads a whole text as a signed whole number: optional sign, decimal digits.
std::optional<std::int64_t> parse_count(std::string_view text);

}  // namespace tarnwick::text
