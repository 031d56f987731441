/*
 * Converts between bytes and hexadecimal text. The writing overloads all end in the one span
 * version of to_hex, and reading goes digit by digit through hex_digit_value. from_hex strips the
 * prefix and sizes its buffer before decode_hex_digits fills it, while callers with a fixed-size
 * buffer can use the latter directly.
 */
#include "eth/hex.h"

#include <algorithm>

namespace tarnwick::eth {

namespace {
constexpr char kDigits[] = "0123456789abcdef";
}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High nibble first: 0xa3 gives 'a', then '3'.
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0f]);
  }
  return text;
}

std::string to_hex_prefixed(std::span<const std::uint8_t> bytes) { return "0x" + to_hex(bytes); }

std::string to_hex(const Address& address) { return to_hex(address.bytes); }

std::string to_hex(const Hash& hash) { return to_hex(hash.bytes); }

std::string to_hex_prefixed(const Hash& hash) { return to_hex_prefixed(hash.bytes); }

std::optional<std::uint8_t> hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

bool is_hex_digits(std::string_view digits) noexcept {
  return std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digit_value(c).has_value(); });
}

std::string_view strip_hex_prefix(std::string_view text) noexcept {
  // "0x" alone becomes the empty text, and "0x0x12" keeps its second prefix.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  return text;
}

bool decode_hex_digits(std::string_view digits, std::span<std::uint8_t> out) noexcept {
  // The exact length keeps both digit reads inside the text.
  if (digits.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto high = hex_digit_value(digits[2 * i]);
    const auto low = hex_digit_value(digits[2 * i + 1]);
    if (!high || !low) return false;
    // "a3" gives 10 << 4 | 3 = 163.
    out[i] = static_cast<std::uint8_t>(*high << 4 | *low);
  }
  return true;
}

std::optional<Bytes> from_hex(std::string_view text) noexcept {
  const std::string_view digits = strip_hex_prefix(text);
  if (digits.size() % 2 != 0) return std::nullopt;
  // For "" or "0x" this is an empty byte string, which is returned as a valid result and not as
  // nullopt.
  Bytes bytes(digits.size() / 2);
  if (!decode_hex_digits(digits, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace tarnwick::eth
