// What a ChainClient keeps between its requests; shared by the files that make up the client.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain/chain_client.h"
#include "platform/http.h"

namespace tarnwick {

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
  std::string chain = {};                      // the network's name; empty for a client of no network
  EndpointBook* book = nullptr;                // the run's record of the chain
  SentTransactions* sent = nullptr;            // the run's transactions not yet seen mined
  std::set<std::string> without_batches = {};  // for a client of no chain (no book)
};

// One eth_sendRawTransaction across its tries: where a copy may have arrived, and whether an
// endpoint said it holds the transaction, so no further copy went.
struct ChainClient::SendGuard {
  eth::Hash hash;
  std::set<std::string> reached = {};  // endpoints that may hold a copy
  bool held = false;
  // A kept connection died under a copy before any byte of an answer: the one copy the
  // program then decides to send goes on a new connection.
  bool fresh = false;
};

/// Replies are small; a few megabytes cover the largest receipt with many logs and stops a
/// misbehaving endpoint from filling memory.
inline constexpr std::size_t kMaxReplyBytes = 8 * 1024 * 1024;

/// A node's error that says it is rate-limiting (-32005, "limit exceeded", is what public nodes
/// answer a request over their rate with): worth another try, as a busy answer is.
bool rate_limited(const JsonRpcError& error);

/// Throws `error` of a request of `method` as the request's failure: reworded in the program's
/// words naming the method, or, unless it is the `last` try, as the TransientFailure it stands
/// for, when it stands for one.
[[noreturn]] void throw_transport_failure(const platform::HttpError& error, const std::string& method,
                                          bool last);

/// The failure a reply stands for, as it would travel without retries; null for a good reply.
std::exception_ptr reply_failure(const std::string& method, std::int64_t id,
                                 const platform::HttpResponse& response, bool show_body);

}  // namespace tarnwick
