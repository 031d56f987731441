// Opening a client is where the proxy is probed; kept apart from the client itself so that
// code which builds a client from given options does not pull in the probe.
#include "chain/open_client.h"

namespace tarnwick {

ChainClient get_chain_client(const std::string& rpc_url, const CallContext& calls) {
  ChainClient client(rpc_url, get_request_options(calls), &calls.connections);
  client.use_retries({calls.settings.retries.get(), &calls.random});
  return client;
}

ChainClient open_network_client(const NetworkSettings& network, const CallContext& calls,
                                SentTransactions* sent) {
  ChainClient client = get_chain_client(network.rpc.get(), calls);
  client.join_chain(network.name, calls.endpoints, network.rpc_fallbacks.get(), sent);
  if (const std::optional<std::uint64_t> wanted = network.chain_id.get())
    client.require_chain_id(*wanted, network.chain_id_setting);
  return client;
}

}  // namespace tarnwick
