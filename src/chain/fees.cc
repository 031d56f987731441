#include "chain/fees.h"

#include <algorithm>
#include <limits>

namespace tarnwick {
namespace {

using boost::multiprecision::uint512_t;

// A block without transactions reports a reward of 0, which says nothing of the tip the
// network takes: counted, an idle stretch would price a transaction at no tip at all.
std::optional<eth::uint256> median_reward(const std::vector<FeeHistoryBlock>& blocks) {
  std::vector<eth::uint256> rewards;
  for (const FeeHistoryBlock& block : blocks)
    if (block.gas_used_ratio > 0) rewards.push_back(block.reward);
  if (rewards.empty()) return std::nullopt;
  std::sort(rewards.begin(), rewards.end());
  const std::size_t middle = rewards.size() / 2;
  if (rewards.size() % 2 == 1) return rewards[middle];
  // Summed wider than 256 bits: two rewards near 2^256 must not wrap around.
  return static_cast<eth::uint256>(
      (static_cast<uint512_t>(rewards[middle - 1]) + static_cast<uint512_t>(rewards[middle])) / 2);
}

std::pair<eth::uint256, TipSource> choose_tip(const FeeMarketReads& reads) {
  if (reads.max_priority_fee) return {*reads.max_priority_fee, TipSource::kNode};
  if (reads.fee_history)
    if (std::optional<eth::uint256> median = median_reward(*reads.fee_history))
      return {*median, TipSource::kFeeHistory};
  return {kDefaultTipWei, TipSource::kDefault};
}

}  // namespace

std::variant<Eip1559Fees, NoEip1559Fees> choose_eip1559_fees(const FeeMarketReads& reads) {
  if (!reads.base_fee) return NoEip1559Fees::kNoBaseFee;
  const auto [tip, source] = choose_tip(reads);
  // Twice the base fee keeps the transaction payable through five full blocks in a row, each
  // raising the base fee by the most EIP-1559 lets it (12.5 %: 1.125^5 ≈ 1.8). What is paid
  // is the base fee of the block it lands in and the tip, never the whole cap.
  const uint512_t cap = 2 * static_cast<uint512_t>(*reads.base_fee) + static_cast<uint512_t>(tip);
  if (cap > static_cast<uint512_t>(std::numeric_limits<eth::uint256>::max()))
    return NoEip1559Fees::kOutOfRange;
  return Eip1559Fees{.max_priority_fee_per_gas = tip,
                     .max_fee_per_gas = static_cast<eth::uint256>(cap),
                     .base_fee = *reads.base_fee,
                     .tip_source = source};
}

}  // namespace tarnwick
