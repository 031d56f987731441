/*
 * Serves JSON-RPC over HTTP on a loopback port, records each request, and answers it from a stored
 * reply or by posting it to the upstream. The test's thread sets rules by method name while server
 * threads run handle, so one mutex guards the rules and the record. A stored reply or a hold takes
 * precedence over the edits, and batches bypass the rules set by method. The lock is dropped
 * before pass_on, which does the network call.
 */
#include "support/rpc_relay.h"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "points_service/recording_server.h"

namespace tarnwick::testing {

struct RpcRelay::Impl {
  struct Canned {
    std::string body;
    int status = 200;
    bool hold = false;
  };

  // Not a plain httplib::Server: that one waits out its keep-alive time (300 s here) for a
  // client's idle connection before it stops, and the program keeps its connections open.
  points_standin::RecordingServer server;
  std::thread thread;
  int port = 0;
  // Set before the server thread starts and not changed afterwards, so pass_on reads it without
  // the mutex.
  std::string upstream;
  mutable std::mutex mutex;
  std::condition_variable released;
  // Becomes true only in the destructor and is what a held request waits for.
  bool closing = false;
  std::map<std::string, Canned> canned;
  std::map<std::string, std::function<nlohmann::json(nlohmann::json)>> edits;
  std::map<std::string, std::function<nlohmann::json(nlohmann::json)>> param_edits;
  std::vector<RelayedRequest> seen;
  std::size_t messages = 0;
  std::optional<Canned> batch_answer;

  void handle(const httplib::Request& request, httplib::Response& response) {
    // With exceptions off, a malformed body gives a value that is neither object nor array. It is
    // recorded with an empty method name and goes through the lookups under that name.
    auto parsed = nlohmann::json::parse(request.body, nullptr, false);
    RelayedRequest record;
    if (parsed.is_object()) {
      record.method = parsed.value("method", "");
      record.id = parsed.value("id", nlohmann::json());
      record.params = parsed.value("params", nlohmann::json());
    }
    record.remote_port = request.remote_port;
    std::unique_lock lock(mutex);
    // Counted before the batch branch so that its entries share the number: a batch of three
    // arriving as the second HTTP request yields three records with message 2. An empty batch uses
    // up a number but leaves no record.
    record.message = ++messages;
    if (parsed.is_array()) {
      // A batch is recorded entry by entry and forwarded as it came.
      for (const nlohmann::json& entry : parsed) {
        RelayedRequest part = record;
        part.batched = true;
        if (entry.is_object()) {
          part.method = entry.value("method", "");
          part.id = entry.value("id", nlohmann::json());
          part.params = entry.value("params", nlohmann::json());
        }
        seen.push_back(std::move(part));
      }
      // The stored batch reply goes out as it is; "{id}" is not replaced here.
      if (batch_answer) {
        response.status = batch_answer->status;
        response.set_content(batch_answer->body, "application/json");
        return;
      }
      // Forwarding can take as long as the upstream does, and other requests and the test's own
      // calls need the mutex meanwhile.
      lock.unlock();
      pass_on(request.body, {}, response);
      return;
    }
    seen.push_back(record);
    auto found = canned.find(record.method);
    if (found != canned.end() && found->second.hold) {
      // The wait releases the mutex, so other requests go on. Calling answer or forward later
      // affects new requests only; one already held stays until the relay closes and then gets
      // 503.
      released.wait(lock, [this] { return closing; });
      response.status = 503;
      return;
    }
    if (found != canned.end()) {
      std::string body = found->second.body;
      // dump writes the id as JSON, so 7 goes in as 7 and a string id keeps its quotes.
      for (std::size_t at; (at = body.find("{id}")) != std::string::npos;)
        body.replace(at, 4, record.id.dump());
      response.status = found->second.status;
      response.set_content(body, "application/json");
      return;
    }
    std::function<nlohmann::json(nlohmann::json)> edit;
    // Copied under the lock, because it runs after the unlock, when rewrite or forward may already
    // have replaced or erased the stored one.
    if (auto found_edit = edits.find(record.method); found_edit != edits.end()) edit = found_edit->second;
    std::string body = request.body;
    if (auto found_edit = param_edits.find(record.method); found_edit != param_edits.end()) {
      // This edit runs with the mutex held, so it must not call back into the relay, which would
      // deadlock. It receives null when the request had no params. Without an edit the original
      // bytes are forwarded.
      parsed["params"] = found_edit->second(record.params);
      body = parsed.dump();
    }
    lock.unlock();
    pass_on(body, edit, response);
  }

  void pass_on(const std::string& body, const std::function<nlohmann::json(nlohmann::json)>& edit,
               httplib::Response& response) {
    if (upstream.empty()) {
      response.status = 500;
      response.set_content("no upstream", "text/plain");
      return;
    }
    // A client for each call, so requests forwarded at the same time share no connection state.
    httplib::Client client(upstream);
    client.set_read_timeout(60, 0);
    auto result = client.Post("/", body, "application/json");
    if (!result) {
      response.status = 502;
      response.set_content("upstream unreachable", "text/plain");
      return;
    }
    response.status = result->status;
    // The edit gets the whole reply, not just its result member, and the upstream body must then
    // be valid JSON. It runs without the mutex, so two requests may be in it at once.
    response.set_content(edit ? edit(nlohmann::json::parse(result->body)).dump() : result->body,
                         "application/json");
  }
};

RpcRelay::RpcRelay(std::string upstream_url) : impl_(std::make_unique<Impl>()) {
  impl_->upstream = std::move(upstream_url);
  // The raw pointer stays valid because Impl lives on the heap and is destroyed only after the
  // destructor has joined the server thread.
  impl_->server.Post("/", [impl = impl_.get()](const httplib::Request& request, httplib::Response& response) {
    impl->handle(request, response);
  });
  // httplib closes a kept-alive connection after 5 requests by default; the client's own
  // reuse of its connection is what tests look at, so the relay never ends one first.
  impl_->server.set_keep_alive_max_count(1000000);
  impl_->server.set_keep_alive_timeout(300);
  // Head and body go out in two writes; with Nagle the body would wait for the client's delayed
  // acknowledgement (40 ms) on every answer of a kept-alive connection.
  impl_->server.set_tcp_nodelay(true);
  // Binding here rather than in the thread makes the port known, and url() usable, as soon as the
  // constructor returns.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("RpcRelay: cannot bind a port");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  // The socket already listens (connections queue); this only waits for the accept loop.
  while (!impl_->server.is_running()) std::this_thread::yield();
}

RpcRelay::~RpcRelay() {
  {
    // Setting the flag under the mutex keeps a handler from testing it just before the change and
    // then sleeping through the notification.
    std::lock_guard lock(impl_->mutex);
    impl_->closing = true;
  }
  // Comes before the stop so that no handler is still parked on the condition while the server
  // shuts down.
  impl_->released.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string RpcRelay::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void RpcRelay::answer(const std::string& method, std::string body, int status) {
  std::lock_guard lock(impl_->mutex);
  // Replaces an earlier reply or hold. Edits stay stored but have no effect while this entry
  // exists.
  impl_->canned[method] = {std::move(body), status, false};
}

void RpcRelay::answer_batches(std::string body, int status) {
  std::lock_guard lock(impl_->mutex);
  impl_->batch_answer = Impl::Canned{std::move(body), status, false};
}

void RpcRelay::hold(const std::string& method) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned[method] = {{}, 0, true};
}

void RpcRelay::rewrite(const std::string& method, std::function<nlohmann::json(nlohmann::json reply)> edit) {
  std::lock_guard lock(impl_->mutex);
  // handle looks at stored replies first, so one left here would hide the edit. An edit of the
  // params stays, and both then apply.
  impl_->canned.erase(method);
  impl_->edits[method] = std::move(edit);
}

void RpcRelay::rewrite_params(const std::string& method,
                              std::function<nlohmann::json(nlohmann::json params)> edit) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned.erase(method);
  impl_->param_edits[method] = std::move(edit);
}

void RpcRelay::forward(const std::string& method) {
  std::lock_guard lock(impl_->mutex);
  impl_->canned.erase(method);
  impl_->edits.erase(method);
  impl_->param_edits.erase(method);
}

std::vector<RelayedRequest> RpcRelay::requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy made under the lock, so the caller can walk it while requests keep arriving.
  return impl_->seen;
}

// Methods a, a, b, a give a, b, a; batch entries count one by one.
std::vector<std::string> RpcRelay::method_runs() const {
  std::vector<std::string> runs;
  for (const auto& request : requests())
    if (runs.empty() || runs.back() != request.method) runs.push_back(request.method);
  return runs;
}

}  // namespace tarnwick::testing
