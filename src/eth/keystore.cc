/*
 * Opens and writes version 3 JSON key files, which hold a secret key encrypted under a password.
 * Opening first parses and checks the document, then derives a key from the password, compares the
 * MAC, decrypts the secret and compares the resulting address with the stated one. Writing runs
 * the same derivation, cipher and MAC with new random salt and iv, and uses scrypt only. Parameter
 * checks come before derivation, so a costly or malformed file is refused before that work starts.
 */
#include "eth/keystore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <ctime>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <vector>

#include "eth/error.h"
#include "eth/hex.h"
#include "eth/keccak.h"
#include "platform/secure_random.h"

namespace tarnwick::eth {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::uint64_t kScryptMaxMemory = std::uint64_t{1} << 30;
// The cipher takes derived bytes 0 to 15 and the MAC bytes 16 to 31, so a shorter derived key
// would be read past its end.
constexpr std::size_t kMinDerivedLength = 32;
constexpr std::size_t kMaxDerivedLength = 64;

// A buffer that is wiped when it goes: derived keys and opened secrets pass through these.
struct Secret {
  explicit Secret(std::size_t size) : bytes(size) {}
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // be freed.
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  // Without copies, each buffer has one owner and one place to wipe.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::vector<std::uint8_t> bytes;
};

[[noreturn]] void malformed(const std::string& what) { throw KeystoreError(KeystoreFault::kMalformed, what); }

// The result refers into the document, which must outlive it.
const Json& member(const Json& object, const char* name) {
  auto found = object.find(name);
  if (found == object.end()) malformed(std::string("missing \"") + name + "\"");
  return *found;
}

std::string text_member(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_string()) malformed(std::string("\"") + name + "\" is not a text");
  return value.get<std::string>();
}

Bytes hex_member(const Json& object, const char* name) {
  // The "0x" prefix is optional here, and an empty text gives empty bytes; callers that need a
  // certain length check it themselves.
  std::optional<Bytes> bytes = from_hex(text_member(object, name));
  if (!bytes) malformed(std::string("\"") + name + "\" is not hex");
  return *bytes;
}

std::uint64_t whole_member(const Json& object, const char* name) {
  const Json& value = member(object, name);
  // A float such as 3.0 is refused as well. An unsigned value of 2^63 or more turns negative in
  // the signed read, so it is refused too.
  if (!value.is_number_integer() || value.get<std::int64_t>() < 0)
    malformed(std::string("\"") + name + "\" is not a whole number");
  return value.get<std::uint64_t>();
}

// Needs a document that has passed is_keystore: the second lookup is dereferenced without a test.
// The lower-case spelling wins when both are present.
const Json& crypto_of(const Json& document) {
  auto found = document.find("crypto");
  if (found == document.end()) found = document.find("Crypto");
  return *found;
}

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, but 6 & 5 is 4. The
// value 1 is excluded.
bool power_of_two(std::uint64_t n) { return n > 1 && (n & (n - 1)) == 0; }

// Memory EVP_PBE_scrypt needs for these parameters; its own default cap (32 MiB) is below
// geth's standard cost, so the cap is set to exactly this.
std::uint64_t scrypt_memory(std::uint64_t n, std::uint64_t r, std::uint64_t p) {
  // In bytes: n = 262144, r = 8, p = 1 gives 1024 * 262147 = 268438528, a little over 256 MiB.
  return 128 * r * (n + 2 + p);
}

[[noreturn]] void too_costly(const std::string& what) {
  throw KeystoreError(KeystoreFault::kTooCostly, what);
}

// The tests build on each other: zero values go first because later ones divide by n and r. In the
// last test, r = 1 admits n up to 32768. From r = 4 on, the limit is beyond any 64-bit n, and the
// r < 4 condition also keeps the shift below 64 bits.
void check_scrypt(std::uint64_t n, std::uint64_t r, std::uint64_t p) {
  if (!power_of_two(n) || r == 0 || p == 0) malformed("scrypt parameters out of range");
  // Each factor is bounded before the next is multiplied in, so nothing overflows.
  if (n > kMaxScryptCost || r > kMaxScryptCost / n || p > kMaxScryptCost / (n * r))
    too_costly("scrypt cost above the bound");
  // The extra 1 MiB leaves room for the small terms of the formula: n = 2^20, r = 8, p = 1 needs 1
  // GiB plus 3072 bytes and still passes.
  if (scrypt_memory(n, r, p) > kScryptMaxMemory + (std::uint64_t{1} << 20))
    too_costly("scrypt parameters ask for more than 1 GiB");
  // OpenSSL keeps scrypt's own rule n < 2^(16 r); the few writers that broke it (r = 1 with
  // a large n) made files that it cannot open.
  if (16 * r < 64 && n >= (std::uint64_t{1} << (16 * r)))
    throw KeystoreError(KeystoreFault::kUnsupported, "scrypt n too large for its r");
}

void scrypt(std::string_view password, const Bytes& salt, std::uint64_t n, std::uint64_t r, std::uint64_t p,
            Secret& out) {
  // Repeated here although both callers have checked already, so the derivation cannot start with
  // unbounded parameters.
  check_scrypt(n, r, p);
  if (EVP_PBE_scrypt(password.data(), password.size(), salt.data(), salt.size(), n, r, p,
                     scrypt_memory(n, r, p), out.bytes.data(), out.bytes.size()) != 1)
    throw KeystoreError(KeystoreFault::kLibrary, "scrypt failed");
}

// A key file's members, read and checked: all that opening it takes but the password.
struct Parsed {
  // Both pointers refer into the parsed document, so a Parsed must not outlive it. The byte fields
  // are copies of their own.
  const Json* crypto = nullptr;
  const Json* params = nullptr;
  bool scrypt = true;
  Bytes salt, iv, ciphertext, mac;
  std::uint64_t length = 0;  // of the derived key
};

void check_kdf(Parsed& parsed) {
  // Checks the cost values without storing them; derive reads them from the document again.
  const std::string kdf = text_member(*parsed.crypto, "kdf");
  const Json& params = *parsed.params;
  if (kdf == "scrypt") {
    check_scrypt(whole_member(params, "n"), whole_member(params, "r"), whole_member(params, "p"));
  } else if (kdf == "pbkdf2") {
    parsed.scrypt = false;
    // A different PRF would derive a different key, and the right password would then look wrong,
    // so it is reported as unsupported.
    if (text_member(params, "prf") != "hmac-sha256")
      throw KeystoreError(KeystoreFault::kUnsupported, "unsupported PBKDF2 PRF");
    const std::uint64_t rounds = whole_member(params, "c");
    if (rounds == 0) malformed("PBKDF2 round count out of range");
    if (rounds > kMaxPbkdf2Rounds) too_costly("PBKDF2 round count above the bound");
  } else {
    throw KeystoreError(KeystoreFault::kUnsupported, "unsupported KDF");
  }
}

Parsed parse(const Json& document) {
  // Must come first, since crypto_of relies on one of the two spellings being there.
  if (!is_keystore(document)) throw KeystoreError(KeystoreFault::kNotKeystore, "not a version 3 key file");
  Parsed parsed;
  parsed.crypto = &crypto_of(document);
  const Json& crypto = *parsed.crypto;
  if (!crypto.is_object()) malformed("\"crypto\" is not an object");
  if (text_member(crypto, "cipher") != "aes-128-ctr")
    throw KeystoreError(KeystoreFault::kUnsupported, "unsupported cipher");
  const Json& cipherparams = member(crypto, "cipherparams");
  if (!cipherparams.is_object()) malformed("\"cipherparams\" is not an object");
  parsed.iv = hex_member(cipherparams, "iv");
  parsed.ciphertext = hex_member(crypto, "ciphertext");
  parsed.mac = hex_member(crypto, "mac");
  // Later steps read these through raw pointers and rely on the sizes: 16 bytes for the AES block,
  // 32 for the secret key and 32 for the digest comparison.
  if (parsed.iv.size() != 16 || parsed.ciphertext.size() != 32 || parsed.mac.size() != 32)
    malformed("wrong field length");
  parsed.params = &member(crypto, "kdfparams");
  if (!parsed.params->is_object()) malformed("\"kdfparams\" is not an object");
  // Becomes the size of the derived buffer, so it is bounded before anything is allocated from it.
  parsed.length = whole_member(*parsed.params, "dklen");
  if (parsed.length < kMinDerivedLength || parsed.length > kMaxDerivedLength)
    malformed("\"dklen\" out of range");
  parsed.salt = hex_member(*parsed.params, "salt");
  // Runs last because it needs both crypto and params set; it also decides which derivation the
  // file uses.
  check_kdf(parsed);
  return parsed;
}

// Fills the whole of out, so the caller sets the derived length by the size of the buffer. Expects
// a Parsed from parse, whose parameters are already checked.
void derive(const Parsed& parsed, std::string_view password, Secret& out) {
  const Json& params = *parsed.params;
  if (parsed.scrypt) {
    scrypt(password, parsed.salt, whole_member(params, "n"), whole_member(params, "r"),
           whole_member(params, "p"), out);
  } else if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), parsed.salt.data(),
                               static_cast<int>(parsed.salt.size()),
                               static_cast<int>(whole_member(params, "c")), EVP_sha256(),
                               static_cast<int>(out.bytes.size()), out.bytes.data()) != 1) {
    throw KeystoreError(KeystoreFault::kLibrary, "PBKDF2 failed");
  }
}

// The MAC proves the password: Keccak-256 of the derived key's second 16 bytes and the
// ciphertext.
Hash mac_of(const Secret& derived, const Bytes& ciphertext) {
  // Takes bytes 16 to 31. With a longer derived key, the bytes from 32 on enter neither the MAC
  // nor the cipher.
  Bytes input(derived.bytes.begin() + 16, derived.bytes.begin() + 32);
  input.insert(input.end(), ciphertext.begin(), ciphertext.end());
  return keccak256(input);
}

// AES-128-CTR with the derived key's first 16 bytes; the same call encrypts and decrypts.
void aes_128_ctr(const Secret& derived, const Bytes& iv, std::span<const std::uint8_t> in,
                 std::span<std::uint8_t> out) {
  // The unique_ptr frees the context on the throwing path too.
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int written = 0;
  int final_written = 0;
  // The tests run in order and stop at the first failure, so a null context is never used. CTR
  // mode adds no padding: output is as long as input, and out must have room for in.size() bytes.
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, derived.bytes.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &final_written) != 1 ||
      static_cast<std::size_t>(written + final_written) != in.size())
    throw KeystoreError(KeystoreFault::kLibrary, "AES-128-CTR failed");
}

template <std::size_t N>
std::array<std::uint8_t, N> random_bytes() {
  std::array<std::uint8_t, N> bytes{};
  // Throws so that the zero-filled array cannot be taken for random data.
  if (!platform::secure_random(bytes)) throw KeystoreError(KeystoreFault::kLibrary, "no secure random bytes");
  return bytes;
}

// Words for Boost's UUID generator from the one secure source, so that no second source of
// randomness is opened for a file's id.
struct SecureWords {
  using result_type = std::uint32_t;
  // The type and the min and max members are what the standard asks of a random bit generator; the
  // range must cover each value that operator() can return.
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
  result_type operator()() {
    // Bytes 01 02 03 04 become 0x01020304. The casts come before the shifts because a byte would
    // otherwise be promoted to signed int, where a shift by 24 can reach the sign bit.
    const std::array<std::uint8_t, 4> bytes = random_bytes<4>();
    return static_cast<result_type>(bytes[0]) << 24 | static_cast<result_type>(bytes[1]) << 16 |
           static_cast<result_type>(bytes[2]) << 8 | bytes[3];
  }
};

// A version 4 (random) UUID in its lower-case text form.
std::string uuid_v4() {
  // A named object, because the generator works on it by reference and it must live until the UUID
  // is drawn.
  SecureWords words;
  return boost::uuids::to_string(boost::uuids::basic_random_generator<SecureWords>(words)());
}

}  // namespace

bool is_keystore(const Json& document) {
  // Answers false for a non-object instead of throwing. Only the outline is tested: a document
  // accepted here can still fail in parse.
  if (!document.is_object() || !(document.contains("crypto") || document.contains("Crypto"))) return false;
  auto version = document.find("version");
  return version != document.end() && version->is_number_integer() && version->get<std::int64_t>() == 3;
}

// The parsed result is dropped; only the exceptions matter. No key is derived, so this is cheap
// and needs no password.
void check_keystore(const Json& document) { parse(document); }

std::uint64_t kdf_memory(const Json& document) {
  // Parsing first bounds the parameters, so the multiplication below cannot overflow. PBKDF2 files
  // report 0.
  const Parsed parsed = parse(document);
  if (!parsed.scrypt) return 0;
  const Json& params = *parsed.params;
  return scrypt_memory(whole_member(params, "n"), whole_member(params, "r"), whole_member(params, "p"));
}

Account decrypt_keystore(const Json& document, std::string_view password) {
  const Parsed parsed = parse(document);
  Secret derived(static_cast<std::size_t>(parsed.length));
  derive(parsed, password, derived);
  const Hash expected = mac_of(derived, parsed.ciphertext);
  // Compares in constant time. This must precede decryption: CTR would turn a wrong key into 32
  // other bytes without any error, so the MAC is what tells a wrong password.
  if (CRYPTO_memcmp(expected.bytes.data(), parsed.mac.data(), expected.bytes.size()) != 0)
    throw KeystoreError(KeystoreFault::kWrongPassword, "MAC mismatch");

  Secret secret(32);
  aes_128_ctr(derived, parsed.iv, parsed.ciphertext, secret.bytes);
  Account account{};
  try {
    // Going through the hex text reuses the range check and address derivation of
    // account_from_key.
    account = account_from_key(to_hex(secret.bytes));
  } catch (const Error&) {
    throw KeystoreError(KeystoreFault::kKeyMismatch, "the opened key is no secp256k1 key");
  }
  // The address is optional, but one that is present must match. The four-iterator std::equal
  // compares lengths as well, so 19 bytes fail, and so does a value that is not a text.
  if (auto address = document.find("address"); address != document.end()) {
    std::optional<Bytes> stated = address->is_string() ? from_hex(address->get<std::string>()) : std::nullopt;
    if (!stated || !std::equal(stated->begin(), stated->end(), account.address.bytes.begin(),
                               account.address.bytes.end()))
      throw KeystoreError(KeystoreFault::kKeyMismatch, "the opened key is not the file's address");
  }
  return account;
}

Json encrypt_keystore(const Account& account, std::string_view password, const ScryptCost& cost) {
  // Refuses bad cost values before any random bytes are drawn.
  check_scrypt(cost.n, cost.r, cost.p);
  // Salt and iv are new for each file, so the same key and password give different ciphertext each
  // time.
  const std::array<std::uint8_t, 32> salt = random_bytes<32>();
  const std::array<std::uint8_t, 16> iv = random_bytes<16>();
  // 32 bytes are just enough: 16 for the cipher and 16 for the MAC.
  Secret derived(32);
  scrypt(password, Bytes(salt.begin(), salt.end()), cost.n, cost.r, cost.p, derived);
  Bytes ciphertext(32);
  aes_128_ctr(derived, Bytes(iv.begin(), iv.end()), account.secret.bytes, ciphertext);
  // ordered_json keeps the members in the order written here. The MAC covers the ciphertext, so it
  // can only be computed after encryption.
  return Json{
      {"address", to_hex(account.address)},
      {"crypto",
       {{"cipher", "aes-128-ctr"},
        {"ciphertext", to_hex(ciphertext)},
        {"cipherparams", {{"iv", to_hex(iv)}}},
        {"kdf", "scrypt"},
        {"kdfparams", {{"dklen", 32}, {"n", cost.n}, {"p", cost.p}, {"r", cost.r}, {"salt", to_hex(salt)}}},
        {"mac", to_hex(mac_of(derived, ciphertext))}}},
      {"id", uuid_v4()},
      {"version", 3},
  };
}

std::string keystore_file_name(std::int64_t unix_nanoseconds, const Address& address) {
  // Whole seconds go to the calendar fields; the remainder becomes the fraction below.
  const std::time_t seconds = static_cast<std::time_t>(unix_nanoseconds / 1'000'000'000);
  std::tm utc{};
  // gmtime_r fills the caller's struct, while gmtime would return a shared static one.
  gmtime_r(&seconds, &utc);
  // The stamp takes 19 characters for a four-digit year, plus the terminating zero.
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", &utc);
  // Nanoseconds without trailing zeros, and no point at all for a whole second, as geth
  // writes its time stamps.
  std::string fraction = std::to_string(unix_nanoseconds % 1'000'000'000 + 1'000'000'000).substr(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  // Adding 10^9 and dropping the leading 1 keeps the leading zeros: a remainder of 50000000 gives
  // "050000000", trimmed to "05", and the name gets ".05".
  if (!fraction.empty()) fraction.insert(0, ".");
  return "UTC--" + std::string(stamp) + fraction + "Z--" + to_hex(address);
}

}  // namespace tarnwick::eth
