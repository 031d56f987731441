/*
 * Turns whole texts into numbers in three strengths: a double, a 64-bit integer, and exact decimal
 * digits that no machine type rounds. Each reader moves an index or view past the sign and the
 * digits and gives nullopt when a character is left over, so a number with a tail is refused, not
 * cut short. The exact path has two steps: parse_json_number splits a text into sign, digits and
 * power of ten, and truncated_whole writes that value out as a whole number. No state is shared
 * between calls.
 */
#include "text/numbers.h"

#include <charconv>
#include <string>

namespace tarnwick::text {
namespace {

// Plain comparisons hold for any char, the negative values of UTF-8 bytes included, for which
// std::isdigit is undefined without a cast.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_amount(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // One count covers both sides of the point, so "5." and ".5" pass while ".", "+" and the empty
  // text stop here.
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // The syntax is checked above because from_chars also takes "inf" and "nan"; it reads no
  // leading '+'. A number beyond a double either way (1e400, 1e-400) is no amount.
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_count(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches the empty text and a lone sign, which the digit loop below would let through.
  if (i == text.size()) return std::nullopt;
  for (std::size_t k = i; k < text.size(); ++k)
    if (!is_digit(text[k])) return std::nullopt;
  // Read unsigned, so that 9223372036854775808, the magnitude of INT64_MIN, fits before the sign
  // is applied.
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), magnitude);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  if (negative) {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // Unsigned subtraction wraps: 5 becomes 2^64 - 5, which converts to -5. Negating a signed
    // value instead would overflow for INT64_MIN.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

namespace {

// The digits at `text[i]` onwards, `i` moved past them.
std::string_view digit_run(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return text.substr(start, i - start);
}

// A written exponent, saturated far beyond any that can be reckoned with, so it cannot overflow.
std::int64_t exponent_value(std::string_view digits, bool negative) {
  constexpr std::int64_t kSaturated = std::int64_t{1} << 60;
  std::int64_t value = 0;
  for (const char c : digits) {
    // Tested before the multiplication, so value never grows much past 2^60 and the arithmetic
    // stays inside 64 bits.
    if (value > kSaturated / 10) return negative ? -kSaturated : kSaturated;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<DecimalValue> parse_json_number(std::string_view text) {
  constexpr std::int64_t kReckonedExponent = 1'000'000'000'000'000;
  std::size_t i = 0;
  DecimalValue value;
  if (i < text.size() && text[i] == '-') value.negative = true, ++i;
  const std::string_view whole = digit_run(text, i);
  // "0" and "0.5" pass; "007" and ".5" do not.
  if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return std::nullopt;
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    fraction = digit_run(text, ++i);
    if (fraction.empty()) return std::nullopt;
  }
  std::int64_t written_exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    bool negative_exponent = false;
    if (++i < text.size() && (text[i] == '+' || text[i] == '-')) negative_exponent = text[i++] == '-';
    const std::string_view digits = digit_run(text, i);
    if (digits.empty()) return std::nullopt;
    written_exponent = exponent_value(digits, negative_exponent);
  }
  if (i != text.size()) return std::nullopt;
  std::string all = std::string(whole) + std::string(fraction);
  const std::size_t first = all.find_first_not_of('0');
  // The sign is kept, so "-0" gives negative with no digits. This return also comes before the
  // exponent limit, so a zero is never refused for a huge exponent.
  if (first == std::string::npos) return value;  // zero, whatever its exponent says
  // A saturated exponent (2^60) is above this limit too, and the limit keeps the sum below from
  // overflowing.
  if (written_exponent > kReckonedExponent || written_exponent < -kReckonedExponent) return std::nullopt;
  all.erase(all.find_last_not_of('0') + 1);
  value.digits = all.substr(first);
  // For "12.50", whole has 2 digits and first is 0: digits "125", exponent 1. For "0.0042e1", all
  // is "00042" and first is 3: 1 - 1 - 3 + 1 gives -2, and 4.2 × 10^-2 is 0.042.
  value.exponent =
      static_cast<std::int64_t>(whole.size()) - 1 - static_cast<std::int64_t>(first) + written_exponent;
  return value;
}

std::optional<std::string> truncated_whole(const DecimalValue& value, std::size_t max_digits) {
  if (value.digits.empty() || value.exponent < 0) return "0";
  // A value with exponent e has e + 1 whole digits: with max_digits 3, 999 (exponent 2) passes and
  // 1000 does not. Refusing here also means a huge exponent never asks for a huge string.
  if (static_cast<std::uint64_t>(value.exponent) >= max_digits) return std::nullopt;
  const auto length = static_cast<std::size_t>(value.exponent) + 1;
  std::string digits = value.digits.substr(0, length);
  // Puts back the zeros that the digits leave out: 1200 is held as "12" with exponent 3, so length
  // is 4 and two zeros are added. For 12.5, substr has already cut "125" to "12" and nothing is
  // added.
  digits.append(length - digits.size(), '0');
  return value.negative ? "-" + digits : digits;
}

std::optional<std::string> whole_number_digits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) negative = text[0] == '-', text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text)
    if (!is_digit(c)) return std::nullopt;
  const std::size_t first = text.find_first_not_of('0');
  // Returns before the sign is written, so "-000" gives "0".
  if (first == std::string_view::npos) return "0";
  return (negative ? "-" : "") + std::string(text.substr(first));
}

}  // namespace tarnwick::text
