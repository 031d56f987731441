// Accounts: a secp256k1 secret key and the address derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "eth/bytes.h"

namespace tarnwick::eth {

/// A 32-byte secp256k1 secret key. A type of its own with no text form and no comparison,
/// so it cannot be passed where a hash or an address goes, nor written out by to_hex by
/// mistake: what signs with it takes it by name, and secret_hex is the one way to its text.
struct SecretKey {
  std::array<std::uint8_t, 32> bytes{};
};

/// A secret key and its address.
///
/// The secret's bytes are not wiped after use, on purpose. Every key this program
/// holds also lives as text for the whole run in memory it cannot wipe: the accounts file's
/// lines (read again for each pass), the PRIVATE_KEY_n environment, the JSON document and file
/// buffers of a wallet creation. Wiping the one 32-byte copy here would only suggest a
/// protection the process does not have; the keys are as safe as the process's memory is.
struct Account {
  SecretKey secret;
  Address address;
};

/// The account of a key text: exactly 64 hex digits of any case, with or without "0x"/"0X",
/// nothing else (no white space, no byte-order mark). Throws eth::Error with Fault::kKeyFormat
/// for a malformed key and Fault::kKeyRange for one outside the secp256k1 range; the message
/// never quotes the key.
Account account_from_key(std::string_view key_text);

/// A new account from 32 secure random bytes, redrawn until secp256k1 accepts them.
/// Throws eth::Error (Fault::kNoRandomness) when no secure random bytes can be had.
Account fresh_account();

/// The secret as 64 lower-case hex digits without prefix.
std::string secret_hex(const Account& account);

}  // namespace tarnwick::eth
