// Keccak-256 as Ethereum uses it (original Keccak padding, not SHA3-256).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "eth/bytes.h"

namespace tarnwick::eth {

/// The Keccak-256 digest of `data`.
Hash keccak256(std::span<const std::uint8_t> data);

/// The Keccak-256 digest of the bytes of `text` (no terminating zero).
Hash keccak256(std::string_view text);

}  // namespace tarnwick::eth
