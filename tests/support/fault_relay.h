// A JSON-RPC endpoint (or any HTTP service) in front of a node that, for chosen methods, acts as a busy
// public node would: it answers 429, 500 or 503 (with or without Retry-After) or a rate-limit error, resets
// or closes the connection, or forwards the request and then loses the node's answer (cut short, never sent,
// sent only after the client gave up, or put in place by a gateway's 429, 502, 504 or an HTML page). Its own
// socket code, so that a reset is a real TCP reset and a cut answer a real short body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::testing {

enum class Fault {
  kBusy429,               // HTTP 429, no Retry-After; not forwarded
  kBusy429RetryAfter1,    // HTTP 429 with "Retry-After: 1"; not forwarded
  kBusy429RetryAfter60,   // HTTP 429 with "Retry-After: 60"; not forwarded
  kBusy503,               // HTTP 503; not forwarded
  kLimitError,            // a JSON-RPC error -32005 "limit exceeded" with HTTP 200; not forwarded
  kReset,                 // the first bytes of an answer, then a TCP reset; not forwarded
  kCutAfterForwarding,    // forwarded to the node, then half of its answer and the connection closed
  kCloseAfterForwarding,  // forwarded, then the connection closed without a byte of an answer
  k429AfterForwarding,    // forwarded, then HTTP 429 in place of the node's answer
  k502AfterForwarding,    // forwarded, then HTTP 502
  k504AfterForwarding,    // forwarded, then HTTP 504
  kHtmlAfterForwarding,   // forwarded, then HTTP 200 with a page that is no JSON-RPC answer
  kLateAfterForwarding,   // forwarded, the node's answer held until the client closes the connection
  kServerError500,        // HTTP 500 with a JSON error object; not forwarded
  kCloseUnforwarded,      // read, then the connection closed without a byte of an answer; not forwarded
};

/// Listens on 127.0.0.1 and a free port until destroyed. Without an upstream every request
/// that meets no fault is answered with HTTP 502.
class FaultRelay {
 public:
  explicit FaultRelay(std::string upstream_url);
  ~FaultRelay();
  FaultRelay(const FaultRelay&) = delete;
  FaultRelay& operator=(const FaultRelay&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string url() const;
  /// After `after` more requests of `method` pass, the next `times` meet `fault`; later ones
  /// are forwarded again. A request that is no JSON-RPC call (a points-service call) goes by
  /// its path instead.
  void inject(const std::string& method, Fault fault, int times = 1, int after = 0);
  /// The method (or path) of every request seen, in order of arrival.
  std::vector<std::string> methods() const;
  /// How many requests of `method` (or path) reached the upstream.
  int forwarded(const std::string& method) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::testing
