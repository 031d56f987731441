#include "chain/fee_reads.h"

#include <exception>

namespace tarnwick {

FeeMarketReads read_fee_market(ChainClient& client) {
  FeeMarketReads reads;
  reads.base_fee = client.latest_base_fee();
  if (!reads.base_fee) return reads;
  // Many nodes lack one of the two tip methods (some providers refuse eth_maxPriorityFeePerGas,
  // older ones eth_feeHistory); a refusal or an answer that does not read is no reason to give
  // up the transaction while another way remains. Ctrl+C is no std::exception and goes on up.
  try {
    reads.max_priority_fee = client.max_priority_fee_per_gas();
    return reads;
  } catch (const std::exception&) {
  }
  try {
    reads.fee_history = client.fee_history(kFeeHistoryBlocks, 50);
  } catch (const std::exception&) {
  }
  return reads;
}

}  // namespace tarnwick
