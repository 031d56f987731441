#include "eth/account.h"

#include <secp256k1.h>

#include <algorithm>
#include <stdexcept>

#include "eth/address.h"
#include "eth/hex.h"
#include "eth/keccak.h"
#include "eth/secp256k1_context.h"

namespace tarnwick::eth {

namespace {

using Secret = std::array<std::uint8_t, 32>;

// The address is the last 20 bytes of keccak256 of the 64-byte public point (x, y).
std::string address_of(const Secret& secret) {
  secp256k1_pubkey pubkey;
  if (secp256k1_ec_pubkey_create(secp256k1_ctx(), &pubkey, secret.data()) != 1) {
    throw std::invalid_argument("私钥无效（超出 secp256k1 范围）");
  }
  std::array<unsigned char, 65> point{};
  std::size_t size = point.size();
  if (secp256k1_ec_pubkey_serialize(secp256k1_ctx(), point.data(), &size, &pubkey,
                                    SECP256K1_EC_UNCOMPRESSED) != 1 ||
      size != point.size()) {
    throw std::runtime_error("无法导出公钥");
  }
  const Hash hash = keccak256(std::span<const std::uint8_t>(point).subspan(1));
  Address address{};
  std::copy(hash.end() - 20, hash.end(), address.begin());
  return checksum_address(address);
}

bool valid_secret(const Secret& secret) {
  return secp256k1_ec_seckey_verify(secp256k1_ctx(), secret.data()) == 1;
}

// Reads the digits without building any copy of the key text, so nothing but `secret`
// needs wiping; the messages never include what was given.
Secret parse_secret(std::string_view key_text) {
  Secret secret{};
  if (!decode_hex_digits(strip_hex_prefix(key_text), secret)) {
    wipe(secret.data(), secret.size());
    throw std::invalid_argument("私钥格式无效（需要 64 位十六进制）");
  }
  return secret;
}

}  // namespace

Account account_from_key(std::string_view key_text) {
  Account account{parse_secret(key_text), {}};
  if (!valid_secret(account.secret)) {
    wipe(account.secret.data(), account.secret.size());
    throw std::invalid_argument("私钥无效（超出 secp256k1 范围）");
  }
  account.address = address_of(account.secret);
  return account;
}

Account fresh_account() {
  Account account{};
  // A random 32-byte string is out of range with probability about 2^-128; redraw then.
  do {
    secure_random(account.secret);
  } while (!valid_secret(account.secret));
  account.address = address_of(account.secret);
  return account;
}

std::string secret_hex(const Account& account) { return to_hex(account.secret); }

}  // namespace tarnwick::eth
