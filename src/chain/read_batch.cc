/*
 * Fetches a send's reads in one batch and finds each answer again by its request.
 * reads_before_send lists the calls, ReadBatch::ask sends them, and read_result looks one up,
 * asking the client directly when nothing matches.
 */
#include "chain/read_batch.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace tarnwick {

std::optional<ReadBatch> ReadBatch::ask(ChainClient& client, std::vector<RpcCall> calls) {
  std::optional<std::vector<RpcAnswer>> answers = client.batch(calls);
  if (!answers) return std::nullopt;
  ReadBatch batch;
  // The two vectors share an index: answers_[i] belongs to calls_[i].
  batch.calls_ = std::move(calls);
  batch.answers_ = std::move(*answers);
  return batch;
}

const RpcAnswer* ReadBatch::answer(const RpcCall& call) const {
  for (std::size_t i = 0; i < calls_.size(); ++i)
    if (calls_[i].method == call.method && calls_[i].params == call.params) return &answers_[i];
  return nullptr;
}

Json read_result(ChainClient& client, const ReadBatch* batch, const RpcCall& call) {
  if (batch != nullptr)
    if (const RpcAnswer* answer = batch->answer(call)) return answer->get();
  return client.request(call.method, call.params);
}

std::vector<RpcCall> reads_before_send(const ChainClient& client, const SendReads& reads) {
  std::vector<RpcCall> calls;
  // Unless the nonce is given, the call's sender must be set, as it is dereferenced here.
  if (!reads.nonce_given) calls.push_back(transaction_count_call(*reads.call.from));
  if (reads.tx_type == TxType::kLegacy) {
    calls.push_back(gas_price_call());
  } else {
    calls.push_back(latest_block_call());
    calls.push_back(priority_fee_call());
  }
  if (!client.known_chain_id()) calls.push_back(chain_id_call());
  // The later lookup must build identical params, or it misses and costs a separate request.
  calls.push_back(estimate_gas_call(reads.call, reads.estimate_at));
  return calls;
}

}  // namespace tarnwick
