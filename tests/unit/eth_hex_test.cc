// Hex text of byte strings: lower-case output, lenient-case strict-shape input.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "eth/hex.h"

namespace tarnwick::eth {
namespace {

TEST(Hex, WritesLowerCaseDigits) {
  // The values cover a leading zero digit (01 must not shrink to 1), both sides of the sign bit
  // (7f and 80) and the letters, which must come out in lower case.
  const Bytes bytes{0x00, 0x01, 0x7f, 0x80, 0xab, 0xff};
  EXPECT_EQ(to_hex(bytes), "00017f80abff");
  EXPECT_EQ(to_hex_prefixed(bytes), "0x00017f80abff");
  // No bytes give no digits, and the prefixed form is then the bare prefix, which from_hex reads
  // back as empty bytes.
  EXPECT_EQ(to_hex(Bytes{}), "");
  EXPECT_EQ(to_hex_prefixed(Bytes{}), "0x");
}

TEST(Hex, WritesAddressesAndHashesByTheirBytes) {
  Address address{};
  address.bytes.front() = 0xab;
  address.bytes.back() = 0x01;
  Hash hash{};
  hash.bytes.front() = 0xff;
  hash.bytes.back() = 0x0c;
  // One byte at each end and 18 zero bytes between them make the 20 of an address; the hash has 30
  // between, making 32. Marking both ends shows order and full width.
  EXPECT_EQ(to_hex(address), "ab" + std::string(36, '0') + "01");
  EXPECT_EQ(to_hex(hash), "ff" + std::string(60, '0') + "0c");
  EXPECT_EQ(to_hex_prefixed(hash), "0xff" + std::string(60, '0') + "0c");
}

struct TestCase {
  const char* text;
  // No value means the text is refused, which differs from an empty Bytes, the result for "" and
  // "0x".
  std::optional<Bytes> bytes;
};

TEST(Hex, ReadsEvenDigitsWithOptionalPrefix) {
  // One prefix at most is taken off, so "0x0x00" fails on its second x. An odd digit count is
  // refused, not padded.
  const TestCase cases[] = {
      {"", Bytes{}},
      {"0x", Bytes{}},
      {"0X", Bytes{}},
      {"00ff", Bytes{0x00, 0xff}},
      {"0xABcd", Bytes{0xab, 0xcd}},
      {"0XabCD", Bytes{0xab, 0xcd}},
      {"0x0x00", std::nullopt},
      {"0xabc", std::nullopt},
      {"f", std::nullopt},
      {"0xgg", std::nullopt},
      {" 00", std::nullopt},
      {"00 ", std::nullopt},
      {"x00", std::nullopt},
      {"0x-1", std::nullopt},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(std::string("input: \"") + c.text + "\"");
    EXPECT_EQ(from_hex(c.text), c.bytes);
  }
}

TEST(Hex, TellsHexDigitsOfEitherCaseFromAnythingElse) {
  // Unlike from_hex, this check takes an odd count ("aF0") and refuses a prefix, since x is no
  // digit. "\xff" is a negative char where char is signed.
  const struct {
    const char* text;
    bool digits;
  } cases[] = {
      {"", true},   {"0123456789", true}, {"abcdefABCDEF", true}, {"0x12", false}, {"12 ", false},
      {"g", false}, {"-1", false},        {"\xff", false},        {"aF0", true},   {"+a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_hex_digits(c.text), c.digits) << '"' << c.text << '"';
}

TEST(Hex, RoundTripsEveryByteValue) {
  Bytes all;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would never
  // end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
  EXPECT_EQ(from_hex(to_hex_prefixed(all)), all);
}

}  // namespace
}  // namespace tarnwick::eth
