// The byte containers every part of the Ethereum library speaks in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::eth {

/// A byte string of any length (call data, RLP output, raw transactions).
using Bytes = std::vector<std::uint8_t>;
/// A 20-byte account address.
using Address = std::array<std::uint8_t, 20>;
/// A 32-byte Keccak-256 digest.
using Hash = std::array<std::uint8_t, 32>;

}  // namespace tarnwick::eth
