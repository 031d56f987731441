/*
 * Converts 256-bit integers to and from hex text, big-endian bytes and doubles. The two parsers
 * check prefix and digit count before sharing hex_digits_value, which relies on that. Output is
 * layered: to_word fills 32 bytes, to_big_endian strips the leading zeros, and to_quantity turns
 * the rest into hex.
 */
#include "eth/uint256.h"

#include <algorithm>
#include <cmath>

#include "eth/hex.h"

namespace tarnwick::eth {

namespace {

// Caller has checked the length (at most 64 digits), so no value overflows.
std::optional<uint256> hex_digits_value(std::string_view digits) noexcept {
  uint256 value = 0;
  for (char c : digits) {
    const auto digit = hex_digit_value(c);
    if (!digit) return std::nullopt;
    value = (value << 4) | *digit;
  }
  return value;
}

bool has_lower_prefix(std::string_view text) noexcept {
  return text.size() >= 2 && text[0] == '0' && text[1] == 'x';
}

}  // namespace

std::optional<uint256> parse_quantity(std::string_view text) noexcept {
  if (!has_lower_prefix(text)) return std::nullopt;
  const std::string_view digits = text.substr(2);
  if (digits.empty() || digits.size() > 64) return std::nullopt;
  // A lone "0" passes; "01" does not.
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  return hex_digits_value(digits);
}

std::optional<uint256> parse_data_uint256(std::string_view text) noexcept {
  if (!has_lower_prefix(text)) return std::nullopt;
  const std::string_view digits = text.substr(2);
  if (digits.empty() || digits.size() > 64 || digits.size() % 2 != 0) return std::nullopt;
  return hex_digits_value(digits);
}

std::string to_quantity(const uint256& value) {
  // Zero has no bytes in to_big_endian, so without this case the result would be a bare "0x",
  // which parse_quantity rejects.
  if (value == 0) return "0x0";
  std::string digits = to_hex(to_big_endian(value));
  // Whole bytes give two digits each, so at most one zero leads: 10 comes as "0a" and leaves as
  // "0xa".
  if (digits[0] == '0') digits.erase(0, 1);
  return "0x" + digits;
}

std::string to_decimal(const uint256& value) { return value.str(); }

std::optional<uint256> from_double_truncated(double value) noexcept {
  if (std::isnan(value) || std::isinf(value) || value < 0) return std::nullopt;
  const double whole = std::trunc(value);
  // 2^256 is exact as a double, so the bound is too.
  if (whole >= std::ldexp(1.0, 256)) return std::nullopt;
  if (whole == 0) return uint256(0);
  // whole = mantissa * 2^exponent with a 53-bit integer mantissa; shifting it is exact
  // because whole has no fraction bits left.
  int exponent = 0;
  const double fraction = std::frexp(whole, &exponent);
  const auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  const uint256 result = mantissa;
  // whole is below 2^256, so exponent is at most 203 here and the 53-bit mantissa still fits.
  if (exponent >= 0) return uint256(result << exponent);
  // For 5.0, frexp gives 0.625 and 3; the mantissa is 5 * 2^50 and exponent -50, so the shift
  // returns 5.
  return uint256(result >> -exponent);
}

std::array<std::uint8_t, 32> to_word(const uint256& value) {
  std::array<std::uint8_t, 32> word{};
  uint256 rest = value;
  // Filled from the last byte, stopping once rest is zero: 258 sets word[31] = 2 and word[30] = 1.
  for (std::size_t i = word.size(); i-- > 0 && rest != 0;) {
    word[i] = static_cast<std::uint8_t>(rest & 0xff);
    rest >>= 8;
  }
  return word;
}

Bytes to_big_endian(const uint256& value) {
  const auto word = to_word(value);
  const auto first = std::find_if(word.begin(), word.end(), [](std::uint8_t b) { return b != 0; });
  return Bytes(first, word.end());
}

uint256 from_word(std::span<const std::uint8_t, 32> word) noexcept {
  uint256 value = 0;
  for (std::uint8_t b : word) value = (value << 8) | b;
  return value;
}

}  // namespace tarnwick::eth
