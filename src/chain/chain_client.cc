#include "chain/chain_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "console/logger.h"
#include "console/platform_text.h"
#include "console/shown_url.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "net/retry.h"
#include "platform/http.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// Replies are small; a few megabytes cover the largest receipt with many logs and stops a
// misbehaving endpoint from filling memory.
constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

Json transaction_object(const CallRequest& request) {
  Json object = Json::object();
  if (request.from) object["from"] = eth::checksum_address(*request.from);
  object["to"] = eth::checksum_address(request.to);
  object["data"] = eth::to_hex_prefixed(request.data);
  if (request.value) object["value"] = eth::to_quantity(*request.value);
  if (request.gas_price) object["gasPrice"] = eth::to_quantity(*request.gas_price);
  if (request.nonce) object["nonce"] = eth::to_quantity(*request.nonce);
  if (request.chain_id) object["chainId"] = eth::to_quantity(*request.chain_id);
  return object;
}

bool is_hash_text(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() == 66 && text.starts_with("0x") &&
         text.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
}

// An error that says the node holds or has mined the transaction: one that carries a hash
// (error.data.hash, or error.data itself), names a revert, or says the bytes are known.
bool names_a_sent_transaction(const JsonRpcError& error) {
  const Json& data = error.data();
  if (is_hash_text(data)) return true;
  if (const Json* hash = member(data, "hash"); hash != nullptr && is_hash_text(*hash)) return true;
  const std::string message = text::ascii_lower(error.what());
  for (const char* words :
       {"reverted", "vm exception", "already known", "known transaction", "transaction already imported"})
    if (message.find(words) != std::string::npos) return true;
  return false;
}

}  // namespace

// Nothing here ever decodes a block header: every method used reads accounts, transactions
// and receipts only. So headers of proof-of-authority chains, whose extra data runs past the
// 32 bytes of the mainnet format, can never be refused, and no tolerance needs switching on.
struct ChainClient::State {
  std::string rpc_url;                      // the endpoint in use
  std::vector<std::string> endpoints = {};  // the primary and its fallbacks, when there are fallbacks
  std::size_t in_use = 0;                   // the index of rpc_url among them
  RetryPolicy retries = {};
  RequestOptions options;
  platform::HttpClient http;
  std::int64_t next_id = 1;
  std::optional<std::uint64_t> required_chain_id = std::nullopt;
  std::string chain_id_setting = {};
  std::string chain = {};        // the network's name; empty for a client of no network
  EndpointBook* book = nullptr;  // the run's record of the chain
};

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
}

void ChainClient::use_retries(const RetryPolicy& policy) { state_->retries = policy; }

void ChainClient::join_chain(std::string chain, EndpointBook& endpoints, std::vector<std::string> fallbacks) {
  State& state = *state_;
  state.chain = std::move(chain);
  state.book = &endpoints;
  if (fallbacks.empty()) return;
  fallbacks.insert(fallbacks.begin(), state.rpc_url);
  state.endpoints = std::move(fallbacks);
  const std::size_t in_use = endpoints.in_use(state.chain);
  if (in_use < state.endpoints.size()) {
    state.in_use = in_use;
    state.rpc_url = state.endpoints[in_use];
  }
}

Json ChainClient::request(const std::string& method, Json params) {
  bool repeated = false;
  return exchange(method, params, repeated);
}

// Each endpoint is tried at most once per request, starting at the one in use; `repeated`
// tells whether the request went out more than once.
Json ChainClient::exchange(const std::string& method, const Json& params, bool& repeated) {
  const std::int64_t id = state_->next_id++;
  const std::string body = rpc_request_text(id, method, params);
  const std::size_t endpoints = std::max<std::size_t>(1, state_->endpoints.size());
  int tries = 0;
  for (std::size_t endpoint = 1;; ++endpoint) {
    try {
      return with_retries<Json>(state_->retries, endpoint == endpoints, [&](bool last) {
        repeated = ++tries > 1;
        return attempt(method, id, body, last);
      });
    } catch (const TransientFailure& failure) {
      move_to_next_endpoint(failure.what());
    }
  }
}

// One try. Unless it is the last, a transient failure comes out as a TransientFailure, so that
// the request is tried again; the last one fails as a request without retries would.
Json ChainClient::attempt(const std::string& method, std::int64_t id, const std::string& body, bool last) {
  platform::HttpOptions options = http_options(state_->options);
  options.max_body = kMaxReplyBytes;
  platform::HttpResponse response;
  try {
    response = state_->http.post(state_->rpc_url, {{"content-type", "application/json"}}, options, body);
  } catch (const platform::HttpError& e) {
    if (!last)
      if (std::optional<TransientFailure> transient = transient_fault(e, method + ": ")) throw *transient;
    throw e.reworded(fmt::format("{}: {}", method, program_text(e)));
  }
  if (!last)
    if (std::optional<TransientFailure> transient = transient_answer(response, method + ": "))
      throw *transient;
  try {
    return check_rpc_reply(method, id, response.status, response.body, !options.proxy);
  } catch (const JsonRpcError& e) {
    // -32005: the "limit exceeded" code that public nodes answer a request over their rate with.
    if (!last && (e.code() == -32005 || says_rate_limited(e.what()))) throw TransientFailure(e.what());
    throw;
  }
}

void ChainClient::move_to_next_endpoint(const std::string& why) {
  State& state = *state_;
  const std::string from = state.rpc_url;
  state.in_use = state.book != nullptr
                     ? state.book->move_on(state.chain, state.in_use, state.endpoints.size())
                     : (state.in_use + 1) % state.endpoints.size();
  state.rpc_url = state.endpoints[state.in_use];
  // The list wraps round: after the last fallback the primary is tried again.
  logger.warn(fmt::format("节点请求失败（{}），{}: {} → {}", why,
                          state.in_use == 0 ? "改回主节点" : "改用备用节点", shown_url(from),
                          shown_url(state.rpc_url)));
}

eth::uint256 ChainClient::get_transaction_count(const eth::Address& address) {
  return quantity_result(
      "eth_getTransactionCount",
      request("eth_getTransactionCount", Json::array({eth::checksum_address(address), "pending"})));
}

eth::uint256 ChainClient::gas_price() {
  return quantity_result("eth_gasPrice", request("eth_gasPrice", Json::array()));
}

std::uint64_t ChainClient::chain_id() {
  eth::uint256 id = quantity_result("eth_chainId", request("eth_chainId", Json::array()));
  if (id > std::numeric_limits<std::uint64_t>::max())
    throw std::runtime_error(fmt::format("eth_chainId: 链 ID 超出 64 位: {}", eth::to_quantity(id)));
  const auto answered = static_cast<std::uint64_t>(id);
  if (state_->book != nullptr) state_->book->note_chain_id(chain(), answered);
  // The id is what the signature binds the transaction to: a node of another chain would have
  // it signed for that chain, where it may be valid and cost real money.
  if (state_->required_chain_id && answered != *state_->required_chain_id)
    throw std::runtime_error(fmt::format("节点的链 ID 为 {}，配置项 {} 要求 {}，交易未签名", answered,
                                         state_->chain_id_setting, *state_->required_chain_id));
  return answered;
}

eth::uint256 ChainClient::estimate_gas(const CallRequest& call) {
  return quantity_result("eth_estimateGas",
                         request("eth_estimateGas", Json::array({transaction_object(call), "latest"})));
}

eth::Hash ChainClient::send_raw_transaction(const eth::Bytes& raw) {
  const char* method = "eth_sendRawTransaction";
  const eth::Hash expected = eth::transaction_hash(raw);
  bool repeated = false;
  eth::Hash hash;
  try {
    hash = hash_result(method, exchange(method, Json::array({eth::to_hex_prefixed(raw)}), repeated));
  } catch (const JsonRpcError& e) {
    // Some nodes mine a transaction and still answer its send with an error (a revert), or
    // refuse bytes they already hold (a resent request): the transaction is the node's all
    // the same, and only its receipt can tell what came of it. After a send that went out
    // more than once, a nonce now too low says the same: an earlier try was mined.
    if (names_a_sent_transaction(e) ||
        (repeated && text::ascii_lower(e.what()).find("nonce too low") != std::string::npos))
      return expected;
    // Any other refusal may still hide a transaction the node holds: libcurl may have sent the
    // request once more on a new connection after the first copy went through, and the node
    // then refuses the copy in words of its own. The node's own record settles it.
    if (holds_transaction(expected)) return expected;
    throw;
  }
  if (hash != expected)
    throw std::runtime_error(fmt::format("{}: 节点返回的哈希 {} 与交易的哈希 {} 不符", method,
                                         eth::to_hex_prefixed(hash), eth::to_hex_prefixed(expected)));
  return hash;
}

bool ChainClient::holds_transaction(const eth::Hash& hash) {
  try {
    const Json found = request("eth_getTransactionByHash", Json::array({eth::to_hex_prefixed(hash)}));
    return found.is_object();
  } catch (const std::exception&) {
    return false;  // no answer is no evidence: the send's own refusal stands
  }
}

std::optional<Json> ChainClient::get_transaction_receipt(const eth::Hash& hash) {
  const char* method = "eth_getTransactionReceipt";
  Json receipt = request(method, Json::array({eth::to_hex_prefixed(hash)}));
  if (receipt.is_null()) return std::nullopt;
  if (!receipt.is_object())
    throw std::runtime_error(fmt::format("{}: 回执不是 JSON 对象: {}", method, excerpt(receipt.dump())));
  return receipt;
}

eth::Bytes ChainClient::call(const CallRequest& call) {
  return data_result("eth_call", request("eth_call", Json::array({transaction_object(call), "latest"})));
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

eth::uint256 ChainClient::max_priority_fee_per_gas() {
  return quantity_result("eth_maxPriorityFeePerGas", request("eth_maxPriorityFeePerGas", Json::array()));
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
  const char* method = "eth_getBlockByNumber";
  const Json block = request(method, Json::array({"latest", false}));
  if (!block.is_object())
    throw std::runtime_error(fmt::format("{}: 最新区块不是 JSON 对象: {}", method, excerpt(block.dump())));
  const Json* base_fee = member(block, "baseFeePerGas");
  if (base_fee == nullptr || base_fee->is_null()) return std::nullopt;
  return quantity_result(method, *base_fee);
}

}  // namespace tarnwick
