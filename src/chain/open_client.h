// Opening a chain client for a wallet: fresh request options, so the proxy is probed again, on
// the wallet's kept-alive connections.
#pragma once

#include <string>

#include "chain/chain_client.h"
#include "chain/network_settings.h"
#include "net/call_context.h"

namespace tarnwick {

/// A client for `rpc_url` with fresh request options for the wallet of `calls` (so the proxy is
/// probed again), on its kept-alive connections, trying transient failures again as the
/// settings say.
ChainClient get_chain_client(const std::string& rpc_url, const CallContext& calls);

/// A client for `network`'s rpc (with a fresh proxy probe) that serves the run's record of the
/// network, refuses to sign for any chain but its chain_id when that is set, and moves on to
/// its rpc_fallbacks of the same chain, giving each it moves to the run's transactions in
/// `sent` (when given) not yet seen mined.
ChainClient open_network_client(const NetworkSettings& network, const CallContext& calls,
                                SentTransactions* sent = nullptr);

}  // namespace tarnwick
