// Recursive Length Prefix encoding, the serialisation of Ethereum transactions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick::eth::rlp {

/// A byte string: a single byte below 0x80 stands for itself, anything else gets a length prefix.
Bytes encode(std::span<const std::uint8_t> bytes);

/// An integer as its minimal big-endian byte string; zero is the empty string (0x80).
Bytes encode(const uint256& value);

/// An integer as its minimal big-endian byte string; zero is the empty string (0x80).
Bytes encode(std::uint64_t value);

/// An address as its 20-byte string.
Bytes encode(const Address& address);

/// A list of items that are each already RLP-encoded.
Bytes encode_list(const std::vector<Bytes>& encoded_items);

}  // namespace tarnwick::eth::rlp
