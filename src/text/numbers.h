// The whole-text number forms the operator types, the settings may hold as text, and JSON
// number texts read for their exact value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::text {

/// Reads a whole text as a decimal number: optional sign, digits with an optional point,
/// optional exponent. Anything else (white space included), and a number beyond a double's
/// range either way, gives nullopt.
std::optional<double> parse_amount(std::string_view text);

/// Reads a whole text as a signed whole number: optional sign, decimal digits.
std::optional<std::int64_t> parse_count(std::string_view text);

/// The exact value of a decimal number: sign × d1.d2d3... × 10^exponent.
struct DecimalValue {
  bool negative = false;
  /// The significant digits, without leading or trailing zeros; empty for zero.
  std::string digits;
  /// The power of ten of the first digit; 0 for zero.
  std::int64_t exponent = 0;
};

/// The exact value of a JSON number text ("-0", "12.50", "4.9e-325", "1E+400"): optional "-",
/// digits without a leading zero, optional fraction, optional exponent. nullopt for any other
/// text, and for a non-zero number whose exponent lies beyond +-10^15 (no text this program
/// reads holds that many digits, so such a value is beyond reckoning in digits).
std::optional<DecimalValue> parse_json_number(std::string_view text);

/// `value` truncated toward zero, in decimal digits with a "-" when negative ("0", never
/// "-0"); nullopt when that takes more than `max_digits` digits.
std::optional<std::string> truncated_whole(const DecimalValue& value, std::size_t max_digits);

/// A whole text that is an optional sign and decimal digits ("+5", "-007", "-0"), in plain
/// digits ("5", "-7", "0"), whatever its length; nullopt for anything else.
std::optional<std::string> whole_number_digits(std::string_view text);

}  // namespace tarnwick::text
