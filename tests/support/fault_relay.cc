/*
 * Sits on a loopback port between a client and an upstream HTTP server and spoils chosen
 * exchanges. An acceptor thread gives each connection a worker, which reads requests one by one,
 * takes the next planned entry for the request's method and either forwards the request or acts
 * out the fault. Plans, seen methods, forward counts and open descriptors are shared under one
 * mutex, which is not held while a request is forwarded or answered. Shutdown ends the acceptor
 * before the workers, so none is added while they are joined.
 */
#include "support/fault_relay.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tarnwick::testing {
namespace {

// Content-Length tells the client where the answer ends, so the connection can serve another
// request. `extra_header` must bring its own "\r\n", because the blank line that ends the head
// follows it directly.
std::string answer_text(int status, const std::string& reason, const std::string& body,
                        const std::string& extra_header = {}) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         extra_header + "\r\n" + body;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; a SIGPIPE would by default end the whole test program.
    const ssize_t wrote = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string lowered(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold; hence the cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Request {
  std::string verb;    // "GET", "POST"
  std::string target;  // path and query
  std::string body;
};

// One request read from `fd` into `buffer`, or false when the peer closed.
bool read_request(int fd, std::string& buffer, Request& request) {
  // The buffer is examined before reading more, since the previous call may have left a whole
  // request in it. While head or body is incomplete, another chunk is read and the head is parsed
  // afresh.
  for (;;) {
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end != std::string::npos) {
      const std::string line = buffer.substr(0, buffer.find("\r\n"));
      const std::size_t space = line.find(' ');
      request.verb = line.substr(0, space);
      // In "POST /rpc?k=1 HTTP/1.1" the spaces are at 4 and 13, so 8 characters from 5 on are
      // taken: "/rpc?k=1".
      request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
      const std::string head = lowered(buffer.substr(0, end));
      std::size_t length = 0;
      // Header names may come in any case, so the lowered head is searched. 15 is the length of
      // "content-length:"; stoul skips the space after it and stops at the line's end. Without the
      // header the body counts as empty.
      if (const std::size_t at = head.find("content-length:"); at != std::string::npos)
        length = std::stoul(head.substr(at + 15));
      if (buffer.size() >= end + 4 + length) {
        request.body = buffer.substr(end + 4, length);
        // Removes this request only; bytes of the next one stay for the next call.
        buffer.erase(0, end + 4 + length);
        return true;
      }
    }
    char chunk[16384];
    const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

struct FaultRelay::Impl {
  std::string upstream;
  int listener = -1;
  int port = 0;
  std::thread acceptor;
  // Atomic because the acceptor and the workers read it without taking the mutex.
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  // Finished threads stay in the list too, until the destructor joins them.
  std::vector<std::thread> workers;
  // Kept so that the destructor can wake workers blocked in recv. A worker takes its own
  // descriptor out before closing it.
  std::vector<int> connections;
  std::map<std::string, std::vector<std::optional<Fault>>> planned;  // none: forwarded as it is
  // Holds each request's method, whether it was forwarded or met a fault.
  std::vector<std::string> seen;
  std::map<std::string, int> reached_upstream;

  std::optional<Fault> next_fault(const std::string& method) {
    std::lock_guard lock(mutex);
    seen.push_back(method);
    auto found = planned.find(method);
    if (found == planned.end() || found->second.empty()) return std::nullopt;
    // Each request uses up one entry from the front, an empty one included; empty and used-up
    // plans both lead to plain forwarding.
    const std::optional<Fault> fault = found->second.front();
    found->second.erase(found->second.begin());
    return fault;
  }

  std::string forward(const Request& request, const std::string& method, bool method_is_rpc) {
    if (upstream.empty()) return answer_text(502, "Bad Gateway", "no upstream");
    {
      // Counted before the request is sent, so one that finds the upstream unreachable counts as
      // well. The inner scope frees the mutex before the exchange, which may wait up to 60
      // seconds.
      std::lock_guard lock(mutex);
      ++reached_upstream[method];
    }
    httplib::Client client(upstream);
    client.set_read_timeout(60, 0);
    // A node serves JSON-RPC at its root whatever path a provider's gateway was given (where
    // providers put their keys); anything else goes to the same path.
    const std::string target = method_is_rpc ? "/" : request.target;
    auto result =
        request.verb == "GET" ? client.Get(target) : client.Post(target, request.body, "application/json");
    if (!result) return answer_text(502, "Bad Gateway", "upstream unreachable");
    // Only the upstream's status and body are passed on; its other headers are dropped, and the
    // content type is declared as JSON.
    return answer_text(result->status, "OK", result->body);
  }

  // Serves one connection until the peer closes it or a fault ends it; false: end it.
  bool serve_one(int fd, const Request& request) {
    // A body that is no JSON object, such as the empty one of a GET, makes the path without its
    // query the method name: "/a/b?c=1" is planned and counted as "/a/b".
    const auto rpc = nlohmann::json::parse(request.body, nullptr, false);
    const std::string method =
        rpc.is_object() ? rpc.value("method", "") : request.target.substr(0, request.target.find('?'));
    // Kept as JSON text, so a string id retains its quotes when pasted into a reply.
    const std::string id = rpc.is_object() ? rpc.value("id", nlohmann::json()).dump() : "null";
    const std::optional<Fault> fault = next_fault(method);
    if (!fault) return send_all(fd, forward(request, method, rpc.is_object()));
    switch (*fault) {
      case Fault::kBusy429:
        return send_all(fd, answer_text(429, "Too Many Requests", "{\"message\":\"slow down\"}"));
      case Fault::kBusy429RetryAfter1:
        return send_all(fd, answer_text(429, "Too Many Requests", "{}", "Retry-After: 1\r\n"));
      case Fault::kBusy429RetryAfter60:
        return send_all(fd, answer_text(429, "Too Many Requests", "{}", "Retry-After: 60\r\n"));
      case Fault::kBusy503:
        return send_all(fd, answer_text(503, "Service Unavailable", "busy"));
      case Fault::kLimitError:
        // The HTTP status is 200, so a client notices this failure only by reading the body.
        return send_all(fd, answer_text(200, "OK",
                                        R"({"jsonrpc":"2.0","id":)" + id +
                                            R"(,"error":{"code":-32005,"message":"limit exceeded"}})"));
      case Fault::kReset: {
        send_all(fd, "HTTP/1.1 200 OK\r\n");
        // Linger on with a time of 0 makes the later close drop the connection with a reset
        // instead of an orderly end. The client has the status line by then, but no complete head.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
      }
      case Fault::kCutAfterForwarding: {
        const std::string answer = forward(request, method, rpc.is_object());
        // Content-Length still names the full size, so the client can tell that the end is
        // missing: of a 100-byte body only 90 bytes arrive.
        send_all(fd, answer.substr(0, answer.size() - 10));
        return false;
      }
      case Fault::kCloseAfterForwarding:
        // The answer is thrown away: the upstream may have carried out the request, yet the client
        // sees only a closed connection.
        forward(request, method, rpc.is_object());
        return false;
      case Fault::k429AfterForwarding:
        forward(request, method, rpc.is_object());
        return send_all(fd, answer_text(429, "Too Many Requests", "{\"message\":\"slow down\"}"));
      case Fault::k502AfterForwarding:
        forward(request, method, rpc.is_object());
        return send_all(fd, answer_text(502, "Bad Gateway", "<html>502 Bad Gateway</html>"));
      case Fault::k504AfterForwarding:
        forward(request, method, rpc.is_object());
        return send_all(fd, answer_text(504, "Gateway Timeout", "<html>504 Gateway Time-out</html>"));
      case Fault::kHtmlAfterForwarding:
        forward(request, method, rpc.is_object());
        return send_all(fd, answer_text(200, "OK", "<html><body>upstream busy</body></html>"));
      case Fault::kLateAfterForwarding: {
        const std::string answer = forward(request, method, rpc.is_object());
        // The answer is fetched first and then held back until the client gives up, so the
        // upstream has already dealt with the request by that time.
        wait_for_close(fd);
        send_all(fd, answer);
        return false;
      }
      case Fault::kServerError500:
        return send_all(fd, answer_text(500, "Internal Server Error", R"({"error":"internal error"})"));
      case Fault::kCloseUnforwarded:
        // To the client this looks like kCloseAfterForwarding, but the upstream got nothing and
        // forwarded() does not rise.
        return false;
    }
    return false;
  }

  // Until the client closes its end (it gave up waiting), or the relay stops.
  void wait_for_close(int fd) const {
    while (!stopping) {
      pollfd watch{fd, POLLIN, 0};
      // Waking every 100 ms lets the loop notice `stopping` while the client stays silent.
      if (::poll(&watch, 1, 100) <= 0) continue;
      char byte = 0;
      // The peek leaves the byte in the socket; 0 means the client closed, and an error ends the
      // wait too.
      if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return;
    }
  }

  void serve(int fd) {
    std::string buffer;
    Request request;
    while (!stopping && read_request(fd, buffer, request))
      if (!serve_one(fd, request)) break;
    // Closed here, at once: with SO_LINGER off this is what sends the reset.
    std::lock_guard lock(mutex);
    // Taken off the list and closed under one lock. Otherwise the destructor could shut down a
    // number that the system had already given to another connection.
    std::erase(connections, fd);
    ::close(fd);
  }
};

FaultRelay::FaultRelay(std::string upstream_url) : impl_(std::make_unique<Impl>()) {
  impl_->upstream = std::move(upstream_url);
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so the kernel picks one and getsockname reads it back into `address`.
  if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(impl_->listener, 64) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("FaultRelay: cannot listen");
  impl_->port = ntohs(address.sin_port);
  // The thread holds a bare pointer to Impl, valid because the destructor joins it before impl_ is
  // released.
  impl_->acceptor = std::thread([impl = impl_.get()] {
    for (;;) {
      const int fd = ::accept4(impl->listener, nullptr, nullptr, SOCK_CLOEXEC);
      // Shutting down the listener makes accept4 fail, which is how this thread ends. A connection
      // that slips in during the stop is closed unserved.
      if (fd < 0 || impl->stopping) {
        if (fd >= 0) ::close(fd);
        return;
      }
      // Descriptor and worker are added under one lock, so the destructor finds both or neither.
      std::lock_guard lock(impl->mutex);
      impl->connections.push_back(fd);
      impl->workers.emplace_back([impl, fd] { impl->serve(fd); });
    }
  });
}

FaultRelay::~FaultRelay() {
  // Set before the listener is shut down, so a connection accepted from here on gets no worker.
  // The listener is closed only after the join, when accept4 can no longer be using it.
  impl_->stopping = true;
  ::shutdown(impl_->listener, SHUT_RDWR);
  impl_->acceptor.join();
  ::close(impl_->listener);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    // Shutdown, not close: it wakes a worker blocked in recv, and the worker then closes the
    // descriptor itself.
    for (int fd : impl_->connections) ::shutdown(fd, SHUT_RDWR);
    workers = std::move(impl_->workers);
  }
  // Joined without the mutex, because serve needs it to finish; holding it here would deadlock.
  for (std::thread& worker : workers) worker.join();
}

std::string FaultRelay::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FaultRelay::inject(const std::string& method, Fault fault, int times, int after) {
  std::lock_guard lock(impl_->mutex);
  // Empty entries let requests through first: times 2 and after 1 plan none, fault, fault, so the
  // second and third requests fail and the fourth passes. Entries join the end of the method's
  // plan, so a further call's `after` counts from there.
  for (int i = 0; i < after; ++i) impl_->planned[method].push_back(std::nullopt);
  for (int i = 0; i < times; ++i) impl_->planned[method].push_back(fault);
}

std::vector<std::string> FaultRelay::methods() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->seen;
}

int FaultRelay::forwarded(const std::string& method) const {
  std::lock_guard lock(impl_->mutex);
  // find, unlike operator[], adds no entry for a method that was never forwarded.
  const auto found = impl_->reached_upstream.find(method);
  return found == impl_->reached_upstream.end() ? 0 : found->second;
}

}  // namespace tarnwick::testing
