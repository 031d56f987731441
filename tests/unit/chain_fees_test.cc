// The type-2 price from the node's fee-market answers: the tip's three sources in order,
// the fee cap, and the answers no price can be made from.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chain/fees.h"

namespace tarnwick {
namespace {

using eth::uint256;

const uint256 kGwei = 1'000'000'000;
// Half of it, kMax >> 1, is 2^255 - 1; doubled, that is kMax - 1, which leaves room for a tip of
// exactly 1. The range cases below rest on this.
const uint256 kMax = std::numeric_limits<uint256>::max();

// The switch has no default label, so a compiler can warn when a new source is not handled here.
const char* source_name(TipSource source) {
  switch (source) {
    case TipSource::kNode:
      return "node";
    case TipSource::kFeeHistory:
      return "fee history";
    case TipSource::kDefault:
      return "default";
  }
  // Reached only by a value that is none of the enumerators.
  return "?";
}

// The outcome as one comparable line: "tip T cap C base B (source)" or the refusal.
std::string outcome(const std::variant<Eip1559Fees, NoEip1559Fees>& chosen) {
  if (const auto* refusal = std::get_if<NoEip1559Fees>(&chosen))
    return *refusal == NoEip1559Fees::kNoBaseFee ? "no base fee" : "out of range";
  const Eip1559Fees& fees = std::get<Eip1559Fees>(chosen);
  return "tip " + fees.max_priority_fee_per_gas.str() + " cap " + fees.max_fee_per_gas.str() + " base " +
         fees.base_fee.str() + " (" + source_name(fees.tip_source) + ")";
}

// Writes the same layout as outcome(), so the two formats have to change together.
std::string priced(const uint256& tip, const uint256& cap, const uint256& base, const char* source) {
  return "tip " + tip.str() + " cap " + cap.str() + " base " + base.str() + " (" + source + ")";
}

// Takes pairs of a block's reward and its gas used ratio. The rows below give blocks without
// transactions a ratio of 0, which keeps their reward of 0 out of the median.
std::vector<FeeHistoryBlock> history(std::initializer_list<std::pair<uint256, double>> blocks) {
  std::vector<FeeHistoryBlock> out;
  for (const auto& [reward, ratio] : blocks) out.push_back({reward, ratio});
  return out;
}

// The cap is twice the base fee plus the tip: over a base of 7 gwei, a tip of 2 gwei gives 16. A
// median sorts first, so rewards of 3, 1 and 2 gwei give 2, and 1, 4, 2 and 9 wei give (2 + 4) / 2
// = 3. When no source yields a tip, the default is 1 gwei.
TEST(ChooseEip1559Fees, TipSourcesInOrderAndTheCap) {
  struct TestCase {
    const char* name;
    // In order: the base fee, the node's tip and the fee history. nullopt means that the read gave
    // no answer, which differs from zero: a base fee of 0 is priced, a missing one is refused.
    FeeMarketReads reads;
    std::string expected;
  };
  // Doubled, this is the 14 gwei found in the cap of the rows that use it.
  const uint256 base = 7 * kGwei;
  const TestCase cases[] = {
      {"the node's tip wins over the history",
       {base, 2 * kGwei, history({{5 * kGwei, 0.5}})},
       priced(2 * kGwei, 16 * kGwei, base, "node")},
      {"a tip of zero from the node is the node's word",
       {base, 0, std::nullopt},
       priced(0, 14 * kGwei, base, "node")},
      {"no node tip: the median of an odd count",
       {base, std::nullopt, history({{3 * kGwei, 0.4}, {1 * kGwei, 0.9}, {2 * kGwei, 0.1}})},
       priced(2 * kGwei, 16 * kGwei, base, "fee history")},
      {"an even count: the mean of the middle two, rounded down",
       {base, std::nullopt, history({{1, 0.5}, {4, 0.5}, {2, 0.5}, {9, 0.5}})},
       priced(3, 14 * kGwei + 3, base, "fee history")},
      {"blocks without transactions do not count",
       {base, std::nullopt, history({{0, 0.0}, {0, 0.0}, {5 * kGwei, 0.3}, {0, 0.0}})},
       priced(5 * kGwei, 19 * kGwei, base, "fee history")},
      {"only empty blocks: the default",
       {base, std::nullopt, history({{0, 0.0}, {0, 0.0}})},
       priced(kGwei, 15 * kGwei, base, "default")},
      {"an empty history: the default",
       {base, std::nullopt, history({})},
       priced(kGwei, 15 * kGwei, base, "default")},
      {"no tip read answered: the default",
       {base, std::nullopt, std::nullopt},
       priced(kGwei, 15 * kGwei, base, "default")},
      {"a base fee of zero (a devnet)", {0, std::nullopt, std::nullopt}, priced(kGwei, kGwei, 0, "default")},
      {"no base fee: the node does not know EIP-1559",
       {std::nullopt, 2 * kGwei, history({{kGwei, 0.5}})},
       "no base fee"},
      {"the largest cap that fits", {(kMax >> 1), 1, std::nullopt}, priced(1, kMax, kMax >> 1, "node")},
      {"a cap one above 2^256 - 1", {(kMax >> 1), 2, std::nullopt}, "out of range"},
      {"a base fee of 2^255", {(kMax >> 1) + 1, 0, std::nullopt}, "out of range"},
      {"the largest tip", {0, kMax, std::nullopt}, priced(kMax, kMax, 0, "node")},
      {"the mean of two rewards near 2^256 does not wrap",
       {0, std::nullopt, history({{kMax, 1.0}, {kMax - 2, 1.0}})},
       priced(kMax - 1, kMax - 1, 0, "fee history")},
  };
  for (const TestCase& c : cases) {
    // The source is part of the compared line, so the right tip taken from the wrong source still
    // fails.
    EXPECT_EQ(outcome(choose_eip1559_fees(c.reads)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
