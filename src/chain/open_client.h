// Opening a chain client for a run: fresh request options, so the proxy is probed again, on
// the run's kept-alive connections.
#pragma once

#include <string>

#include "chain/chain_client.h"
#include "chain/network_settings.h"
#include "net/request_options.h"

namespace tarnwick {

/// A client for `rpc_url` with fresh request options (so the proxy is probed again), on the
/// run's kept-alive connections, trying transient failures again as `net` says.
ChainClient get_chain_client(const std::string& rpc_url, const NetSettings& net);

/// A client for `network`'s rpc (with a fresh proxy probe) that refuses to sign for any
/// chain but its chain_id when that is set, and moves on to its rpc_fallbacks.
ChainClient open_network_client(const NetworkSettings& network, const NetSettings& net);

}  // namespace tarnwick
