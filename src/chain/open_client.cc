// Opening a client is where the proxy is probed; kept apart from the client itself so that
// code which builds a client from given options does not pull in the probe.
#include "chain/chain_client.h"
#include "net/connections.h"

namespace tarnwick {

ChainClient get_chain_client(const std::string& rpc_url, const NetSettings& net) {
  ChainClient client(rpc_url, get_request_options(net), &run_connections());
  client.use_retries(net.retries.get());
  return client;
}

}  // namespace tarnwick
