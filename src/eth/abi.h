// Solidity ABI: function selectors, call data and the decoding of single return values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick::eth {

/// One call argument: address, any uintN (as uint256), bool, or dynamic bytes.
using AbiValue = std::variant<Address, uint256, bool, Bytes>;

/// The first 4 bytes of keccak256 of a canonical signature such as "transfer(address,uint256)".
Bytes function_selector(std::string_view canonical_signature);

/// Selector followed by the encoded arguments. The parameter types are read from the
/// signature (address, uint256, uint64, uint8, bool, bytes). Throws std::invalid_argument
/// for a malformed signature, an unsupported type, a wrong argument count, an argument of
/// the wrong kind, or a number too large for its uintN.
Bytes encode_call(std::string_view canonical_signature, const std::vector<AbiValue>& args);

/// The first return word as a number; nullopt when fewer than 32 bytes came back.
std::optional<uint256> decode_uint256(std::span<const std::uint8_t> return_data) noexcept;

/// The first return word as a uint8; nullopt when short or the word is 256 or more.
std::optional<std::uint8_t> decode_uint8(std::span<const std::uint8_t> return_data) noexcept;

/// The first return word as a bool; nullopt when short or the word is neither 0 nor 1.
std::optional<bool> decode_bool(std::span<const std::uint8_t> return_data) noexcept;

}  // namespace tarnwick::eth
