// Sending a signed transaction: at most one copy per decision, and a lost answer told apart
// from a refusal.
#include <fmt/format.h>

#include "chain/chain_client.h"
#include "chain/chain_client_state.h"
#include "console/value_text.h"
#include "eth/hex.h"
#include "eth/transaction.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

bool is_hash_text(const Json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() == 66 && text.starts_with("0x") && eth::is_hex_digits(std::string_view(text).substr(2));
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

SendResult ChainClient::send_raw_transaction(const eth::Bytes& raw) {
  const char* method = "eth_sendRawTransaction";
  SendGuard guard{eth::transaction_hash(raw)};
  const SendResult sent{guard.hash, false};
  const SendResult lost{guard.hash, true};
  Json result;
  try {
    result = exchange(method, Json::array({eth::to_hex_prefixed(raw)}), &guard);
  } catch (const JsonRpcError& e) {
    // A refusal of a later copy says nothing of an earlier one that may have gone through.
    if (!guard.reached.empty()) return lost;
    // Some nodes mine a transaction and still answer its send with an error (a revert), or
    // refuse bytes they already hold: the transaction is the node's all the same, and only
    // its receipt can tell what came of it.
    if (names_a_sent_transaction(e)) return sent;
    // A refusal in the node's own words may still come with the transaction in its pool or
    // mined (a nonce too low for bytes it took a moment ago): its own record settles it.
    if (holds_transaction(guard.hash)) return sent;
    throw;
  } catch (const std::exception&) {
    if (!guard.reached.empty()) return lost;
    throw;  // no copy can have reached a node: nothing was sent
  }
  // A reply that names no hash, or another transaction's, is no usable answer: the node took
  // the bytes, and the chain tells what came of them.
  try {
    if (hash_result(method, result) != guard.hash) return lost;
  } catch (const std::exception&) {
    return lost;
  }
  // The node answered a copy with its hash; or an earlier copy lost its answer and an
  // endpoint says it holds the transaction.
  return guard.held ? lost : sent;
}

// Before another copy of a send goes out: when an earlier one may have reached a node, every
// endpoint is asked for the hash. The hash as the send's result when one holds it; nothing
// when none does and each that may have been given a copy said so, and the bytes go out
// again. An endpoint that may hold a copy and cannot say stops this copy: a node that
// executes identical bytes twice would pay twice.
std::optional<Json> ChainClient::held_before_resend(SendGuard& guard, bool last) {
  if (guard.reached.empty()) return std::nullopt;
  bool unsure = false;
  for (const std::string& endpoint : endpoints()) {
    try {
      if (holds_transaction_at(endpoint, guard.hash)) {
        guard.held = true;
        return Json(eth::to_hex_prefixed(guard.hash));
      }
    } catch (const std::exception&) {
      if (guard.reached.contains(endpoint)) unsure = true;
    }
  }
  if (!unsure) return std::nullopt;
  const std::string why = "eth_sendRawTransaction: 无法确认节点是否已收到交易，未再次发送";
  if (!last) throw TransientFailure(why);
  throw std::runtime_error(why);
}

bool ChainClient::holds_transaction(const eth::Hash& hash) {
  try {
    return request("eth_getTransactionByHash", Json::array({eth::to_hex_prefixed(hash)})).is_object();
  } catch (const std::exception&) {
    return false;  // no answer is no evidence: the send's own refusal stands
  }
}

bool ChainClient::holds_transaction_at(const std::string& endpoint, const eth::Hash& hash) {
  return request_at(endpoint, "eth_getTransactionByHash", Json::array({eth::to_hex_prefixed(hash)}))
      .is_object();
}

}  // namespace tarnwick
