// A JSON-RPC endpoint (or any HTTP service) in front of a node that, for chosen methods, acts as a busy
// public node or a failing gateway would: it answers 429 or 503 (with or without Retry-After), 500 or a
// rate-limit error, resets or closes the connection, or forwards the request and then cuts its answer
// short, loses it, puts a gateway's 502 or 504 in its place or never answers. Its own socket code, so that a
// reset is a real TCP reset and a cut answer a real short body.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tarnwick::testing {

enum class Fault {
  kBusy429,              // HTTP 429, no Retry-After; not forwarded
  kBusy429RetryAfter1,   // HTTP 429 with "Retry-After: 1"; not forwarded
  kBusy429RetryAfter60,  // HTTP 429 with "Retry-After: 60"; not forwarded
  kBusy503,              // HTTP 503; not forwarded
  kLimitError,           // a JSON-RPC error -32005 "limit exceeded" with HTTP 200; not forwarded
  kReset,                // the first bytes of an answer, then a TCP reset; not forwarded
  kCutAfterForwarding,   // forwarded to the node, then half of its answer and the connection closed
  kForward,              // forwarded as if no fault were planned: holds a place among the faults
  kServerError500,       // HTTP 500 with a JSON error object; not forwarded
  kHtmlPage,             // HTTP 200 with an HTML page; not forwarded
  kCloseUnforwarded,     // read, then the connection closed with no byte of an answer; not forwarded
  kForwardThenClose,     // forwarded, then the connection closed with no byte of an answer
  kForwardThen502,       // forwarded, then a gateway's HTTP 502 page in place of the answer
  kForwardThen504,       // forwarded, then a gateway's HTTP 504 page in place of the answer
  kForwardThenHang,      // forwarded, then no answer at all until the client goes away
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
  /// The next `times` requests of `method` meet `fault`; later ones are forwarded again. A
  /// request that is no JSON-RPC call (a points-service call) goes by its path instead.
  void inject(const std::string& method, Fault fault, int times = 1);
  /// The method (or path) of every request seen, in order of arrival.
  std::vector<std::string> methods() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::testing
