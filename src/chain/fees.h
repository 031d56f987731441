// The fees of a type-2 (EIP-1559) transaction, chosen from what a node says of its fee market.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "eth/uint256.h"

namespace tarnwick {

/// One block of an eth_feeHistory answer: the tip paid at the asked percentile of its gas,
/// and how full it was (0 for a block without transactions).
struct FeeHistoryBlock {
  eth::uint256 reward;
  double gas_used_ratio = 0;
};

/// What the node answered to the reads a type-2 price is made of; none where a read failed,
/// gave nothing, or was not needed.
struct FeeMarketReads {
  /// The latest block's baseFeePerGas; none when the block has none: the node does not know
  /// EIP-1559.
  std::optional<eth::uint256> base_fee;
  /// eth_maxPriorityFeePerGas.
  std::optional<eth::uint256> max_priority_fee;
  /// eth_feeHistory's rewards at the 50th percentile over recent blocks, oldest first.
  std::optional<std::vector<FeeHistoryBlock>> fee_history;
};

/// The tip when the node suggests none and its recent blocks show none: 1 gwei.
inline constexpr std::uint64_t kDefaultTipWei = 1'000'000'000;

/// Where a tip came from.
enum class TipSource {
  kNode,        ///< eth_maxPriorityFeePerGas
  kFeeHistory,  ///< the median reward of recent blocks
  kDefault,     ///< kDefaultTipWei
};

/// The price of a type-2 transaction, and the base fee it was made for.
struct Eip1559Fees {
  eth::uint256 max_priority_fee_per_gas;
  eth::uint256 max_fee_per_gas;
  eth::uint256 base_fee;
  TipSource tip_source;
};

/// Why no type-2 price can be made.
enum class NoEip1559Fees {
  kNoBaseFee,   ///< the node does not know EIP-1559: its network takes legacy transactions
  kOutOfRange,  ///< 2 × base fee + tip does not fit in 256 bits (no honest node's answer)
};

/// The tip is eth_maxPriorityFeePerGas, else the median reward of the recent blocks that held
/// transactions (the mean of the middle two, rounded down, for an even count), else 1 gwei;
/// the fee cap is 2 × base fee + tip.
std::variant<Eip1559Fees, NoEip1559Fees> choose_eip1559_fees(const FeeMarketReads& reads);

}  // namespace tarnwick
