// Several reads in one JSON-RPC batch: one round trip where a sequence would take one each.
#include <fmt/format.h>

#include <utility>

#include "chain/chain_client.h"
#include "chain/chain_client_state.h"
#include "console/bounded_json.h"
#include "console/logger.h"
#include "net/retry.h"
#include "net/shown_url.h"
#include "net/status_text.h"

namespace tarnwick {
namespace {

// The busy answer a failure stands for, when it is a node's rate-limit error: tried again as
// a busy answer is, under the error's own words.
std::optional<TransientFailure> rate_limit(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const JsonRpcError& e) {
    if (!rate_limited(e)) return std::nullopt;
    TransientFailure transient(e.what(), std::nullopt, false);
    transient.set_cause(failure);
    return transient;
  } catch (...) {
  }
  return std::nullopt;
}

// A JSON-RPC error object, as nodes answer a request they cannot take.
const Json* error_object(const Json& reply) {
  if (!reply.is_object()) return nullptr;
  const auto error = reply.find("error");
  return error != reply.end() && error->is_object() ? &*error : nullptr;
}

// Why an answer that is no array says the node does not take batches: an error object (most
// nodes that refuse batches say so in one, with a null id), another JSON value (a node that
// answered one request of it), or a refusal of the request itself (400, 405, 413). Nothing
// for an answer any request could have met (a busy node, a server failure, a page that is no
// JSON): that one fails the batch as it would fail its first request.
std::optional<std::string> refusal(const platform::HttpResponse& response, const Json& reply) {
  if (const Json* error = error_object(reply)) {
    const Json code = error->value("code", Json());
    const Json message = error->value("message", Json());
    return fmt::format("错误 {}: {}", excerpt(code.dump()),
                       excerpt(message.is_string() ? message.get<std::string>() : message.dump()));
  }
  if (!reply.is_discarded()) return "回复不是 JSON 数组";
  if (response.status >= 400 && response.status < 500 && !transient_status(response.status))
    return "HTTP " + http_status_text(response.status);
  return std::nullopt;
}

// The answers of an array, matched by id: one failure per request that has no entry (the
// node's error without an id standing for it, when it gave one).
std::vector<RpcAnswer> matched_answers(const std::vector<RpcCall>& calls,
                                       const std::vector<std::int64_t>& ids, Json& reply) {
  std::vector<RpcAnswer> answers(calls.size());
  const Json* anonymous_error = nullptr;
  for (const Json& entry : reply)
    if (entry.is_object() && entry.value("id", Json()).is_null() && error_object(entry) != nullptr)
      anonymous_error = &entry;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    Json* found = nullptr;
    for (Json& entry : reply) {
      const Json id = entry.is_object() ? entry.value("id", Json()) : Json();
      if (id.is_number_integer() && id.get<std::int64_t>() == ids[i]) {
        found = &entry;
        break;
      }
    }
    try {
      if (found != nullptr) {
        answers[i].result = check_rpc_entry(calls[i].method, ids[i], std::move(*found));
      } else if (anonymous_error != nullptr) {
        Json error = *anonymous_error;
        error["id"] = ids[i];
        check_rpc_entry(calls[i].method, ids[i], std::move(error));
      } else {
        throw std::runtime_error(fmt::format("{}: 批量回复中没有 id 为 {} 的回复", calls[i].method, ids[i]));
      }
    } catch (const std::exception&) {
      answers[i].failure = std::current_exception();
    }
  }
  return answers;
}

}  // namespace

bool ChainClient::takes_batches() const {
  const State& state = *state_;
  if (state.book != nullptr) return state.book->takes_batches(chain(), state.rpc_url);
  return !state.without_batches.contains(state.rpc_url);
}

void ChainClient::refuse_batches(const std::string& why) {
  State& state = *state_;
  const bool first = state.book != nullptr ? state.book->note_no_batches(chain(), state.rpc_url)
                                           : state.without_batches.insert(state.rpc_url).second;
  if (first)
    logger.warn(
        fmt::format("节点 {} 不支持批量请求（{}），本次运行改为逐个请求", shown_url(state.rpc_url), why));
}

// Each endpoint is tried at most once per batch, starting at the one in use, as for a request.
std::optional<std::vector<RpcAnswer>> ChainClient::batch(const std::vector<RpcCall>& calls) {
  State& state = *state_;
  if (calls.empty()) return std::vector<RpcAnswer>{};
  std::vector<std::int64_t> ids;
  std::string body = "[";
  for (const RpcCall& call : calls) {
    ids.push_back(state.next_id++);
    if (ids.size() > 1) body += ',';
    body += rpc_request_text(ids.back(), call.method, call.params);
  }
  body += ']';
  std::vector<bool> tried(std::max<std::size_t>(1, state.endpoints.size()), false);
  // The answers of the last try, when it failed only for an entry's rate limit: what the batch
  // comes to when no endpoint is left to try.
  std::optional<std::vector<RpcAnswer>> busy;
  for (;;) {
    tried[state.in_use] = true;
    try {
      return with_retries<std::optional<std::vector<RpcAnswer>>>(
          state.retries, !another_endpoint(tried),
          [&](bool last) { return batch_attempt(calls, ids, body, last, busy); });
    } catch (const TransientFailure& failure) {
      if (!move_to_next_endpoint(failure.what(), tried)) {
        if (busy) return busy;
        failure.rethrow_cause();
      }
    }
  }
}

std::optional<std::vector<RpcAnswer>> ChainClient::batch_attempt(
    const std::vector<RpcCall>& calls, const std::vector<std::int64_t>& ids, const std::string& body,
    bool last, std::optional<std::vector<RpcAnswer>>& busy) {
  State& state = *state_;
  busy.reset();
  if (!takes_batches()) return std::nullopt;
  const std::string& first = calls.front().method;
  platform::HttpOptions options = http_options(state.options);
  options.max_body = kMaxReplyBytes;
  platform::HttpResponse response;
  try {
    response = state.http.post(state.rpc_url, {{"content-type", "application/json"}}, options, body);
  } catch (const platform::HttpError& e) {
    throw_transport_failure(e, first, last);
  }
  const bool show_body = !options.proxy;
  if (!last)
    if (std::optional<TransientFailure> transient = transient_answer(response, first + ": ")) {
      transient->set_cause(reply_failure(first, ids.front(), response, show_body));
      throw *transient;
    }
  Json reply;
  try {
    reply = parse_bounded_json(response.body, false);
  } catch (const JsonTooDeep& too_deep) {
    throw std::runtime_error(fmt::format("{}: {}", first, too_deep.what()));
  }
  if (reply.is_array()) {
    std::vector<RpcAnswer> answers = matched_answers(calls, ids, reply);
    // As in a sequence, the first request that failed decides: a rate limit is a busy answer.
    for (const RpcAnswer& answer : answers) {
      if (!answer.failure) continue;
      std::optional<TransientFailure> transient = last ? std::nullopt : rate_limit(answer.failure);
      if (!transient) break;
      busy = std::move(answers);
      throw *transient;
    }
    return answers;
  }
  const std::exception_ptr as_first = reply_failure(first, ids.front(), response, show_body);
  if (std::optional<TransientFailure> transient = rate_limit(as_first)) {
    if (!last) throw *transient;
  } else if (!transient_status(response.status)) {
    if (const std::optional<std::string> why = refusal(response, reply)) {
      refuse_batches(*why);
      return std::nullopt;
    }
  }
  if (as_first) std::rethrow_exception(as_first);
  throw std::runtime_error(fmt::format("{}: 节点的回复不是 JSON 数组", first));
}

}  // namespace tarnwick
