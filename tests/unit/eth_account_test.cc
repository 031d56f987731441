// Accounts from key texts, fresh accounts, and failures that never reveal the key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <span>
#include <string>
#include <type_traits>

#include "eth/account.h"
#include "eth/address.h"
#include "eth/error.h"

namespace tarnwick::eth {
namespace {

// A key, an address and a hash never stand in for one another, and a key is no byte span, so
// nothing that writes bytes as text (to_hex and its kin) takes one unless asked for its bytes.
template <class From, class To>
constexpr bool kMixes = std::is_convertible_v<From, To> || std::is_constructible_v<To, From>;
// kMixes looks in one direction only, from its first type to its second, so each pair is asserted
// both ways round. An implicit conversion or an explicit constructor added to these types would
// stop the build here.
static_assert(!kMixes<SecretKey, Hash> && !kMixes<SecretKey, Address>);
static_assert(!kMixes<Hash, SecretKey> && !kMixes<Address, SecretKey>);
static_assert(!kMixes<Hash, Address> && !kMixes<Address, Hash>);
static_assert(!kMixes<SecretKey, std::span<const std::uint8_t>>);

// The parameter is unsigned char because std::toupper is undefined for negative values other than
// EOF, which a plain char may hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

struct KnownKey {
  const char* key;  // 64 lower-case digits
  const char* address;
};

TEST(AccountFromKey, KnownKeysInEveryAcceptedForm) {
  const KnownKey cases[] = {
      {"4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318",
       "0x2c7536E3605D9C16a7a3D7b1898e529396a65c23"},
      {"ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80",
       "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266"},
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf"},
      // The largest valid key, the curve order minus one.
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140",
       "0x80C0dbf239224071c59dD8970ab9d542E3414aB2"},
  };
  for (const KnownKey& c : cases) {
    const std::string key = c.key;
    // Only the digits are put in upper case, so the prefix keeps its small x except in the last
    // form, which tests 0X on purpose.
    for (const std::string& text : {key, "0x" + key, upper(key), "0x" + upper(key), "0X" + key}) {
      SCOPED_TRACE("key form: " + text);
      const Account account = account_from_key(text);
      EXPECT_EQ(checksum_address(account.address), c.address);
      // Whatever form went in, the key comes back as 64 lower-case digits without a prefix.
      EXPECT_EQ(secret_hex(account), key);
    }
  }
}

struct BadKey {
  std::string text;
  Fault fault;
};

constexpr Fault kFormatError = Fault::kKeyFormat;
constexpr Fault kRangeError = Fault::kKeyRange;

// A format fault means that the text is not exactly 64 hex digits after at most one prefix; a
// range fault means that it is, but the number lies outside 1 to the curve order minus one.
// Several rows are 64 characters long in total, such as the prefix with 62 digits, so a check of
// the overall length would not catch them.
TEST(AccountFromKey, RejectsWithoutQuotingTheKey) {
  const std::string good = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
  const BadKey cases[] = {
      {good.substr(1), kFormatError},         // 63 digits
      {good + "7", kFormatError},             // 65 digits
      {"0x" + good.substr(2), kFormatError},  // 62 digits after the prefix
      {"", kFormatError},
      {"0x", kFormatError},
      {good.substr(0, 63) + "g", kFormatError},  // non-hex
      {" " + good.substr(1), kFormatError},      // leading space, still 64 characters
      {" " + good, kFormatError},
      {good + "\n", kFormatError},
      {"\xef\xbb\xbf" + good, kFormatError},  // byte-order mark
      {"0x0x" + good.substr(4), kFormatError},
      {std::string(64, '0'), kRangeError},                                                // zero
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141", kRangeError},  // order
      {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142", kRangeError},
      {"0x" + std::string(64, 'f'), kRangeError},
  };
  for (const BadKey& c : cases) {
    SCOPED_TRACE("key text: \"" + c.text + "\", expecting a " +
                 (c.fault == kFormatError ? "format" : "range") + " fault");
    try {
      account_from_key(c.text);
      // Reached only if no exception was thrown. An exception of a type other than Error is not
      // caught here and fails the test through the framework.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string message = e.what();
      EXPECT_EQ(e.fault(), c.fault) << message;
      // Slides a window of 8 characters over the input, so even a partial quote of the key in the
      // message is found. A text of 64 characters gives 57 windows, starting at 0 to 56. Adding 8
      // to i, instead of subtracting it from the size, keeps the unsigned arithmetic from wrapping
      // for texts shorter than 8, which simply get no window.
      for (std::size_t i = 0; i + 8 <= c.text.size(); ++i) {
        EXPECT_EQ(message.find(c.text.substr(i, 8)), std::string::npos) << "key slice at " << i;
      }
    }
  }
}

TEST(FreshAccount, IsRandomAndConsistent) {
  const Account first = fresh_account();
  const Account second = fresh_account();
  // Two random 256-bit keys coincide with negligible probability, so equality here would mean that
  // the generator repeats itself.
  EXPECT_NE(first.secret.bytes, second.secret.bytes);
  EXPECT_NE(first.address, second.address);
  for (const Account* account : {&first, &second}) {
    const std::string hex = secret_hex(*account);
    ASSERT_EQ(hex.size(), 64u);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
      return std::isxdigit(c) && !std::isupper(c);
    })) << "secret hex is not 64 lower-case digits";
    // Rebuilding the account from its own hex ties the address to the secret: a fresh account
    // whose address came from another key would fail here.
    const Account again = account_from_key(hex);
    EXPECT_EQ(again.secret.bytes, account->secret.bytes);
    EXPECT_EQ(again.address, account->address);
  }
}

}  // namespace
}  // namespace tarnwick::eth
