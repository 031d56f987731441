#include "eth/transaction.h"

#include <vector>

#include "eth/keccak.h"
#include "eth/rlp.h"
#include "eth/signature.h"

namespace tarnwick::eth {

namespace {

// The transaction type of EIP-1559 in the typed envelope of EIP-2718.
constexpr std::uint8_t kEip1559Type = 0x02;

// The six fields shared by the signed-over list and the final one.
std::vector<Bytes> legacy_fields(const LegacyTransaction& tx) {
  return {rlp::encode(tx.nonce), rlp::encode(tx.gas_price), rlp::encode(tx.gas),
          rlp::encode(tx.to),    rlp::encode(tx.value),     rlp::encode(tx.data)};
}

// The nine fields that are signed over and open the final list.
std::vector<Bytes> eip1559_fields(const Eip1559Transaction& tx) {
  return {rlp::encode(tx.chain_id),
          rlp::encode(tx.nonce),
          rlp::encode(tx.max_priority_fee_per_gas),
          rlp::encode(tx.max_fee_per_gas),
          rlp::encode(tx.gas),
          rlp::encode(tx.to),
          rlp::encode(tx.value),
          rlp::encode(tx.data),
          rlp::encode_list({})};  // the access list: no addresses or storage keys declared
}

// EIP-2718's envelope: the type byte, then the RLP list as one opaque payload.
Bytes typed(std::uint8_t type, const Bytes& payload) {
  Bytes out;
  out.reserve(1 + payload.size());
  out.push_back(type);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The signature closes the list in both kinds; only the first of its three items differs.
void append_signature(std::vector<Bytes>& fields, const uint256& v, const RecoverableSignature& signature) {
  fields.push_back(rlp::encode(v));
  fields.push_back(rlp::encode(signature.r));
  fields.push_back(rlp::encode(signature.s));
}

}  // namespace

Bytes sign_legacy(const LegacyTransaction& tx, const SecretKey& secret) {
  std::vector<Bytes> fields = legacy_fields(tx);
  std::vector<Bytes> signed_over = fields;
  signed_over.push_back(rlp::encode(tx.chain_id));
  signed_over.push_back(rlp::encode(std::uint64_t{0}));
  signed_over.push_back(rlp::encode(std::uint64_t{0}));
  const RecoverableSignature signature = sign_digest(keccak256(rlp::encode_list(signed_over)), secret);

  // EIP-155: v = 35 + 2 * chain_id + y_parity. Computed in 256 bits because 2 * chain_id
  // overflows 64 bits for large chain ids.
  append_signature(fields, uint256(35) + uint256(2) * tx.chain_id + signature.y_parity, signature);
  return rlp::encode_list(fields);
}

Bytes sign_eip1559(const Eip1559Transaction& tx, const SecretKey& secret) {
  std::vector<Bytes> fields = eip1559_fields(tx);
  const RecoverableSignature signature =
      sign_digest(keccak256(typed(kEip1559Type, rlp::encode_list(fields))), secret);

  // EIP-1559 (as EIP-2930 before it): the chain id is a field of its own, signed over, so the
  // signature's first item is the bare y parity of R, 0 or 1, never 27/28 or the EIP-155 sum.
  append_signature(fields, signature.y_parity, signature);
  return typed(kEip1559Type, rlp::encode_list(fields));
}

Hash transaction_hash(std::span<const std::uint8_t> raw) { return keccak256(raw); }

}  // namespace tarnwick::eth
