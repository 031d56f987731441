// Encrypted key files in the version 3 format that geth, cast and browser wallets share:
// scrypt or PBKDF2-HMAC-SHA256 stretches the password, AES-128-CTR hides the key, and a
// Keccak-256 MAC tells a wrong password from a right one.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "eth/account.h"
#include "eth/scrypt_cost.h"

namespace tarnwick::eth {

/// What stopped a key file from opening.
enum class KeystoreFault {
  kNotKeystore,    ///< not a JSON object of version 3 with a crypto member
  kMalformed,      ///< a keystore whose fields are missing, of the wrong kind or out of bounds
  kUnsupported,    ///< a cipher, KDF or PRF this program does not know
  kTooCostly,      ///< KDF parameters above kMaxScryptCost or kMaxPbkdf2Rounds
  kWrongPassword,  ///< the MAC does not match: a wrong password, or altered bytes
  kKeyMismatch,    ///< the key opened, but is no valid key or not the file's address
  kLibrary,        ///< OpenSSL refused a step on checked input
};

/// A key file that cannot be opened or written. what() is a short English text that never
/// holds the password or any key material.
class KeystoreError : public std::runtime_error {
 public:
  KeystoreError(KeystoreFault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
  KeystoreFault fault() const noexcept { return fault_; }

 private:
  KeystoreFault fault_;
};

/// The most a key file may ask of this machine, refused before any derivation starts (a
/// hostile file could otherwise hold the program for hours). geth's standard scrypt cost is
/// n·r·p = 2^18·8·1, about a second and 256 MiB; a file may ask up to four times that, and at
/// most 1 GiB. The bound keeps r·p far below OpenSSL's own limit of 2^30.
inline constexpr std::uint64_t kMaxScryptCost = std::uint64_t{4} << 21;  // 4 · 2^18 · 8 · 1
/// The most PBKDF2-HMAC-SHA256 rounds a key file may ask for (geth writes 262144).
inline constexpr std::uint64_t kMaxPbkdf2Rounds = 10'000'000;

/// True when `document` is meant as a version 3 key file: an object whose "version" is 3
/// and that holds a "crypto" (or the older "Crypto") member.
bool is_keystore(const nlohmann::ordered_json& document);

/// Checks everything of the key file `document` that needs no password: its form, its cipher
/// and KDF, and that its KDF parameters are within the bounds above. Throws KeystoreError
/// as decrypt_keystore would, without deriving anything.
void check_keystore(const nlohmann::ordered_json& document);

/// The bytes the KDF of `document`, a key file check_keystore accepts, holds while it derives:
/// scrypt's 128·r·(n + p + 2) (about 256 MiB at geth's standard cost); PBKDF2 needs next to none.
std::uint64_t kdf_memory(const nlohmann::ordered_json& document);

/// Opens the key file `document` with `password`. Throws KeystoreError: kNotKeystore when
/// is_keystore is false, otherwise the fault that stopped it. The file's "address", when
/// present, must be the key's.
Account decrypt_keystore(const nlohmann::ordered_json& document, std::string_view password);

/// A new key file for `account`: scrypt with `cost` and a fresh 32-byte salt, AES-128-CTR
/// with a fresh IV, a random (version 4) UUID as id, the address in lower-case hex without
/// "0x". Members in the order geth writes them. Throws KeystoreError for a cost outside
/// what decrypt_keystore accepts, or a library failure.
nlohmann::ordered_json encrypt_keystore(const Account& account, std::string_view password,
                                        const ScryptCost& cost);

/// The file name geth gives a key file: "UTC--2026-12-19T00-45-12.123456789Z--" and the
/// address in lower-case hex without "0x", for the time `unix_nanoseconds`.
std::string keystore_file_name(std::int64_t unix_nanoseconds, const Address& address);

}  // namespace tarnwick::eth
