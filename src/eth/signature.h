// Recoverable secp256k1 signatures of a 32-byte digest, as Ethereum transactions carry them.
#pragma once

#include <cstdint>

#include "eth/account.h"
#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick::eth {

/// A signature with the parity of the y coordinate of its curve point R, which together
/// with r lets the signer's key be recovered.
struct RecoverableSignature {
  std::uint8_t y_parity = 0;  ///< 0 or 1
  uint256 r;
  uint256 s;  ///< always in the lower half of the group order
};

/// The signature of `digest` with RFC 6979 nonces and low s. Throws eth::Error
/// (Fault::kKeyRange) when `secret` is no valid secp256k1 key, Fault::kLibrary when the
/// library fails a step it should not.
RecoverableSignature sign_digest(const Hash& digest, const SecretKey& secret);

}  // namespace tarnwick::eth
