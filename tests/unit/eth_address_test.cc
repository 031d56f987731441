// Address texts and their EIP-55 checksum form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "eth/address.h"
#include "eth/hex.h"

namespace tarnwick::eth {
namespace {

// As with std::toupper, the character must be passed as unsigned char to keep std::tolower defined
// for bytes above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

TEST(ChecksumAddress, PublishedVectorsInEveryInputForm) {
  // All caps, all lower and mixed examples published with EIP-55.
  const char* const vectors[] = {
      "0x52908400098527886E0F7030069857D2E4169EE7", "0x8617E340B3D01FA5F11F306F4090FD50E238070D",
      "0xde709f2102306220921060314715629080e2fb77", "0x27b1fdb04752bbc536007a920d24acb045561c26",
      "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
      "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
  };
  // Copying each pointer into a std::string gives the loop body substr and comparison by content.
  for (const std::string expected : vectors) {
    const std::string digits = expected.substr(2);
    // The case changes apply to the digits alone, so each prefix stays as written. All seven forms
    // must parse to the same bytes, which means that letter case in the input does not affect the
    // result and the checksum form is computed afresh from the bytes.
    const std::string inputs[] = {"0x" + lower(digits),
                                  "0x" + upper(digits),
                                  "0X" + upper(digits),
                                  lower(digits),
                                  upper(digits),
                                  digits,
                                  expected};
    for (const std::string& input : inputs) {
      SCOPED_TRACE("input: " + input);
      const auto parsed = parse_address(input);
      // Has to be an ASSERT, because the next lines dereference the optional; a failure leaves the
      // test at once.
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(to_hex(*parsed), lower(digits));
      EXPECT_EQ(checksum_address(*parsed), expected);
    }
  }
}

// An address is exactly 40 hex digits after at most one prefix. The row with 38 digits is 40
// characters long with its prefix, so the digits must be counted after removing it. With the
// doubled prefix, 40 characters do remain after the first one, and only the second x gives the
// text away.
TEST(ChecksumAddress, RejectsTextsThatAreNoAddress) {
  const std::string forty = "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed";
  const std::string cases[] = {
      "",
      "0x",
      "0X",
      "0x" + forty.substr(1),            // 39 digits
      "0x" + forty + "0",                // 41 digits
      forty.substr(1),                   // 39 digits, no prefix
      "0x" + forty.substr(0, 39) + "g",  // non-hex
      "0x0x" + forty.substr(2),          // second prefix in the digits
      " 0x" + forty,                     // white space
      "0x" + forty + "\n",
      "\xef\xbb\xbf" + forty,      // byte-order mark
      "0x" + forty.substr(0, 38),  // 38 digits
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE("input: \"" + input + "\"");
    // Bad text is reported by an empty optional and not by an exception, unlike a bad key text in
    // account_from_key.
    EXPECT_EQ(parse_address(input), std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::eth
