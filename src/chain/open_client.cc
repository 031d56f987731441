// Opening a client is where the proxy is probed; kept apart from the client itself so that
// code which builds a client from given options does not pull in the probe.
#include "chain/open_client.h"

#include "net/connections.h"

namespace tarnwick {

ChainClient get_chain_client(const std::string& rpc_url, const NetSettings& net) {
  ChainClient client(rpc_url, get_request_options(net), &run_connections());
  client.use_retries(net.retries.get());
  return client;
}

ChainClient open_network_client(const NetworkSettings& network, const NetSettings& net) {
  ChainClient client = get_chain_client(network.rpc.get(), net);
  client.use_retries(net.retries.get(), network.rpc_fallbacks.get());
  if (const std::optional<std::uint64_t> wanted = network.chain_id.get())
    client.require_chain_id(*wanted, network.chain_id_setting);
  return client;
}

}  // namespace tarnwick
