// Unsigned 256-bit integers: JSON-RPC quantities, decimal text, big-endian bytes, doubles.
#pragma once

#include <array>
#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "eth/bytes.h"

namespace tarnwick::eth {

using uint256 = boost::multiprecision::uint256_t;

/// A strict JSON-RPC quantity: "0x" and 1..64 hex digits of any case without leading
/// zeros ("0x0" is zero). nullopt for a missing prefix, "0x", "0x01", non-hex or too long.
std::optional<uint256> parse_quantity(std::string_view text) noexcept;

/// JSON-RPC data read as one big-endian number: "0x" and an even count of 2..64 hex
/// digits, leading zeros allowed ("0x0000…002a" is 42). nullopt otherwise ("0x" too).
std::optional<uint256> parse_data_uint256(std::string_view text) noexcept;

/// The quantity form: "0x0", "0x1a" (lower case, no leading zeros).
std::string to_quantity(const uint256& value);

/// Decimal digits without sign or grouping: "0", "1000000000000000000".
std::string to_decimal(const uint256& value);

/// The exact integer trunc(value); nullopt for a negative, NaN or infinite value or one that
/// is not below 2^256.
std::optional<uint256> from_double_truncated(double value) noexcept;

/// Minimal big-endian bytes, no leading zero byte; zero gives an empty string.
Bytes to_big_endian(const uint256& value);

/// The 32-byte big-endian word of `value`.
std::array<std::uint8_t, 32> to_word(const uint256& value);

/// The number held in a 32-byte big-endian word.
uint256 from_word(std::span<const std::uint8_t, 32> word) noexcept;

}  // namespace tarnwick::eth
