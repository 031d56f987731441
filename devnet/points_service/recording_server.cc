#include "recording_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>

namespace points_standin {
namespace {

constexpr std::size_t kRequestsPerConnection = 1000;

bool poll_one(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, timeout_ms) > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Like poll_one, but in short slices that end early once `stopping` says so, so no read or
// write of a slow client holds up shutdown.
template <typename Stopping>
bool poll_until(int fd, short events, int timeout_ms, const Stopping& stopping) {
  for (int waited = 0; waited < timeout_ms && !stopping(); waited += 50) {
    if (poll_one(fd, events, std::min(50, timeout_ms - waited))) return true;
  }
  return false;
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                      : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A socket stream that copies every byte it hands to httplib into `record`. httplib reads the
// head one byte at a time and the body by its length, so `record` holds exactly the current
// request once it is cleared between requests.
class RecordingStream : public httplib::Stream {
 public:
  RecordingStream(int fd, int read_timeout_ms, int write_timeout_ms,
                  const std::atomic<socket_t>& server_socket)
      : fd_(fd),
        read_timeout_ms_(read_timeout_ms),
        write_timeout_ms_(write_timeout_ms),
        server_socket_(server_socket) {}

  bool is_readable() const override { return poll_until(fd_, POLLIN, read_timeout_ms_, stopping()); }
  bool is_writable() const override { return poll_until(fd_, POLLOUT, write_timeout_ms_, stopping()); }

  ssize_t read(char* ptr, size_t size) override {
    if (offset_ == filled_) {
      if (!is_readable()) return -1;
      const ssize_t got = recv(fd_, buffer_, sizeof buffer_, 0);
      if (got <= 0) return got;
      offset_ = 0;
      filled_ = static_cast<std::size_t>(got);
    }
    const std::size_t n = std::min(size, filled_ - offset_);
    std::copy(buffer_ + offset_, buffer_ + offset_ + n, ptr);
    offset_ += n;
    record.append(ptr, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    return send(fd_, ptr, size, MSG_NOSIGNAL);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  bool has_buffered_bytes() const { return offset_ < filled_; }

  std::string record;

 private:
  std::function<bool()> stopping() const {
    return [this] { return server_socket_ == INVALID_SOCKET; };
  }

  int fd_;
  int read_timeout_ms_;
  int write_timeout_ms_;
  const std::atomic<socket_t>& server_socket_;  // INVALID_SOCKET once the server stops
  char buffer_[4096];
  std::size_t offset_ = 0;
  std::size_t filled_ = 0;
};

thread_local RecordingStream* t_stream = nullptr;

}  // namespace

std::optional<std::string> RecordingServer::current_head() {
  if (t_stream == nullptr) return std::nullopt;
  const std::size_t end = t_stream->record.find("\r\n\r\n");
  return t_stream->record.substr(0, end == std::string::npos ? std::string::npos : end + 2);
}

bool RecordingServer::current_client_gone() {
  if (t_stream == nullptr) return false;
  pollfd entry{t_stream->socket(), POLLIN | POLLRDHUP, 0};
  if (poll(&entry, 1, 0) <= 0) return false;
  if ((entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
  char byte;
  return recv(t_stream->socket(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Waits for the next request on a kept-alive connection, giving up at the keep-alive limit or
// as soon as the server stops (so shutdown never waits for idle clients).
bool RecordingServer::wait_for_next_request(socket_t sock) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
  while (svr_sock_ != INVALID_SOCKET) {
    if (poll_one(sock, POLLIN, 50)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return false;
}

bool RecordingServer::process_and_close_socket(socket_t sock) {
  const int read_ms = static_cast<int>(read_timeout_sec_ * 1000 + read_timeout_usec_ / 1000);
  const int write_ms = static_cast<int>(write_timeout_sec_ * 1000 + write_timeout_usec_ / 1000);
  RecordingStream stream(sock, read_ms, write_ms, svr_sock_);
  t_stream = &stream;
  bool ok = false;
  // httplib closes a connection after five requests by default; a real service's front end
  // keeps one for about a thousand, and a client's own reuse of a connection could not be seen
  // behind the smaller figure.
  for (std::size_t left = std::max<std::size_t>(keep_alive_max_count_, kRequestsPerConnection); left > 0;
       --left) {
    if (!stream.has_buffered_bytes() && !wait_for_next_request(sock)) break;
    stream.record.clear();
    bool connection_closed = false;
    ok = process_request(stream, left == 1, connection_closed, nullptr);
    if (!ok || connection_closed) break;
  }
  t_stream = nullptr;
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return ok;
}

}  // namespace points_standin
