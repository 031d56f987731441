// Accounts: a secp256k1 secret key and the address derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::eth {

/// A secret key and its address in EIP-55 form.
struct Account {
  std::array<std::uint8_t, 32> secret;
  std::string address;
};

/// The account of a key text: exactly 64 hex digits of any case, with or without "0x"/"0X",
/// nothing else (no white space, no byte-order mark). Throws std::invalid_argument for a
/// malformed key or one outside the secp256k1 range; the message never quotes the key.
Account account_from_key(std::string_view key_text);

/// A new account from 32 bytes of getrandom(2), redrawn until secp256k1 accepts them.
/// Throws std::runtime_error when no secure random bytes can be had.
Account fresh_account();

/// The secret as 64 lower-case hex digits without prefix.
std::string secret_hex(const Account& account);

}  // namespace tarnwick::eth
