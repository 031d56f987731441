#include "chain/fee_reads.h"

#include <exception>

#include "chain/json_rpc.h"

namespace tarnwick {

FeeMarketReads read_fee_market(ChainClient& client, const ReadBatch* batch) {
  FeeMarketReads reads;
  reads.base_fee = base_fee_of(read_result(client, batch, latest_block_call()));
  if (!reads.base_fee) return reads;
  // Many nodes lack one of the two tip methods (some providers refuse eth_maxPriorityFeePerGas,
  // older ones eth_feeHistory); a refusal or an answer that does not read is no reason to give
  // up the transaction while another way remains. Ctrl+C is no std::exception and goes on up.
  try {
    const RpcCall tip = priority_fee_call();
    reads.max_priority_fee = quantity_result(tip.method, read_result(client, batch, tip));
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
