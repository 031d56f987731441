// Hexadecimal text for byte strings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "eth/bytes.h"

namespace tarnwick::eth {

/// Two lower-case hex digits per byte, no prefix; empty input gives "".
std::string to_hex(std::span<const std::uint8_t> bytes);

/// "0x" followed by to_hex(bytes).
std::string to_hex_prefixed(std::span<const std::uint8_t> bytes);

/// The address's or hash's bytes as to_hex and to_hex_prefixed write them. A secret key has
/// no such overload: its text is asked for by name, where it is meant to be written.
std::string to_hex(const Address& address);
std::string to_hex(const Hash& hash);
std::string to_hex_prefixed(const Hash& hash);

/// The value of one hex digit of either case, or nullopt.
std::optional<std::uint8_t> hex_digit_value(char c) noexcept;

/// True when every character of `digits` is a hex digit of either case (so for "" too).
bool is_hex_digits(std::string_view digits) noexcept;

/// Bytes of an even number of hex digits of any case, with an optional "0x"/"0X" prefix;
/// nullopt for odd length or any other character.
std::optional<Bytes> from_hex(std::string_view text) noexcept;

/// Fills `out` from exactly 2 * out.size() hex digits (no prefix); false, with `out` in an
/// unspecified state, when the length is wrong or any character is no hex digit.
bool decode_hex_digits(std::string_view digits, std::span<std::uint8_t> out) noexcept;

/// `text` without one leading "0x" or "0X".
std::string_view strip_hex_prefix(std::string_view text) noexcept;

}  // namespace tarnwick::eth
