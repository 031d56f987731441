// Amount conversions of the chain actions and the shown length of a pause.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chain/amounts.h"
#include "chain/units.h"
#include "eth/uint256.h"
#include "runs/random_pause.h"

namespace tarnwick {
namespace {

// Checks two different ways from a double to whole units, and the rounding of a pause shown in
// seconds. eth_to_wei goes through the shortest decimal text of the double and cuts it after 18
// places, while wbtc_units multiplies by 1e8 in floating point and truncates, so it can land one
// unit lower than the decimal suggests. Both refuse negative and non-finite input with
// invalid_argument, and truncated_units is tested for the exact message.
TEST(EthToWei, UsesTheShortestDecimalOfTheDoubleExactly) {
  struct TestCase {
    double eth;
    // Text, because the results outgrow 64 bits: 1e21 ETH is 10^39 wei.
    const char* wei;
  } cases[] = {
      {0.01, "10000000000000000"},
      {1, "1000000000000000000"},
      {0, "0"},
      {-0.0, "0"},
      {1e-18, "1"},
      {1.5e-19, "0"},  // past the 18th decimal place: cut, not rounded
      {123.456, "123456000000000000000"},
      {1e21, "1000000000000000000000000000000000000000"},
      {0.1 + 0.2, "300000000000000040"},              // 0.30000000000000004, not 0.3
      {1.2345678901234568e-5, "12345678901234"},      // 0.000012345678901234|568 cut
      {1.999999999999999999, "2000000000000000000"},  // the double is 2
      {2.5e-18, "2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eth::to_decimal(eth_to_wei(c.eth)), c.wei) << "eth = " << c.eth;
  }
}

// The sign counts even where the amount would be cut to zero, as with -1e-300; only -0.0 passes as
// 0. 1e60 ETH would be 10^78 wei, above 2^256, which is about 1.16 * 10^77.
TEST(EthToWei, RefusesNegativeNonFiniteAndTooLarge) {
  const double cases[] = {-0.01,
                          -1e-300,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::nan(""),
                          1e60};
  for (double eth : cases) {
    EXPECT_THROW(eth_to_wei(eth), std::invalid_argument) << "eth = " << eth;
  }
}

// 0.29 * 1e8 is 28999999.999999996 as a double, so the result is 28999999 and not 29000000.
// 0.000000009 gives 0.9 and becomes 0.
TEST(WbtcUnits, TruncatesTheDoubleProduct) {
  struct TestCase {
    double wbtc;
    const char* units;
  } cases[] = {
      {0.29, "28999999"}, {1.23456789, "123456788"}, {0.1, "10000000"}, {0.00000001, "1"}, {0.000000009, "0"},
      {0, "0"},           {21, "2100000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eth::to_decimal(wbtc_units(c.wbtc)), c.units) << "wbtc = " << c.wbtc;
  }
  EXPECT_THROW(wbtc_units(-0.5), std::invalid_argument);
  EXPECT_THROW(wbtc_units(std::nan("")), std::invalid_argument);
}

// The bound is exclusive: 2^256 is refused, while the next double below it, 2^256 - 2^203, is
// accepted.
TEST(TruncatedUnits, SaysWhyAProductHasNoWholeNumber) {
  const char* const kInvalid = "数值无效（需要非负有限数）";
  const char* const kTooLarge = "数值超出 256 位范围";
  struct TestCase {
    const char* name;
    double value;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"negative", -1.0, kInvalid},
      {"negative, truncating to zero", -0.5, kInvalid},
      {"not a number", std::nan(""), kInvalid},
      {"infinite", std::numeric_limits<double>::infinity(), kInvalid},
      {"2^256", std::ldexp(1.0, 256), kTooLarge},
      {"a wBTC amount of 1e70 times 1e8", 1e70 * 1e8, kTooLarge},
      {"largest below 2^256", std::nextafter(std::ldexp(1.0, 256), 0.0), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const eth::uint256 units = truncated_units(c.value);
      // Fails for a row that should have been refused, and prints the number it was turned into.
      EXPECT_EQ(c.message, nullptr) << "accepted as " << eth::to_decimal(units);
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.message == nullptr ? "(accepted)" : c.message);
    }
  }
}

// Only an exact tie goes to the even digit: 1250 ms is exactly 1.25 and shows 1.2. 1050 ms is no
// tie, because the double nearest 1.05 lies slightly above it, and shows 1.1.
TEST(PauseSecondsText, OneDecimalWithTiesToEven) {
  struct TestCase {
    std::int64_t ms;
    const char* shown;
  } cases[] = {
      {0, "0.0"},    {1250, "1.2"}, {1500, "1.5"}, {1350, "1.4"},  // 1.35 is a little above
      {1050, "1.1"}, {2250, "2.2"}, {999, "1.0"},  {49, "0.0"},   {-500, "-0.5"}, {60000, "60.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pause_seconds_text(c.ms), c.shown) << "ms = " << c.ms;
  }
}

}  // namespace
}  // namespace tarnwick
