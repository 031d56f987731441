#include "eth/transaction.h"

#include <secp256k1_recovery.h>

#include <vector>

#include "eth/error.h"
#include "eth/keccak.h"
#include "eth/rlp.h"
#include "eth/secp256k1_context.h"

namespace tarnwick::eth {

namespace {

// The six fields shared by the signed-over list and the final one.
std::vector<Bytes> common_fields(const LegacyTransaction& tx) {
  return {rlp::encode(tx.nonce),    rlp::encode(tx.gas_price), rlp::encode(tx.gas),
          rlp::encode(tx.to.bytes), rlp::encode(tx.value),     rlp::encode(tx.data)};
}

}  // namespace

Bytes sign_legacy(const LegacyTransaction& tx, const SecretKey& secret) {
  std::vector<Bytes> fields = common_fields(tx);
  std::vector<Bytes> signed_over = fields;
  signed_over.push_back(rlp::encode(tx.chain_id));
  signed_over.push_back(rlp::encode(std::uint64_t{0}));
  signed_over.push_back(rlp::encode(std::uint64_t{0}));
  const Hash digest = keccak256(rlp::encode_list(signed_over));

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

  // EIP-155: v = 35 + 2 * chain_id + recovery_id (y parity of R). Computed in 256 bits
  // because 2 * chain_id overflows 64 bits for large chain ids.
  const uint256 v = uint256(35) + uint256(2) * tx.chain_id + static_cast<unsigned>(recovery_id);
  const uint256 r = from_word(std::span<const std::uint8_t, 32>(compact.data(), 32));
  const uint256 s = from_word(std::span<const std::uint8_t, 32>(compact.data() + 32, 32));
  fields.push_back(rlp::encode(v));
  fields.push_back(rlp::encode(r));
  fields.push_back(rlp::encode(s));
  return rlp::encode_list(fields);
}

Hash transaction_hash(std::span<const std::uint8_t> raw) { return keccak256(raw); }

}  // namespace tarnwick::eth
