// A JSON-RPC connection to one network, with the time limit and proxy of its opening.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/chain_run.h"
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

/// The state a call is judged against: the latest block, or the pending one (which includes
/// what the node holds in its pool, the run's own transactions not yet mined among them).
enum class BlockState { kLatest, kPending };

/// One JSON-RPC request: its method and params.
struct RpcCall {
  std::string method;
  Json params;
};

/// What one request of a batch came to: its checked result, or the failure the same request
/// alone would have met.
struct RpcAnswer {
  Json result;
  std::exception_ptr failure;
  /// The result; throws the failure.
  const Json& get() const;
};

/// The requests of the reads before a send, as the operations of ChainClient send them.
RpcCall transaction_count_call(const eth::Address& address);
RpcCall gas_price_call();
RpcCall chain_id_call();
RpcCall estimate_gas_call(const CallRequest& request, BlockState state);
RpcCall latest_block_call();
RpcCall priority_fee_call();

/// The baseFeePerGas of an eth_getBlockByNumber result; none when the block has none (or
/// null): the node does not know EIP-1559.
std::optional<eth::uint256> base_fee_of(const Json& block);

/// What came of eth_sendRawTransaction.
struct SendResult {
  /// keccak256 of the bytes sent.
  eth::Hash hash;
  /// No usable answer came after the bytes may have reached a node (the connection lost after
  /// the request was written, the time limit, a 5xx or 429 answer, a reply that is no
  /// JSON-RPC answer): the transaction is sent, and only the chain can tell what came of it.
  bool answer_lost = false;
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
  /// An eth_chainId result of the endpoint in use, judged as chain_id() judges its answer.
  std::uint64_t chain_id_from(const Json& result);
  /// The chain's id for the run when the endpoint in use has answered it already in this run
  /// (the run's record says it serves the chain); nothing before that, or for a client of no
  /// chain.
  std::optional<std::uint64_t> known_chain_id() const;
  /// eth_estimateGas against `state`.
  eth::uint256 estimate_gas(const CallRequest& request, BlockState state = BlockState::kLatest);
  /// eth_sendRawTransaction, its request sent at most once per try (libcurl never resends it
  /// by itself). Before a try that follows one whose bytes may have reached a node, every
  /// endpoint of the chain is asked for the hash, and the bytes go out again only when none
  /// holds it (and each that may have been given them could say so). The node's answer is
  /// its hash, or an error that says it holds or mined the transaction (a revert, "already
  /// known"), or one for bytes that eth_getTransactionByHash then finds: the transaction is
  /// sent. A lost answer: sent, answer_lost. Throws the
  /// JsonRpcError of a refusal, or the failure of a request that never reached a node, when
  /// no copy may have reached one.
  SendResult send_raw_transaction(const eth::Bytes& raw);
  /// The receipt object, or nothing while the transaction is not mined.
  std::optional<Json> get_transaction_receipt(const eth::Hash& hash);
  /// The same, asked once of `endpoint` (one of endpoints()), with no retry and no move.
  std::optional<Json> get_transaction_receipt_at(const std::string& endpoint, const eth::Hash& hash);
  /// Whether the node knows the transaction `hash` (pending or mined); false when it says not,
  /// or cannot be asked. Ctrl+C still breaks it.
  bool holds_transaction(const eth::Hash& hash);
  /// Whether `endpoint` (one of endpoints()) knows the transaction, asked once; throws when it
  /// cannot say.
  bool holds_transaction_at(const std::string& endpoint, const eth::Hash& hash);
  /// eth_call against `state`; the raw return data.
  eth::Bytes call(const CallRequest& request, BlockState state = BlockState::kLatest);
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

  /// `calls` (reads: a send never goes in a batch) as one JSON-RPC batch, an array holding
  /// them in this order, its answers matched by id in whatever order they come, each checked
  /// as its own reply would be. Retries and fallbacks treat the batch as one request, and an
  /// entry's rate-limit error (the first entry that failed deciding, as in a sequence) as a
  /// busy answer. A transport failure, or a busy answer still there after them, fails as the
  /// first request alone would. Nothing when the endpoint does not take batches (it answers
  /// with an error object, another JSON value than an array, or a 4xx): the warn line
  /// "节点 {host} 不支持批量请求（{why}），本次运行改为逐个请求" the first time (the run's record
  /// keeps it for the endpoint), and the caller asks one request at a time.
  std::optional<std::vector<RpcAnswer>> batch(const std::vector<RpcCall>& calls);

  /// The endpoint this client talks to.
  const std::string& rpc_url() const;

  /// Every endpoint of the chain that may be used: the primary and its fallbacks without those
  /// that answered another chain's id; the one in use alone for a client without fallbacks.
  std::vector<std::string> endpoints() const;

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
  /// outlive the client): the chain's id for the run is noted there, and a request still
  /// failing transiently after its retries moves on to each of `fallbacks` in turn, the
  /// endpoint it reaches serving the rest of the run (starting at the one in use now). A
  /// fallback is first asked for its chain id, and one that answers another id than the
  /// chain's is never used (the warn line "备用节点 {host} 的链 ID 为 {id}，与 {chain} 的 {id0}
  /// 不同，不使用"). An endpoint the chain moves to is given the bytes of every transaction of
  /// the chain in `sent` (which must outlive the client, when given) that it was not given yet.
  void join_chain(std::string chain, EndpointBook& endpoints, std::vector<std::string> fallbacks = {},
                  SentTransactions* sent = nullptr);

 private:
  struct State;
  struct SendGuard;
  Json exchange(const std::string& method, const Json& params, SendGuard* guard = nullptr);
  Json attempt(const std::string& url, const std::string& method, std::int64_t id, const std::string& body,
               bool last, SendGuard* guard);
  std::optional<std::vector<RpcAnswer>> batch_attempt(const std::vector<RpcCall>& calls,
                                                      const std::vector<std::int64_t>& ids,
                                                      const std::string& body, bool last,
                                                      std::optional<std::vector<RpcAnswer>>& busy);
  bool takes_batches() const;
  void refuse_batches(const std::string& why);
  std::optional<Json> held_before_resend(SendGuard& guard, bool last);
  bool another_endpoint(const std::vector<bool>& tried) const;
  bool move_to_next_endpoint(const std::string& why, std::vector<bool>& tried);
  bool serves_the_chain(std::size_t endpoint);
  void give_outstanding(const std::string& endpoint);
  Json request_at(const std::string& endpoint, const std::string& method, const Json& params);
  std::unique_ptr<State> state_;
};

/// The line of a fallback that answered `id`, another id than `id0` of `chain` ("Sepolia"):
/// "备用节点 {host} 的链 ID 为 {id}，与 {chain} 的 {id0} 不同，不使用".
std::string foreign_fallback_text(const std::string& endpoint, std::uint64_t id, const std::string& chain,
                                  std::uint64_t id0);

/// A network's name as the lines show it: "sepolia" is "Sepolia".
std::string network_label(const std::string& name);

}  // namespace tarnwick
