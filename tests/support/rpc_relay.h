// A JSON-RPC endpoint between the program and a node: it forwards each request to the node,
// records what passed, and can answer chosen methods with a reply of the test's own making.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tarnwick::testing {

/// One request the relay saw.
struct RelayedRequest {
  std::string method;
  nlohmann::json id;
  nlohmann::json params;
  int remote_port = 0;  // the client's port: one value per TCP connection
  /// The HTTP request it came in, counted from 1; the entries of one batch share it.
  std::size_t message = 0;
  /// It came as an entry of a JSON-RPC batch (an array), which goes on to the node whole.
  bool batched = false;
};

/// Listens on 127.0.0.1 and a free port until destroyed. Without an upstream, a method with
/// no canned reply is answered with HTTP 500.
class RpcRelay {
 public:
  explicit RpcRelay(std::string upstream_url = {});
  ~RpcRelay();
  RpcRelay(const RpcRelay&) = delete;
  RpcRelay& operator=(const RpcRelay&) = delete;

  /// "http://127.0.0.1:<port>".
  std::string url() const;
  /// From now on answers `method` with `body` and HTTP `status`; "{id}" in the body becomes
  /// the request's id as JSON text.
  void answer(const std::string& method, std::string body, int status = 200);
  /// From now on answers every JSON-RPC batch (a request whose body is an array) with `body`
  /// and HTTP `status`, instead of forwarding it.
  void answer_batches(std::string body, int status = 200);
  /// From now on holds every request of `method` unanswered until the relay is destroyed.
  void hold(const std::string& method);
  /// From now on forwards `method` and passes the node's reply through `edit` before
  /// answering with it (HTTP status kept), e.g. to change one member of a receipt.
  void rewrite(const std::string& method, std::function<nlohmann::json(nlohmann::json reply)> edit);
  /// From now on forwards `method` with its params passed through `edit` first (e.g. to ask
  /// for "latest" where the program asked for "pending", as a node that ignores its pool would).
  void rewrite_params(const std::string& method, std::function<nlohmann::json(nlohmann::json params)> edit);
  /// Forwards `method` again.
  void forward(const std::string& method);
  /// Everything seen so far, in order of arrival.
  std::vector<RelayedRequest> requests() const;
  /// The methods of requests(), with runs of the same method collapsed into one.
  std::vector<std::string> method_runs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::testing
