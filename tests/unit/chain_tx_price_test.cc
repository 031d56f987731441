// What a replacement pays: 12.5 % above the fees it replaces, rounded up, and the node's own
// price where that is higher; for type 2 the tip and the cap each, the cap kept at twice the
// base fee over the raised tip; and what a transaction is expected to cost per unit of gas.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "chain/tx_price.h"

namespace tarnwick {
namespace {

using eth::uint256;

const uint256 kMax = std::numeric_limits<uint256>::max();

std::string shown(const TransactionPrice& price) {
  return "cap " + price.max_price.str() + " tip " + price.tip.str() + (price.raised ? " raised" : "");
}

TEST(ReplacementFloor, AnEighthAboveEachFeeRoundedUpAndNeverPastTheTop) {
  struct TestCase {
    uint256 max_price, tip;
    uint256 floor_price, floor_tip;
  } cases[] = {
      {8, 8, 9, 9},
      {1, 0, 2, 0},  // 1.125 rounds up; no tip stays none
      {1'000'000'000, 1, 1'125'000'000, 2},
      {2'000'000'001, 1'000'000'000, 2'250'000'002, 1'125'000'000},
      {kMax, kMax, kMax, kMax},
  };
  for (const TestCase& c : cases) {
    const PriceFloor floor = replacement_floor(c.max_price, c.tip);
    EXPECT_EQ(floor.max_price, c.floor_price) << c.max_price;
    EXPECT_EQ(floor.tip, c.floor_tip) << c.tip;
  }
}

TEST(RaisedTo, EachFeeAtLeastTheFloorsAndTheCapTwiceTheBaseFeeOverTheTip) {
  struct TestCase {
    const char* name;
    TransactionPrice asked;
    PriceFloor floor;
    std::string expected;
  } cases[] = {
      {"legacy below the floor", {TxType::kLegacy, 100}, {113, 113}, "cap 113 tip 0 raised"},
      {"legacy above the floor", {TxType::kLegacy, 200}, {113, 113}, "cap 200 tip 0"},
      // A stuck type-2 with tip 10 and cap 50; the node now asks tip 1 over a base fee of 20.
      {"type 2, both from the floor", {TxType::kEip1559, 41, 1, 20}, {57, 12}, "cap 57 tip 12 raised"},
      // The raised tip over a base fee that rose: twice the base fee and the tip is above the
      // floor's cap.
      {"type 2, the cap from the raised tip",
       {TxType::kEip1559, 81, 1, 40},
       {57, 12},
       "cap 92 tip 12 raised"},
      {"type 2, the node above the floor", {TxType::kEip1559, 201, 100, 50}, {57, 12}, "cap 201 tip 100"},
      // A legacy transaction replaced by a type-2 one: its price is both its tip and its cap.
      {"type 2 over a legacy price", {TxType::kEip1559, 3, 1, 1}, {113, 113}, "cap 115 tip 113 raised"},
      {"type 2 at the top", {TxType::kEip1559, kMax, 1, kMax}, {1, 2}, "cap " + kMax.str() + " tip 2 raised"},
  };
  for (const TestCase& c : cases) {
    const TransactionPrice raised = raised_to(c.asked, c.floor);
    EXPECT_EQ(shown(raised), c.expected) << c.name;
    EXPECT_GE(raised.max_price, raised.tip) << c.name;
    EXPECT_EQ(raised.base_fee, c.asked.base_fee) << c.name;
  }
}

TEST(ExpectedPrice, TheWholePriceOrTheBaseFeeAndTipUpToTheCap) {
  EXPECT_EQ((TransactionPrice{TxType::kLegacy, 70}).expected_price(), 70);
  EXPECT_EQ((TransactionPrice{TxType::kEip1559, 41, 1, 20}).expected_price(), 21);
  // A tip raised above the cap's share: the cap is all a block can take.
  EXPECT_EQ((TransactionPrice{TxType::kEip1559, 113, 113, 10}).expected_price(), 113);
  EXPECT_EQ((TransactionPrice{TxType::kEip1559, kMax, kMax, kMax}).expected_price(), kMax);
}

}  // namespace
}  // namespace tarnwick
