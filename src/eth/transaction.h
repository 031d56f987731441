// Legacy (gas-price) transactions bound to a chain id, signed locally.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "eth/account.h"
#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick::eth {

/// The fields of a legacy transaction to an existing address.
struct LegacyTransaction {
  uint256 nonce;
  uint256 gas_price;
  uint256 gas;
  Address to;
  uint256 value;
  Bytes data;
  std::uint64_t chain_id;
};

/// The raw signed transaction, RLP [nonce, gasPrice, gas, to, value, data, v, r, s], signed
/// over its EIP-155 form with RFC 6979 nonces and low s. Throws eth::Error (Fault::kKeyRange)
/// when `secret` is no valid secp256k1 key.
Bytes sign_legacy(const LegacyTransaction& tx, const SecretKey& secret);

/// The transaction hash of raw signed bytes: keccak256(raw).
Hash transaction_hash(std::span<const std::uint8_t> raw);

}  // namespace tarnwick::eth
