// 256-bit helpers: JSON-RPC quantities, decimal text, big-endian forms, exact doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "eth/hex.h"
#include "eth/uint256.h"

namespace tarnwick::eth {
namespace {

// Inverting zero sets all 256 bits, giving 2^256 - 1, the largest value the type holds.
const uint256 kMax = ~uint256(0);

TEST(ParseQuantity, AcceptsOnlyStrictQuantities) {
  struct TestCase {
    std::string text;
    std::optional<uint256> value;
  };
  // A quantity needs a lower-case 0x, at least one digit and no leading zero except in 0x0 itself.
  // Digits may be of either case. At most 64 fit: a 1 and 63 zeros is 2^(4·63) = 2^252, while one
  // more zero would be 2^256.
  const TestCase cases[] = {
      {"0x0", uint256(0)},
      {"0x1", uint256(1)},
      {"0x1a", uint256(26)},
      {"0x1A", uint256(26)},
      {"0x400", uint256(1024)},
      {"0xde0b6b3a7640000", uint256("1000000000000000000")},
      {"0x" + std::string(64, 'f'), kMax},
      {"0x1" + std::string(63, '0'), uint256(1) << 252},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"0", std::nullopt},
      {"1a", std::nullopt},
      {"0X1a", std::nullopt},
      {"0x00", std::nullopt},
      {"0x01", std::nullopt},
      {"0x1" + std::string(64, '0'), std::nullopt},  // 65 digits
      {"0xg", std::nullopt},
      {"0x1g", std::nullopt},
      {" 0x1", std::nullopt},
      {"0x1 ", std::nullopt},
      {"-0x1", std::nullopt},
      {"0x-1", std::nullopt},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE("input: \"" + c.text + "\"");
    EXPECT_EQ(parse_quantity(c.text), c.value);
  }
}

TEST(ParseDataUint256, ReadsBigEndianData) {
  struct TestCase {
    std::string text;
    std::optional<uint256> value;
  };
  // Data is whole bytes, so leading zeros are fine: 0x00 is read here but refused as a quantity,
  // and 0x1 the other way round. The limit is on length, not value: 33 zero bytes are refused
  // although they amount to 0. The prefix is required.
  const TestCase cases[] = {
      {"0x" + std::string(62, '0') + "2a", uint256(42)},
      {"0x00", uint256(0)},
      {"0x0102", uint256(0x0102)},
      {"0x" + std::string(64, 'F'), kMax},
      {"0x", std::nullopt},
      {"0x1", std::nullopt},
      {"0x" + std::string(66, '0'), std::nullopt},
      {std::string(64, '0'), std::nullopt},
      {"0xzz", std::nullopt},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE("input: \"" + c.text + "\"");
    EXPECT_EQ(parse_data_uint256(c.text), c.value);
  }
}

TEST(Uint256Text, QuantityAndDecimalForms) {
  struct TestCase {
    uint256 value;
    const char* quantity;
    const char* decimal;
    // The shortest form, two digits a byte: 256 gives 0100, and zero gives no bytes at all.
    const char* big_endian;
  };
  const TestCase cases[] = {
      {0, "0x0", "0", ""},
      {1, "0x1", "1", "01"},
      {26, "0x1a", "26", "1a"},
      {256, "0x100", "256", "0100"},
      {uint256("1000000000000000000"), "0xde0b6b3a7640000", "1000000000000000000", "0de0b6b3a7640000"},
      {kMax, "0xffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
       "115792089237316195423570985008687907853269984665640564039457584007913129639935",
       "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE("value: " + c.value.str());
    EXPECT_EQ(to_quantity(c.value), c.quantity);
    EXPECT_EQ(parse_quantity(c.quantity), c.value);
    EXPECT_EQ(to_decimal(c.value), c.decimal);
    EXPECT_EQ(to_hex(to_big_endian(c.value)), c.big_endian);
    const auto word = to_word(c.value);
    // A word has a fixed 32 bytes, or 64 digits, so the short form is filled up with zeros on the
    // left: 60 of them for 0100.
    const std::string padded = std::string(64 - std::string(c.big_endian).size(), '0') + c.big_endian;
    EXPECT_EQ(to_hex(word), padded);
    // Reading the word back must undo to_word, for zero and the largest value too.
    EXPECT_EQ(from_word(word), c.value);
  }
}

TEST(FromDoubleTruncated, ExactValueOfTheTruncatedDouble) {
  struct TestCase {
    const char* name;
    double value;
    uint256 expected;
  };
  // A double has 53 significant bits, so this neighbour of 2^256 is (2^53 - 1)·2^203, the largest
  // input that fits.
  const double below_2_256 = std::nextafter(std::ldexp(1.0, 256), 0.0);
  // The result is what the double holds, not the decimal it was written as. Near 5.7e17 doubles
  // lie 64 apart, and 0.57 * 1e18 lands one step below the round number, at ...999936. 0.29 * 1e8
  // falls just short of 29000000 and is cut to 28999999, not rounded up.
  const TestCase cases[] = {
      {"0.57 * 1e18", 0.57 * 1e18, uint256("569999999999999936")},
      {"1e20", 1e20, uint256("100000000000000000000")},
      {"0.29 * 1e8", 0.29 * 1e8, uint256(28999999)},
      {"0.01 * 1e18", 0.01 * 1e18, uint256("10000000000000000")},
      {"1.9", 1.9, uint256(1)},
      {"0.5", 0.5, uint256(0)},
      {"0", 0.0, uint256(0)},
      {"-0", -0.0, uint256(0)},
      {"2^53 + 2", 9007199254740994.0, uint256("9007199254740994")},
      {"2^255", std::ldexp(1.0, 255), uint256(1) << 255},
      {"largest double below 2^256", below_2_256, ((uint256(1) << 53) - 1) << 203},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(from_double_truncated(c.value), c.expected);
  }
}

TEST(FromDoubleTruncated, RejectsValuesWithoutAnUnsignedForm) {
  // Negative values are refused even where truncation would give 0, as for -0.5 and -1e-300, yet
  // -0.0 is accepted above, so the sign bit alone cannot decide. NaN compares false with
  // everything, so a range check must be written to catch it. 2^256 is the first power of two too
  // large.
  const double cases[] = {-1.0,
                          -0.5,
                          -1e-300,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::ldexp(1.0, 256),
                          1e300};
  for (double value : cases) {
    // to_string prints six decimals, so -1e-300 shows up in a failure as -0.000000.
    SCOPED_TRACE("value: " + std::to_string(value));
    EXPECT_EQ(from_double_truncated(value), std::nullopt);
  }
}

}  // namespace
}  // namespace tarnwick::eth
