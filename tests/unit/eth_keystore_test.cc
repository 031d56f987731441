// Key files: the format's published vectors, what tells a wrong password, a damaged file and
// no key file apart, and files this program writes opening again.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string_view>

#include "eth/hex.h"
#include "eth/keystore.h"

namespace tarnwick::eth {
namespace {

using Json = nlohmann::ordered_json;

// Both published files hold this key. It has no 0x prefix, the form secret_hex is compared in, and
// account_from_key takes it as it stands.
constexpr const char* kVectorKey = "7a28b5ba57c53603b0b07b56bba752f7784bf506fa95edc395f5cf6c7514fe9d";

// The base document for most cases. It has no address member and still opens, so that member is
// optional. Tests change a copy, never this object, because the other tests share it.
const Json kPbkdf2Vector = Json::parse(R"({
  "crypto": {
    "cipher": "aes-128-ctr",
    "cipherparams": {"iv": "6087dab2f9fdbbfaddc31a909735c1e6"},
    "ciphertext": "5318b4d5bcd28de64ee5559e671353e16f075ecae9f99c7a79a38af5f869aa46",
    "kdf": "pbkdf2",
    "kdfparams": {"c": 262144, "dklen": 32, "prf": "hmac-sha256",
                  "salt": "ae3cd4e7013836a3df6bd7241b12db061dbe2c6785853cce422d148a624ce0bd"},
    "mac": "517ead924a9d0dc3124507e3393d175ce3ff7c1e96529c6c555ce9e51205e9b2"
  },
  "id": "3198bc9c-6672-5ab3-d995-4942343ae5b6",
  "version": 3
})");

// Not openable here as published, so later tests use it as a template and write their own cost
// values into a copy.
const Json kScryptVector = Json::parse(R"({
  "crypto": {
    "cipher": "aes-128-ctr",
    "cipherparams": {"iv": "83dbcc02d8ccb40e466191a123791e0e"},
    "ciphertext": "d172bf743a674da9cdad04534d56926ef8358534d458fffccd4e6ad2fbde479c",
    "kdf": "scrypt",
    "kdfparams": {"dklen": 32, "n": 262144, "p": 8, "r": 1,
                  "salt": "ab0c7876052600dd703518d6fc3fe8984592145b591fc8fb5c6d43190334ba19"},
    "mac": "2103ac29920d71da29f15d75b4a16dbe95cfd7ff8faea1056c33131d846e3097"
  },
  "id": "3198bc9c-6672-5ab3-d995-4942343ae5b6",
  "version": 3
})");

// Turns the exception from decrypt_keystore into a value the tests can compare. An exception of
// another type passes through and fails the test.
KeystoreFault fault_of(const Json& document, std::string_view password) {
  try {
    decrypt_keystore(document, password);
  } catch (const KeystoreError& e) {
    // The message may reach a user or a log, so it must not contain the password. An empty
    // password would be found at position 0 of any message and fail this check, so callers must
    // pass a non-empty one.
    EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << "the password was shown";
    return e.fault();
  }
  // Opening is itself the failure. The return value only satisfies the signature: no case in these
  // tests expects kLibrary, so the caller's comparison fails as well.
  ADD_FAILURE() << "opened: " << document.dump();
  return KeystoreFault::kLibrary;
}

TEST(EthKeystoreTest, PublishedVectorsOpenToTheirKey) {
  EXPECT_EQ(secret_hex(decrypt_keystore(kPbkdf2Vector, "testpassword")), kVectorKey);
  // Only the last letter differs, and the fault must name the password, not the file.
  EXPECT_EQ(fault_of(kPbkdf2Vector, "testpasswore"), KeystoreFault::kWrongPassword);
  // The scrypt vector has r = 1 with n = 2^18, which breaks scrypt's rule n < 2^(16 r);
  // OpenSSL keeps that rule, so the file is named as one this program cannot open.
  EXPECT_EQ(fault_of(kScryptVector, "testpassword"), KeystoreFault::kUnsupported);
  // 1024 is 2^10, below 2^16, so scrypt accepts it and the derivation runs. The changed cost
  // yields another derived key, so the MAC does not match and the right password is reported as
  // wrong.
  Json within_rule = kScryptVector;
  within_rule["crypto"]["kdfparams"]["n"] = 1024;
  EXPECT_EQ(fault_of(within_rule, "testpassword"), KeystoreFault::kWrongPassword);
  // Older writers spelled the member with a capital C.
  Json older = kPbkdf2Vector;
  older["Crypto"] = older["crypto"];
  // Removing the lower-case member leaves the capital one as the only source, so the file opens
  // through that spelling alone.
  older.erase("crypto");
  EXPECT_EQ(secret_hex(decrypt_keystore(older, "testpassword")), kVectorKey);
}

TEST(EthKeystoreTest, EachFaultIsToldApart) {
  struct TestCase {
    const char* what;
    // Edits a fresh copy of the PBKDF2 vector in place; the edit is the only difference from a
    // file that opens.
    std::function<void(Json&)> change;
    KeystoreFault fault;
  };
  // The faults fall into groups. Without the number 3 as version or without a crypto member it is
  // no key file; a missing or badly shaped field is malformed; a well-formed name of another
  // algorithm is unsupported. A foreign address is a mismatch: the password and MAC still fit, but
  // the key belongs to another address.
  const TestCase cases[] = {
      {"version 1", [](Json& d) { d["version"] = 1; }, KeystoreFault::kNotKeystore},
      {"version as text", [](Json& d) { d["version"] = "3"; }, KeystoreFault::kNotKeystore},
      {"no crypto member", [](Json& d) { d.erase("crypto"); }, KeystoreFault::kNotKeystore},
      {"an array", [](Json& d) { d = Json::array({1}); }, KeystoreFault::kNotKeystore},
      {"one ciphertext bit",
       [](Json& d) {
         // The first digit goes from 5 (0101) to 4 (0100), a single bit. Length and digits stay
         // valid, so only the MAC can notice, and a failed MAC looks the same as a wrong password.
         d["crypto"]["ciphertext"] =
             std::string("4318b4d5bcd28de64ee5559e671353e16f075ecae9f99c7a79a38af5f869aa46");
       },
       KeystoreFault::kWrongPassword},
      {"no iv", [](Json& d) { d["crypto"]["cipherparams"].erase("iv"); }, KeystoreFault::kMalformed},
      {"short mac", [](Json& d) { d["crypto"]["mac"] = "517ead"; }, KeystoreFault::kMalformed},
      {"salt not hex", [](Json& d) { d["crypto"]["kdfparams"]["salt"] = "zz"; }, KeystoreFault::kMalformed},
      {"dklen 16", [](Json& d) { d["crypto"]["kdfparams"]["dklen"] = 16; }, KeystoreFault::kMalformed},
      {"rounds as text", [](Json& d) { d["crypto"]["kdfparams"]["c"] = "262144"; },
       KeystoreFault::kMalformed},
      {"no rounds", [](Json& d) { d["crypto"]["kdfparams"]["c"] = 0; }, KeystoreFault::kMalformed},
      {"hmac-sha512", [](Json& d) { d["crypto"]["kdfparams"]["prf"] = "hmac-sha512"; },
       KeystoreFault::kUnsupported},
      {"aes-128-cbc", [](Json& d) { d["crypto"]["cipher"] = "aes-128-cbc"; }, KeystoreFault::kUnsupported},
      {"argon2", [](Json& d) { d["crypto"]["kdf"] = "argon2"; }, KeystoreFault::kUnsupported},
      {"another address", [](Json& d) { d["address"] = "f39fd6e51aad88f6f4ce6ab8827279cfffb92266"; },
       KeystoreFault::kKeyMismatch},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    // Copied anew for each case, so that one case's damage does not carry into the next.
    Json document = kPbkdf2Vector;
    test.change(document);
    EXPECT_EQ(fault_of(document, "testpassword"), test.fault);
  }
}

// A file may ask up to four times geth's standard cost; more is refused before any work, so
// a cost bomb (which would take hours) fails at once, here as in check_keystore.
TEST(EthKeystoreTest, KdfParametersAboveTheBoundsAreRefusedBeforeAnyWork) {
  struct TestCase {
    const char* kdf;
    std::uint64_t n, r, p;  // for PBKDF2: n is c
    // No value means the parameters are accepted.
    std::optional<KeystoreFault> fault;
  };
  constexpr std::uint64_t kStandardN = 1ull << 18;
  // For scrypt the work grows with n·r·p: the standard is 2^18·8·1 = 2^21, and p = 4 gives 2^23,
  // the most accepted here. The row with n = 2^22, r = 2 needs the same 1 GiB as an accepted row,
  // so only its work of 2^33 rules it out. With n = 2^62 and r = 8 the product is 2^65, which
  // wraps to 0 in 64 bits, so a plain multiplication would let it through. An n that is 1 or no
  // power of two, or an r of 0, is malformed, not costly.
  const TestCase cases[] = {
      {"scrypt", kStandardN, 8, 1, std::nullopt},  // geth's standard
      {"scrypt", kStandardN, 8, 4, std::nullopt},  // four times it
      {"scrypt", 1ull << 20, 8, 1, std::nullopt},  // four times it in memory: 1 GiB
      {"scrypt", kStandardN, 8, 5, KeystoreFault::kTooCostly},
      {"scrypt", 1ull << 21, 8, 1, KeystoreFault::kTooCostly},
      {"scrypt", 1ull << 22, 2, 1024, KeystoreFault::kTooCostly},  // 1.7 hours of CPU in 1 GiB
      {"scrypt", 1024, 1ull << 40, 1, KeystoreFault::kTooCostly},
      {"scrypt", 1024, 8, 1ull << 62, KeystoreFault::kTooCostly},
      {"scrypt", 1ull << 62, 8, 1, KeystoreFault::kTooCostly},
      {"scrypt", 1000, 8, 1, KeystoreFault::kMalformed},
      {"scrypt", 1, 8, 1, KeystoreFault::kMalformed},
      {"scrypt", 4096, 0, 1, KeystoreFault::kMalformed},
      {"pbkdf2", 262144, 0, 0, std::nullopt},  // geth's standard
      {"pbkdf2", 10'000'000, 0, 0, std::nullopt},
      {"pbkdf2", 10'000'001, 0, 0, KeystoreFault::kTooCostly},
      {"pbkdf2", 1ull << 24, 0, 0, KeystoreFault::kTooCostly},  // 24 s
      {"pbkdf2", 1ull << 40, 0, 0, KeystoreFault::kTooCostly},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(std::string(test.kdf) + " " + std::to_string(test.n) + " " + std::to_string(test.r) + " " +
                 std::to_string(test.p));
    Json document = std::string_view(test.kdf) == "scrypt" ? kScryptVector : kPbkdf2Vector;
    Json& params = document["crypto"]["kdfparams"];
    if (std::string_view(test.kdf) == "scrypt") {
      // All three are replaced, since the template's own r = 1 would not allow n = 2^18.
      params["n"] = test.n;
      params["r"] = test.r;
      params["p"] = test.p;
    } else {
      params["c"] = test.n;
    }
    // Stays empty when check_keystore returns normally, which is what accepted rows expect. That
    // call takes no password, so it judges the document alone.
    std::optional<KeystoreFault> fault;
    try {
      check_keystore(document);
    } catch (const KeystoreError& e) {
      fault = e.fault();
    }
    EXPECT_EQ(fault, test.fault);
    // What is refused is refused on opening too, before a derivation that could take hours.
    if (test.fault) {
      // Accepted rows are not opened: each would run its full derivation, up to 1 GiB of memory,
      // only to fail the MAC under its changed cost.
      EXPECT_EQ(fault_of(document, "testpassword"), *test.fault);
    }
  }
  // A file of geth's standard cost still opens.
  const Account account = account_from_key(kVectorKey);
  // The empty braces leave the cost at its defaults, so the full derivation runs twice here, once
  // to write and once to open.
  EXPECT_EQ(secret_hex(decrypt_keystore(encrypt_keystore(account, "pw", {}), "pw")), kVectorKey);
}

// What decides how many files may be derived at once: scrypt's working memory, 128·r·(n + p + 2).
TEST(EthKeystoreTest, TheKdfsMemoryIsScryptsBuffers) {
  struct TestCase {
    const char* what;
    // A reference is enough because both vectors live at namespace scope and outlast the table.
    const Json& document;
    std::uint64_t n, r, p;
    std::uint64_t memory;
  };
  // The last factor is n + p + 2: with p = 1 it is 262144 + 3, with p = 8 it is 32768 + 10. The
  // first row comes to 268,438,528 bytes, a little over 256 MiB.
  const TestCase cases[] = {
      {"geth's standard cost", kScryptVector, 262144, 8, 1, 128 * 8 * (262144 + 3)},
      {"r = 1, p = 8", kScryptVector, 32768, 1, 8, 128 * 1 * (32768 + 10)},
      {"a cheap file", kScryptVector, 4096, 8, 1, 128 * 8 * (4096 + 3)},
      {"PBKDF2 needs next to none", kPbkdf2Vector, 0, 0, 0, 0},
  };
  for (const TestCase& test : cases) {
    Json document = test.document;
    // An n of 0 marks the PBKDF2 row, which keeps its document unchanged. update replaces just
    // these three members and leaves dklen and salt in place.
    if (test.n != 0) document["crypto"]["kdfparams"].update({{"n", test.n}, {"r", test.r}, {"p", test.p}});
    EXPECT_EQ(kdf_memory(document), test.memory) << test.what;
  }
  // Only files the bounds accept have a figure: the rest never derive.
  Json bomb = kScryptVector;
  // With the template's r = 1 and p = 8 the work is 2^22·8 = 2^25, above the 2^23 accepted
  // elsewhere.
  bomb["crypto"]["kdfparams"]["n"] = 1 << 22;
  EXPECT_THROW(kdf_memory(bomb), KeystoreError);
}

TEST(EthKeystoreTest, AWrittenFileOpensAgainAndHoldsTheAddress) {
  const Account account = account_from_key(kVectorKey);
  // A low n of 4096 keeps the test quick. The letter ä takes more than one byte in UTF-8, so the
  // password must pass through as raw bytes both ways.
  const Json file = encrypt_keystore(account, "pässwort 1", {.n = 4096, .r = 8, .p = 1});
  EXPECT_EQ(file["version"], 3);
  EXPECT_EQ(file["address"], to_hex(account.address));
  // The id must be a random (version 4) UUID: the third group starts with 4, and the fourth with
  // 8, 9, a or b, whose top two bits are 10.
  EXPECT_TRUE(
      std::regex_match(file["id"].get<std::string>(),
                       std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The salt is random, so it is copied from the file itself. Comparing the whole object rules out
  // extra members, and ordered_json compares in order, so the sequence dklen, n, p, r, salt is
  // fixed too.
  EXPECT_EQ(file["crypto"]["kdfparams"],
            Json::parse(R"({"dklen":32,"n":4096,"p":1,"r":8,"salt":")" +
                        file["crypto"]["kdfparams"]["salt"].get<std::string>() + "\"}"));
  // The key in plain hex must not appear anywhere in the written text.
  EXPECT_EQ(file.dump().find(kVectorKey), std::string::npos);
  EXPECT_EQ(secret_hex(decrypt_keystore(file, "pässwort 1")), kVectorKey);
  EXPECT_EQ(fault_of(file, "pässwort 2"), KeystoreFault::kWrongPassword);
  // Fresh salt and IV each time.
  const Json again = encrypt_keystore(account, "pässwort 1", {.n = 4096, .r = 8, .p = 1});
  // Account, password and cost are the same as before, so equal ciphertexts would mean a reused
  // salt and IV.
  EXPECT_NE(again["crypto"]["ciphertext"], file["crypto"]["ciphertext"]);
  EXPECT_NE(again["crypto"]["kdfparams"]["salt"], file["crypto"]["kdfparams"]["salt"]);
}

TEST(EthKeystoreTest, FileNamesAreGeths) {
  const Address address = account_from_key(kVectorKey).address;
  const std::string hex = to_hex(address);
  // The time is in nanoseconds since 1970 and is written in UTC, with hyphens for the colons of
  // the clock time. Trailing zeros of the fraction are dropped, so .120000000 becomes .12, and a
  // zero fraction loses its point as well.
  EXPECT_EQ(keystore_file_name(1'766'104'712'123'456'789, address),
            "UTC--2025-12-19T00-38-32.123456789Z--" + hex);
  EXPECT_EQ(keystore_file_name(1'766'104'712'120'000'000, address), "UTC--2025-12-19T00-38-32.12Z--" + hex);
  EXPECT_EQ(keystore_file_name(1'766'104'712'000'000'000, address), "UTC--2025-12-19T00-38-32Z--" + hex);
}

}  // namespace
}  // namespace tarnwick::eth
