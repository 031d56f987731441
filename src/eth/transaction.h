// Transactions bound to a chain id and signed locally: legacy (gas price) and EIP-1559 (type 2).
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

/// The fields of a type-2 (EIP-1559) transaction to an existing address, in the order they
/// are signed; its access list is always empty.
struct Eip1559Transaction {
  std::uint64_t chain_id;
  uint256 nonce;
  uint256 max_priority_fee_per_gas;
  uint256 max_fee_per_gas;
  uint256 gas;
  Address to;
  uint256 value;
  Bytes data;
};

/// The raw signed transaction, the typed envelope 0x02 || RLP [chainId, nonce,
/// maxPriorityFeePerGas, maxFeePerGas, gas, to, value, data, accessList, yParity, r, s],
/// signed over keccak256(0x02 || RLP of the first nine) with RFC 6979 nonces and low s.
/// Throws eth::Error (Fault::kKeyRange) when `secret` is no valid secp256k1 key.
Bytes sign_eip1559(const Eip1559Transaction& tx, const SecretKey& secret);

/// The transaction hash of raw signed bytes of either kind: keccak256(raw), the type byte of
/// a typed transaction included.
Hash transaction_hash(std::span<const std::uint8_t> raw);

}  // namespace tarnwick::eth
