/*
 * Computes Keccak-256 digests with Crypto++; the text overload views its characters as bytes and
 * hands them to the byte overload.
 */
#include "eth/keccak.h"

#include <cryptopp/keccak.h>

namespace tarnwick::eth {

Hash keccak256(std::span<const std::uint8_t> data) {
  CryptoPP::Keccak_256 hasher;
  // Final writes DIGESTSIZE bytes, so the array must hold that many.
  static_assert(CryptoPP::Keccak_256::DIGESTSIZE == sizeof(Hash::bytes));
  if (!data.empty()) hasher.Update(data.data(), data.size());
  Hash digest{};
  hasher.Final(digest.bytes.data());
  return digest;
}

Hash keccak256(std::string_view text) {
  return keccak256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace tarnwick::eth
