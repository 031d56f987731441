// JSON-RPC 2.0 messages: the request text and the strict reading of a node's reply.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/bounded_json.h"
#include "eth/bytes.h"
#include "eth/uint256.h"

namespace tarnwick {

/// A reply that carried an error object; what() names the method, the code and the message.
class JsonRpcError : public std::runtime_error {
 public:
  JsonRpcError(std::string_view method, std::int64_t code, std::string_view message, Json data);
  std::int64_t code() const { return code_; }
  /// The error's `data` member (a revert's return data, for instance), or null.
  const Json& data() const { return data_; }

 private:
  std::int64_t code_;
  Json data_;
};

/// The request body: {"jsonrpc":"2.0","id":id,"method":method,"params":params}.
std::string rpc_request_text(std::int64_t id, std::string_view method, const Json& params);

/// The `result` of a reply to request `id`. Requires a JSON object with jsonrpc "2.0", the
/// same integer id and a result; an error object throws JsonRpcError, an HTTP status outside
/// 2xx platform::HttpError (kHttpStatus), every other fault (non-JSON, wrong version or id, no
/// result) std::runtime_error.
/// Without `show_body` (a reply that came through a proxy, which may be the proxy's own) no
/// part of a body that is no JSON-RPC object is quoted: the status code and phrase stand for it.
Json check_rpc_reply(std::string_view method, std::int64_t id, long http_status, std::string_view body,
                     bool show_body = true);

/// The `result` of `entry`, the answer to request `id` in a batch's answer, checked as
/// check_rpc_reply checks a reply that is a JSON object (jsonrpc "2.0", the id, an error object
/// as JsonRpcError), each failure naming `method`.
Json check_rpc_entry(std::string_view method, std::int64_t id, Json entry);

/// A result that must be a quantity ("0x" and hex digits without leading zeros).
eth::uint256 quantity_result(std::string_view method, const Json& result);

/// A result that must be a 32-byte hash ("0x" and 64 hex digits of any case).
eth::Hash hash_result(std::string_view method, const Json& result);

/// A result that must be data ("0x" and an even number of hex digits, "0x" alone = empty).
eth::Bytes data_result(std::string_view method, const Json& result);

/// At most `limit` bytes of `text` for a message: printable ASCII kept, other bytes '?'.
std::string excerpt(std::string_view text, std::size_t limit = 80);

}  // namespace tarnwick
