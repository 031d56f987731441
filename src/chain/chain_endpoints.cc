// The endpoints of a client's chain: which may be used, moving on to the next one, and one
// request to a chosen one.
#include <fmt/format.h>

#include <limits>

#include "chain/chain_client.h"
#include "chain/chain_client_state.h"
#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/hex.h"
#include "net/shown_url.h"
#include "platform/http.h"

namespace tarnwick {
namespace {

// How an endpoint is named in a line: scheme, host and port, never a provider's key in its
// path or the user information of its URL.
std::string shown_endpoint(const std::string& url) { return shown_url(url); }

}  // namespace

std::string foreign_fallback_text(const std::string& endpoint, std::uint64_t id, const std::string& chain,
                                  std::uint64_t id0) {
  return fmt::format("备用节点 {} 的链 ID 为 {}，与 {} 的 {} 不同，不使用", shown_endpoint(endpoint), id,
                     chain, id0);
}

std::string network_label(const std::string& name) {
  std::string label = name;
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

std::vector<std::string> ChainClient::endpoints() const {
  const State& state = *state_;
  if (state.endpoints.empty()) return {state.rpc_url};
  std::vector<std::string> usable;
  for (const std::string& endpoint : state.endpoints)
    if (state.book == nullptr || state.book->standing(state.chain, endpoint) != EndpointStanding::kOtherChain)
      usable.push_back(endpoint);
  return usable;
}

bool ChainClient::another_endpoint(const std::vector<bool>& tried) const {
  const State& state = *state_;
  for (std::size_t i = 0; i < state.endpoints.size(); ++i)
    if (!tried[i] && (state.book == nullptr ||
                      state.book->standing(state.chain, state.endpoints[i]) != EndpointStanding::kOtherChain))
      return true;
  return false;
}

// Asked once per run and endpoint, before its first use: an endpoint of another chain would
// have every transaction signed for that chain, where it may be valid and cost real money.
bool ChainClient::serves_the_chain(std::size_t endpoint) {
  State& state = *state_;
  const std::string& url = state.endpoints[endpoint];
  if (state.book == nullptr) return true;
  const EndpointStanding standing = state.book->standing(state.chain, url);
  if (standing != EndpointStanding::kUnknown) return standing == EndpointStanding::kSameChain;
  eth::uint256 answered;
  try {
    answered = quantity_result("eth_chainId", request_at(url, "eth_chainId", Json::array()));
  } catch (const std::exception&) {
    return false;  // it cannot serve this request either; it is asked again next time
  }
  // No chain has an id beyond 64 bits: such an answer is no endpoint of this one.
  if (answered > std::numeric_limits<std::uint64_t>::max()) {
    state.book->set_standing(state.chain, url, EndpointStanding::kOtherChain);
    return false;
  }
  const auto id = static_cast<std::uint64_t>(answered);
  const std::uint64_t chain_id = state.book->note_chain_id(state.chain, id);
  if (id == chain_id) {
    state.book->set_standing(state.chain, url, EndpointStanding::kSameChain);
    return true;
  }
  state.book->set_standing(state.chain, url, EndpointStanding::kOtherChain);
  logger.warn(foreign_fallback_text(url, id, network_label(state.chain), chain_id));
  return false;
}

// The list wraps round: after the last fallback the primary is tried again. False when no
// endpoint is left that this request has not tried and that serves the chain.
bool ChainClient::move_to_next_endpoint(const std::string& why, std::vector<bool>& tried) {
  State& state = *state_;
  const std::size_t count = state.endpoints.size();
  for (std::size_t step = 1; step < count; ++step) {
    const std::size_t candidate = (state.in_use + step) % count;
    if (tried[candidate]) continue;
    if (!serves_the_chain(candidate)) {
      tried[candidate] = true;
      continue;
    }
    const std::string from = state.rpc_url;
    state.in_use =
        state.book != nullptr ? state.book->move_to(state.chain, state.in_use, candidate) : candidate;
    state.rpc_url = state.endpoints[state.in_use];
    logger.warn(fmt::format("节点请求失败（{}），{}: {} → {}", why,
                            state.in_use == 0 ? "改回主节点" : "改用备用节点", shown_endpoint(from),
                            shown_endpoint(state.rpc_url)));
    give_outstanding(state.rpc_url);
    return true;
  }
  return false;
}

// Transactions the chain's old endpoint holds may never leave it if it is gone: the new one is
// given the same bytes, which one chain mines at most once. It is asked first, so that a node
// that holds them already (the same node under another name) is not given a second copy, which
// some nodes execute again; one that cannot say is not given them now.
void ChainClient::give_outstanding(const std::string& endpoint) {
  State& state = *state_;
  if (state.sent == nullptr) return;
  for (const SentTransactions::Outstanding& transaction : state.sent->not_sent_to(state.chain, endpoint)) {
    bool holds = false;
    try {
      holds = holds_transaction_at(endpoint, transaction.hash);
    } catch (const std::exception&) {
      continue;
    }
    if (!holds) {
      try {
        request_at(endpoint, "eth_sendRawTransaction", Json::array({eth::to_hex_prefixed(transaction.raw)}));
      } catch (const std::exception&) {
        // A lost answer or a refusal (mined since, say): its receipt wait tells what came of it.
      }
      logger.info(fmt::format("尚未确认的交易已同样发送到 {}: {}", shown_endpoint(endpoint),
                              eth::to_hex_prefixed(transaction.hash)));
    }
    state.sent->add(state.chain, transaction.hash, endpoint);
  }
}

Json ChainClient::request_at(const std::string& endpoint, const std::string& method, const Json& params) {
  const std::int64_t id = state_->next_id++;
  return attempt(endpoint, method, id, rpc_request_text(id, method, params), true, nullptr);
}

}  // namespace tarnwick
