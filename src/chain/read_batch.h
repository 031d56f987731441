// The reads a transaction is formed from, asked of the node in one round trip.
#pragma once

#include <optional>
#include <vector>

#include "chain/chain_client.h"
#include "chain/network_settings.h"
#include "console/json_fwd.h"

namespace tarnwick {

/// Requests asked of a node as one JSON-RPC batch, and what each came to.
class ReadBatch {
 public:
  /// `calls` (reads only) asked of `client` as one batch (ChainClient::batch); nothing when
  /// the endpoint does not take batches, so that each read goes alone.
  static std::optional<ReadBatch> ask(ChainClient& client, std::vector<RpcCall> calls);

  /// The batch's answer to a request of the same method and params; null when it holds none.
  const RpcAnswer* answer(const RpcCall& call) const;

 private:
  std::vector<RpcCall> calls_;
  std::vector<RpcAnswer> answers_;
};

/// The checked result of `call`: `batch`'s answer to it (its failure thrown) when there is a
/// batch holding it, else one request of `client`, as if there were no batch.
Json read_result(ChainClient& client, const ReadBatch* batch, const RpcCall& call);

/// What a transaction's reads are for: its call, the state its gas is estimated against, how
/// it is priced, and whether its nonce is fixed already (a replacement's).
struct SendReads {
  const CallRequest& call;
  BlockState estimate_at;
  TxType tx_type;
  bool nonce_given;
};

/// The reads before a send of `reads`, in the order a sequence of requests asks them: the
/// pending count (unless the nonce is given), the price (eth_gasPrice; for type 2 the latest
/// block and eth_maxPriorityFeePerGas, the tip asked whatever the block says, since its
/// answer is only read where the block has a base fee), eth_chainId (only of an endpoint that
/// has not answered it in this run) and eth_estimateGas of the call as given, without the
/// fields the other answers make.
std::vector<RpcCall> reads_before_send(const ChainClient& client, const SendReads& reads);

}  // namespace tarnwick
