#include "eth/account.h"

#include <secp256k1.h>

#include <algorithm>

#include "eth/error.h"
#include "eth/hex.h"
#include "eth/keccak.h"
#include "eth/secp256k1_context.h"
#include "platform/secure_random.h"

namespace tarnwick::eth {

namespace {

// The address is the last 20 bytes of keccak256 of the 64-byte public point (x, y).
Address address_of(const SecretKey& secret) {
  secp256k1_pubkey pubkey;
  if (secp256k1_ec_pubkey_create(secp256k1_ctx(), &pubkey, secret.bytes.data()) != 1) {
    throw Error(Fault::kKeyRange, "private key outside the secp256k1 range");
  }
  std::array<unsigned char, 65> point{};
  std::size_t size = point.size();
  if (secp256k1_ec_pubkey_serialize(secp256k1_ctx(), point.data(), &size, &pubkey,
                                    SECP256K1_EC_UNCOMPRESSED) != 1 ||
      size != point.size()) {
    throw Error(Fault::kLibrary, "secp256k1_ec_pubkey_serialize failed");
  }
  const Hash hash = keccak256(std::span<const std::uint8_t>(point).subspan(1));
  Address address{};
  std::copy(hash.bytes.end() - 20, hash.bytes.end(), address.bytes.begin());
  return address;
}

bool valid_secret(const SecretKey& secret) {
  return secp256k1_ec_seckey_verify(secp256k1_ctx(), secret.bytes.data()) == 1;
}

}  // namespace

Account account_from_key(std::string_view key_text) {
  Account account{};
  // The digits are read in place, and no message includes what was given.
  if (!decode_hex_digits(strip_hex_prefix(key_text), account.secret.bytes))
    throw Error(Fault::kKeyFormat, "private key is not 64 hex digits");
  if (!valid_secret(account.secret)) throw Error(Fault::kKeyRange, "private key outside the secp256k1 range");
  account.address = address_of(account.secret);
  return account;
}

Account fresh_account() {
  Account account{};
  // A random 32-byte string is out of range with probability about 2^-128; redraw then.
  do {
    if (!platform::secure_random(account.secret.bytes))
      throw Error(Fault::kNoRandomness, "no secure random bytes");
  } while (!valid_secret(account.secret));
  account.address = address_of(account.secret);
  return account;
}

std::string secret_hex(const Account& account) { return to_hex(account.secret.bytes); }

}  // namespace tarnwick::eth
