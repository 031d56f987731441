// A JSON-RPC connection to one network, with the time limit and proxy of its opening.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/fees.h"
#include "chain/json_rpc.h"
#include "console/json_fwd.h"
#include "eth/bytes.h"
#include "eth/uint256.h"
#include "net/endpoints.h"
#include "net/request_options.h"
#include "net/retry.h"
#include "platform/http_connections.h"

namespace tarnwick {

/// The fields of a transaction as sent to eth_estimateGas / eth_call.
struct CallRequest {
  std::optional<eth::Address> from;  // none: no "from" member
  eth::Address to;
  eth::Bytes data;
  std::optional<eth::uint256> value;
  std::optional<eth::uint256> gas_price;
  /// A type-2 transaction's fee cap and tip, in place of gas_price.
  std::optional<eth::uint256> max_fee_per_gas;
  std::optional<eth::uint256> max_priority_fee_per_gas;
  std::optional<eth::uint256> nonce;
  std::optional<std::uint64_t> chain_id;
};

/// One JSON-RPC endpoint; addresses go out in their EIP-55 form. Keeps one HTTP handle for
/// its whole life, so its requests share one kept-alive connection; made with a connection
/// cache, it takes that connection from the cache and leaves it there for the next client of
/// the same endpoint and proxy. Every reply is checked strictly (jsonrpc "2.0", the request's
/// id, error objects, hex quantities); an error object is a JsonRpcError, a transport fault a
/// platform::HttpError, any other fault a std::runtime_error, each naming the method. Ctrl+C
/// breaks a request with platform::Interrupted.
class ChainClient {
 public:
  /// Throws platform::HttpError when no HTTP handle can be made. `connections`, when given,
  /// must outlive the client.
  ChainClient(std::string rpc_url, RequestOptions options, platform::ConnectionCache* connections = nullptr);
  ~ChainClient();
  ChainClient(ChainClient&&) noexcept;
  ChainClient& operator=(ChainClient&&) noexcept;

  /// eth_getTransactionCount at "pending", so transactions still in the pool count.
  eth::uint256 get_transaction_count(const eth::Address& address);
  /// eth_gasPrice.
  eth::uint256 gas_price();
  /// eth_chainId; fails above 64 bits, and when it differs from a required id.
  std::uint64_t chain_id();
  /// eth_estimateGas at "latest".
  eth::uint256 estimate_gas(const CallRequest& request);
  /// eth_sendRawTransaction. Returns the transaction's hash, after checking that the node's
  /// hash is keccak256 of `raw`.
  eth::Hash send_raw_transaction(const eth::Bytes& raw);
  /// The receipt object, or nothing while the transaction is not mined.
  std::optional<Json> get_transaction_receipt(const eth::Hash& hash);
  /// Whether the node knows the transaction `hash` (pending or mined); false when it says not,
  /// or cannot be asked. Ctrl+C still breaks it.
  bool holds_transaction(const eth::Hash& hash);
  /// eth_call at "latest"; the raw return data.
  eth::Bytes call(const CallRequest& request);
  /// eth_getBalance at "latest".
  eth::uint256 get_balance(const eth::Address& address);

  /// eth_maxPriorityFeePerGas: the tip the node suggests for a type-2 transaction.
  eth::uint256 max_priority_fee_per_gas();
  /// eth_feeHistory over the `blocks` latest blocks, each with its reward at `percentile` of
  /// its gas, oldest first.
  std::vector<FeeHistoryBlock> fee_history(std::uint64_t blocks, double percentile);
  /// The latest block's baseFeePerGas; none when the block has none (or null): the node does
  /// not know EIP-1559.
  std::optional<eth::uint256> latest_base_fee();

  /// One JSON-RPC request; the checked `result` member.
  Json request(const std::string& method, Json params);

  /// The endpoint this client talks to.
  const std::string& rpc_url() const;

  /// The chain this client serves, as the run's records name it: the network's name, or the
  /// endpoint for a client of no network.
  const std::string& chain() const;

  /// From now on chain_id() fails unless the node answers `id`; the failure names the
  /// setting `setting` that asked for it.
  void require_chain_id(std::uint64_t id, std::string setting);

  /// From now on a request that fails transiently (a busy or rate-limiting node, a lost
  /// connection, the time limit) is tried again as `policy` says. A send tried again goes with
  /// the same signed bytes.
  void use_retries(const RetryPolicy& policy);

  /// The client serves network `chain` of the run, whose record is `endpoints` (which must
  /// outlive the client): the chain id of its first answer is noted there, and a request
  /// still failing transiently after its retries moves on to each of `fallbacks` in turn, the
  /// endpoint it reaches serving the rest of the run (starting at the one in use now).
  void join_chain(std::string chain, EndpointBook& endpoints, std::vector<std::string> fallbacks = {});

 private:
  Json exchange(const std::string& method, const Json& params, bool& repeated);
  Json attempt(const std::string& method, std::int64_t id, const std::string& body, bool last);
  void move_to_next_endpoint(const std::string& why);
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnwick
