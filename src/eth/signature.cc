#include "eth/signature.h"

#include <secp256k1_recovery.h>

#include <array>
#include <span>

#include "eth/error.h"
#include "eth/secp256k1_context.h"

namespace tarnwick::eth {

RecoverableSignature sign_digest(const Hash& digest, const SecretKey& secret) {
  // No nonce function and no extra data: libsecp256k1 then uses RFC 6979, so the same key and
  // digest always give the same signature (and the same transaction bytes), and it normalises
  // s to the lower half, which Ethereum requires since Homestead.
  secp256k1_ecdsa_recoverable_signature signature;
  if (secp256k1_ecdsa_sign_recoverable(secp256k1_ctx(), &signature, digest.bytes.data(), secret.bytes.data(),
                                       nullptr, nullptr) != 1) {
    throw Error(Fault::kKeyRange, "secp256k1_ecdsa_sign_recoverable refused the key");
  }
  std::array<std::uint8_t, 64> compact{};
  int recovery_id = 0;
  if (secp256k1_ecdsa_recoverable_signature_serialize_compact(secp256k1_ctx(), compact.data(), &recovery_id,
                                                              &signature) != 1) {
    throw Error(Fault::kLibrary, "secp256k1_ecdsa_recoverable_signature_serialize_compact failed");
  }
  // The recovery id is the y parity of R, plus 2 when R's x coordinate was at least the group
  // order and r is x reduced by it. Ethereum signatures have no room for that second bit; it
  // happens with a chance of about 2^-127, and a signature carrying it could not be recovered.
  if (recovery_id != 0 && recovery_id != 1)
    throw Error(Fault::kLibrary, "secp256k1 gave a recovery id outside 0 and 1");
  return {static_cast<std::uint8_t>(recovery_id),
          from_word(std::span<const std::uint8_t, 32>(compact.data(), 32)),
          from_word(std::span<const std::uint8_t, 32>(compact.data() + 32, 32))};
}

}  // namespace tarnwick::eth
