/*
 * Runs a small HTTP peer on the loopback address with raw sockets. The constructor binds a
 * listener and starts one accept thread, which hands each connection to a worker thread of its
 * own. A worker cuts whole requests out of the byte stream, records them under the mutex, and then
 * answers, holds or closes according to the conduct it read when it started. The destructor wakes
 * the accept thread through a pipe and joins it; that thread first joins its workers, so
 * destruction waits for open connections to end.
 */
#include "support/canned_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace tarnwick::testing {
namespace {

// Reads one whole request (head and Content-Length body) from `fd`; empty at its end.
std::string read_request(int fd, std::string& pending) {
  for (;;) {
    // Looks in pending before reading, since one read may bring more than one request; bytes
    // beyond the first stay there for the next call.
    const std::size_t head_end = pending.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      const std::size_t at = pending.find("Content-Length: ");
      // The 16 skips "Content-Length: ". A match after head_end lies in the body and is ignored.
      if (at != std::string::npos && at < head_end) length = std::stoul(pending.substr(at + 16));
      if (pending.size() >= head_end + 4 + length) {
        std::string request = pending.substr(0, head_end + 4 + length);
        pending.erase(0, request.size());
        return request;
      }
    }
    char chunk[4096];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got <= 0) return {};
    pending.append(chunk, static_cast<std::size_t>(got));
  }
}

}  // namespace

CannedServer::CannedServer(std::string reply, bool close_after, bool ipv6)
    : reply_(std::move(reply)), close_after_(close_after) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (ipv6) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    length = sizeof *v6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *v4;
  }
  // The port was left at 0, so the kernel picks a free one and getsockname reads it back for
  // port().
  listener_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("CannedServer: cannot listen");
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Started last, because run() uses the listener and the pipe at once.
  thread_ = std::thread([this] { run(); });
}

CannedServer::~CannedServer() {
  const char byte = 'q';
  static_cast<void>(write(wake_[1], &byte, 1));
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::vector<CannedServer::Request> CannedServer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void CannedServer::answer_tunnels_with(std::string reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  tunnel_reply_ = std::move(reply);
}

// A client that went away before the reply is no reason to end the test (SIGPIPE): send, not write.
void CannedServer::serve(int fd, int connection) {
  // Read once per connection, so a later behave() does not change a connection already being
  // served.
  const Conduct conduct = conduct_;
  std::string tunnel_reply;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tunnel_reply = tunnel_reply_;
  }
  if (conduct == Conduct::kCloseUnread) {
    pollfd readable{fd, POLLIN, 0};
    poll(&readable, 1, -1);
    close(fd);  // unread bytes make this a reset
    return;
  }
  if (conduct == Conduct::kGreet) static_cast<void>(send(fd, reply_.data(), reply_.size(), MSG_NOSIGNAL));
  std::string pending;
  for (int answered = 0;; ++answered) {
    const std::string request = read_request(fd, pending);
    if (request.empty()) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back({request, connection});
    }
    if (conduct == Conduct::kCloseAfterReading) break;
    // answered is 0 for the first request and 1 for the second, which has been recorded by now but
    // gets no reply.
    if (conduct == Conduct::kAnswerFirstOnly && answered == 1) break;
    if (conduct == Conduct::kHold || conduct == Conduct::kGreet) continue;
    const std::string& reply =
        !tunnel_reply.empty() && request.starts_with("CONNECT ") ? tunnel_reply : reply_;
    static_cast<void>(send(fd, reply.data(), reply.size(), MSG_NOSIGNAL));
    if (close_after_) break;
  }
  close(fd);
}

void CannedServer::run() {
  int connections = 0;
  std::vector<std::thread> workers;
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    poll(fds, 2, -1);
    // Checked before accepting, so a stop request wins over a waiting client.
    if (fds[1].revents != 0) break;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The id is computed here in the accept thread, so connections number from 1 in the order
    // accepted.
    workers.emplace_back([this, fd, id = ++connections] { serve(fd, id); });
  }
  // Clients have all closed their ends by now, so every worker is at its end of stream.
  for (std::thread& worker : workers) worker.join();
}

}  // namespace tarnwick::testing
