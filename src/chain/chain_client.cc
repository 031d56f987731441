#include "chain/chain_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "chain/chain_client_state.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "net/retry.h"
#include "net/shown_url.h"
#include "platform/http.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

const char* block_tag(BlockState state) { return state == BlockState::kPending ? "pending" : "latest"; }

Json transaction_object(const CallRequest& request) {
  Json object = Json::object();
  if (request.from) object["from"] = eth::checksum_address(*request.from);
  object["to"] = eth::checksum_address(request.to);
  object["data"] = eth::to_hex_prefixed(request.data);
  if (request.value) object["value"] = eth::to_quantity(*request.value);
  if (request.gas_price) object["gasPrice"] = eth::to_quantity(*request.gas_price);
  if (request.max_fee_per_gas) object["maxFeePerGas"] = eth::to_quantity(*request.max_fee_per_gas);
  if (request.max_priority_fee_per_gas)
    object["maxPriorityFeePerGas"] = eth::to_quantity(*request.max_priority_fee_per_gas);
  if (request.nonce) object["nonce"] = eth::to_quantity(*request.nonce);
  if (request.chain_id) object["chainId"] = eth::to_quantity(*request.chain_id);
  return object;
}

}  // namespace

ChainClient::ChainClient(std::string rpc_url, RequestOptions options, platform::ConnectionCache* connections)
    : state_(std::make_unique<State>(State{
          .rpc_url = std::move(rpc_url),
          .options = std::move(options),
          .http = with_program_text([&] { return platform::HttpClient(connections); }),
      })) {}

ChainClient::~ChainClient() = default;
ChainClient::ChainClient(ChainClient&&) noexcept = default;
ChainClient& ChainClient::operator=(ChainClient&&) noexcept = default;

const std::string& ChainClient::rpc_url() const { return state_->rpc_url; }

const std::string& ChainClient::chain() const {
  return state_->chain.empty() ? state_->rpc_url : state_->chain;
}

void ChainClient::require_chain_id(std::uint64_t id, std::string setting) {
  state_->required_chain_id = id;
  state_->chain_id_setting = std::move(setting);
  // The settings name the chain's id for the run, whatever an endpoint answers first.
  if (state_->book != nullptr) state_->book->note_chain_id(state_->chain, id);
}

void ChainClient::use_retries(const RetryPolicy& policy) { state_->retries = policy; }

void ChainClient::join_chain(std::string chain, EndpointBook& endpoints, std::vector<std::string> fallbacks,
                             SentTransactions* sent) {
  State& state = *state_;
  state.chain = std::move(chain);
  state.book = &endpoints;
  state.sent = sent;
  if (state.required_chain_id) endpoints.note_chain_id(state.chain, *state.required_chain_id);
  if (fallbacks.empty()) return;
  fallbacks.insert(fallbacks.begin(), state.rpc_url);
  state.endpoints = std::move(fallbacks);
  const std::size_t in_use = endpoints.in_use(state.chain);
  if (in_use < state.endpoints.size()) {
    state.in_use = in_use;
    state.rpc_url = state.endpoints[in_use];
  }
}

Json ChainClient::request(const std::string& method, Json params) { return exchange(method, params); }

// Each endpoint is tried at most once per request, starting at the one in use. A send
// (`guard`) notes where a copy may have arrived, and asks before any further copy goes out.
Json ChainClient::exchange(const std::string& method, const Json& params, SendGuard* guard) {
  State& state = *state_;
  const std::int64_t id = state.next_id++;
  const std::string body = rpc_request_text(id, method, params);
  std::vector<bool> tried(std::max<std::size_t>(1, state.endpoints.size()), false);
  int tries = 0;
  for (;;) {
    tried[state.in_use] = true;
    try {
      return with_retries<Json>(state.retries, !another_endpoint(tried), [&](bool last) {
        if (guard != nullptr && ++tries > 1)
          if (std::optional<Json> held = held_before_resend(*guard, last)) return std::move(*held);
        return attempt(state.rpc_url, method, id, body, last, guard);
      });
    } catch (const TransientFailure& failure) {
      if (!move_to_next_endpoint(failure.what(), tried)) failure.rethrow_cause();
    }
  }
}

std::exception_ptr reply_failure(const std::string& method, std::int64_t id,
                                 const platform::HttpResponse& response, bool show_body) {
  try {
    check_rpc_reply(method, id, response.status, response.body, show_body);
  } catch (const std::exception&) {
    return std::current_exception();
  }
  return nullptr;
}

bool rate_limited(const JsonRpcError& error) {
  return error.code() == -32005 || says_rate_limited(error.what());
}

void throw_transport_failure(const platform::HttpError& error, const std::string& method, bool last) {
  const platform::HttpError worded = error.reworded(fmt::format("{}: {}", method, program_text(error)));
  if (!last)
    if (std::optional<TransientFailure> transient = transient_fault(error, method + ": ")) {
      transient->set_cause(std::make_exception_ptr(worded));
      throw *transient;
    }
  throw worded;
}

// One try at `url`. Unless it is the last, a transient failure comes out as a
// TransientFailure, so that the request is tried again; the last one fails as a request
// without retries would. A signed transaction goes out at most once per try: libcurl is kept
// from sending it again by itself on a new connection.
Json ChainClient::attempt(const std::string& url, const std::string& method, std::int64_t id,
                          const std::string& body, bool last, SendGuard* guard) {
  platform::HttpOptions options = http_options(state_->options);
  options.max_body = kMaxReplyBytes;
  options.at_most_once = method == "eth_sendRawTransaction";
  if (guard != nullptr && guard->fresh) options.fresh_connection = true;
  platform::HttpResponse response;
  try {
    response = state_->http.post(url, {{"content-type", "application/json"}}, options, body);
  } catch (const platform::HttpError& e) {
    if (guard != nullptr && e.may_have_reached_peer()) guard->reached.insert(url);
    // A kept connection that closed before any byte of an answer was most often closed as idle
    // by the node or a proxy (some close each connection after one answer) just as the bytes
    // went out, and never passed them on; libcurl would send them again by itself. Here the
    // program decides, once: every endpoint is asked for the hash, and the same bytes go once
    // more, on a new connection, only when none holds them. Waiting out the receipt limit for
    // a copy no node got would fail a send that one more try delivers.
    if (guard != nullptr && e.facts().stale_connection && !guard->fresh) {
      guard->fresh = true;
      if (std::optional<Json> held = held_before_resend(*guard, true)) return std::move(*held);
      return attempt(url, method, id, body, last, guard);
    }
    throw_transport_failure(e, method, last);
  }
  const bool show_body = !options.proxy;
  // A busy answer may come from a gateway that passed the request on before it gave up.
  if (guard != nullptr && transient_status(response.status)) guard->reached.insert(url);
  if (!last)
    if (std::optional<TransientFailure> transient = transient_answer(response, method + ": ")) {
      transient->set_cause(reply_failure(method, id, response, show_body));
      throw *transient;
    }
  try {
    return check_rpc_reply(method, id, response.status, response.body, show_body);
  } catch (const JsonRpcError& e) {
    if (!last && rate_limited(e)) {
      TransientFailure transient(e.what(), std::nullopt, false);
      transient.set_cause(std::current_exception());
      throw transient;
    }
    throw;
  } catch (const platform::HttpError& e) {
    // A server's failure without a word of JSON-RPC may have come after the node took it.
    if (guard != nullptr && e.status() >= 500) guard->reached.insert(url);
    throw;
  } catch (const std::runtime_error&) {
    // An answer that is no JSON-RPC reply: whatever sent it got the request.
    if (guard != nullptr) guard->reached.insert(url);
    throw;
  }
}

const Json& RpcAnswer::get() const {
  if (failure) std::rethrow_exception(failure);
  return result;
}

RpcCall transaction_count_call(const eth::Address& address) {
  return {"eth_getTransactionCount", Json::array({eth::checksum_address(address), "pending"})};
}

RpcCall gas_price_call() { return {"eth_gasPrice", Json::array()}; }

RpcCall chain_id_call() { return {"eth_chainId", Json::array()}; }

RpcCall estimate_gas_call(const CallRequest& request, BlockState state) {
  return {"eth_estimateGas", Json::array({transaction_object(request), block_tag(state)})};
}

eth::uint256 ChainClient::get_transaction_count(const eth::Address& address) {
  RpcCall call = transaction_count_call(address);
  return quantity_result(call.method, request(call.method, std::move(call.params)));
}

eth::uint256 ChainClient::gas_price() {
  RpcCall call = gas_price_call();
  return quantity_result(call.method, request(call.method, std::move(call.params)));
}

std::uint64_t ChainClient::chain_id() {
  RpcCall call = chain_id_call();
  return chain_id_from(request(call.method, std::move(call.params)));
}

std::optional<std::uint64_t> ChainClient::known_chain_id() const {
  const State& state = *state_;
  if (state.book == nullptr || state.book->standing(chain(), state.rpc_url) != EndpointStanding::kSameChain)
    return std::nullopt;
  return state.book->chain_id(chain());
}

std::uint64_t ChainClient::chain_id_from(const Json& result) {
  State& state = *state_;
  eth::uint256 id = quantity_result("eth_chainId", result);
  if (id > std::numeric_limits<std::uint64_t>::max())
    throw std::runtime_error(fmt::format("eth_chainId: 链 ID 超出 64 位: {}", eth::to_quantity(id)));
  const auto answered = static_cast<std::uint64_t>(id);
  // The id is what the signature binds the transaction to: a node of another chain would have
  // it signed for that chain, where it may be valid and cost real money.
  if (state.required_chain_id && answered != *state.required_chain_id)
    throw std::runtime_error(fmt::format("节点的链 ID 为 {}，配置项 {} 要求 {}，交易未签名", answered,
                                         state.chain_id_setting, *state.required_chain_id));
  if (state.book == nullptr) return answered;
  const std::uint64_t run_id = state.book->note_chain_id(chain(), answered);
  if (answered != run_id)
    throw std::runtime_error(fmt::format("节点 {} 的链 ID 为 {}，与本次运行中 {} 的 {} 不同，交易未签名",
                                         shown_url(state.rpc_url), answered, network_label(chain()), run_id));
  state.book->set_standing(chain(), state.rpc_url, EndpointStanding::kSameChain);
  return answered;
}

eth::uint256 ChainClient::estimate_gas(const CallRequest& call, BlockState state) {
  RpcCall estimate = estimate_gas_call(call, state);
  return quantity_result(estimate.method, request(estimate.method, std::move(estimate.params)));
}

namespace {

std::optional<Json> receipt_result(Json receipt) {
  if (receipt.is_null()) return std::nullopt;
  if (!receipt.is_object())
    throw std::runtime_error(
        fmt::format("eth_getTransactionReceipt: 回执不是 JSON 对象: {}", excerpt(receipt.dump())));
  return receipt;
}

}  // namespace

std::optional<Json> ChainClient::get_transaction_receipt(const eth::Hash& hash) {
  return receipt_result(request("eth_getTransactionReceipt", Json::array({eth::to_hex_prefixed(hash)})));
}

std::optional<Json> ChainClient::get_transaction_receipt_at(const std::string& endpoint,
                                                            const eth::Hash& hash) {
  return receipt_result(
      request_at(endpoint, "eth_getTransactionReceipt", Json::array({eth::to_hex_prefixed(hash)})));
}

eth::Bytes ChainClient::call(const CallRequest& call, BlockState state) {
  return data_result("eth_call",
                     request("eth_call", Json::array({transaction_object(call), block_tag(state)})));
}

eth::uint256 ChainClient::get_balance(const eth::Address& address) {
  return quantity_result("eth_getBalance",
                         request("eth_getBalance", Json::array({eth::checksum_address(address), "latest"})));
}

namespace {

// A member of a fee-history answer that must be an array of `size` entries (any size when
// `size` is none).
const Json& array_member(const char* method, const Json& result, const char* name,
                         std::optional<std::size_t> size = std::nullopt) {
  const Json* found = member(result, name);
  if (found == nullptr || !found->is_array() || (size && found->size() != *size))
    throw std::runtime_error(fmt::format("{}: 回复的 {} 缺失，或不是与区块数相符的数组: {}", method, name,
                                         excerpt(result.dump())));
  return *found;
}

}  // namespace

RpcCall latest_block_call() { return {"eth_getBlockByNumber", Json::array({"latest", false})}; }

RpcCall priority_fee_call() { return {"eth_maxPriorityFeePerGas", Json::array()}; }

eth::uint256 ChainClient::max_priority_fee_per_gas() {
  RpcCall call = priority_fee_call();
  return quantity_result(call.method, request(call.method, std::move(call.params)));
}

std::vector<FeeHistoryBlock> ChainClient::fee_history(std::uint64_t blocks, double percentile) {
  const char* method = "eth_feeHistory";
  const Json result =
      request(method, Json::array({eth::to_quantity(blocks), "latest", Json::array({percentile})}));
  if (!result.is_object())
    throw std::runtime_error(fmt::format("{}: 结果不是 JSON 对象: {}", method, excerpt(result.dump())));
  // The node may give fewer blocks than asked for (a young chain), never more; each block has
  // one reward for the one percentile asked.
  const Json& ratios = array_member(method, result, "gasUsedRatio");
  const Json& rewards = array_member(method, result, "reward", ratios.size());
  if (ratios.size() > blocks)
    throw std::runtime_error(fmt::format("{}: 回复的区块多于请求的 {} 个", method, blocks));
  std::vector<FeeHistoryBlock> history;
  for (std::size_t i = 0; i < ratios.size(); ++i) {
    if (!ratios[i].is_number() || !rewards[i].is_array() || rewards[i].size() != 1)
      throw std::runtime_error(fmt::format("{}: 第 {} 个区块的 reward 或 gasUsedRatio 无效: {}", method,
                                           i + 1, excerpt(result.dump())));
    history.push_back({quantity_result(method, rewards[i][0]), ratios[i].get<double>()});
  }
  return history;
}

// Only the block's baseFeePerGas member is read; none of its header fields is decoded, so
// no chain's own header format can make the read fail.
std::optional<eth::uint256> ChainClient::latest_base_fee() {
  RpcCall call = latest_block_call();
  return base_fee_of(request(call.method, std::move(call.params)));
}

std::optional<eth::uint256> base_fee_of(const Json& block) {
  const char* method = "eth_getBlockByNumber";
  if (!block.is_object())
    throw std::runtime_error(fmt::format("{}: 最新区块不是 JSON 对象: {}", method, excerpt(block.dump())));
  const Json* base_fee = member(block, "baseFeePerGas");
  if (base_fee == nullptr || base_fee->is_null()) return std::nullopt;
  return quantity_result(method, *base_fee);
}

}  // namespace tarnwick
