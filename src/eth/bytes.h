// The byte containers every part of the Ethereum library speaks in.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <vector>

namespace tarnwick::eth {

/// A byte string of any length (call data, RLP output, raw transactions).
using Bytes = std::vector<std::uint8_t>;

/// A 20-byte account address. A type of its own, not a bare array, so that it cannot be
/// passed where a hash or a key goes; the bytes are reached by name.
struct Address {
  std::array<std::uint8_t, 20> bytes{};
  friend auto operator<=>(const Address&, const Address&) = default;
};

/// A 32-byte Keccak-256 digest: a transaction's hash, or the hash of any content.
struct Hash {
  std::array<std::uint8_t, 32> bytes{};
  friend auto operator<=>(const Hash&, const Hash&) = default;
};

}  // namespace tarnwick::eth
