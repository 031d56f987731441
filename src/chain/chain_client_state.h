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
  std::string chain = {};            // the network's name; empty for a client of no network
  EndpointBook* book = nullptr;      // the run's record of the chain
  SentTransactions* sent = nullptr;  // the run's transactions not yet seen mined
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

}  // namespace tarnwick
