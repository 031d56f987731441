// Asking a node what a type-2 transaction has to pay now.
#pragma once

#include <cstdint>

#include "chain/chain_client.h"
#include "chain/fees.h"
#include "chain/read_batch.h"

namespace tarnwick {

/// How many recent blocks eth_feeHistory is asked about.
inline constexpr std::uint64_t kFeeHistoryBlocks = 10;

/// The latest base fee, then (only where the node knows EIP-1559) eth_maxPriorityFeePerGas,
/// then (only where that gave nothing) eth_feeHistory over kFeeHistoryBlocks blocks at the
/// 50th percentile. A failed base-fee read fails the whole (the price cannot be made without
/// it); a failed tip read is a read that gave nothing, so the next way of finding a tip is
/// taken. The base fee and the first tip come from `batch` where it holds them (see
/// read_result). Ctrl+C breaks every read with platform::Interrupted.
FeeMarketReads read_fee_market(ChainClient& client, const ReadBatch* batch = nullptr);

}  // namespace tarnwick
