#include "platform/plain_http.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/http_detail.h"
#include "platform/interrupt.h"
#include "text/ascii.h"

namespace tarnwick::platform::detail {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl's defaults: it keeps at most this many idle connections and reuses none idle longer.
constexpr std::size_t kMaxIdle = 16;
constexpr auto kMaxIdleAge = std::chrono::seconds(118);
// libcurl refuses a response head larger than this, and so does this path.
constexpr std::size_t kMaxHead = 100 * 1024;

// Characters a path or query may hold here as they are: RFC 3986's unreserved and reserved
// ones and '%'. Anything else (a space, '#', a backslash, a byte above 0x7e) is left to libcurl.
bool plain_url_character(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::strchr("-._~:/?[]@!$&'()*+,;=%", c) != nullptr;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = text::ascii_lower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

std::optional<int> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5 || text[0] == '0') return std::nullopt;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return std::nullopt;
  return port;
}

class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    reset(other.release());
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

[[noreturn]] void fail(PlainFailure failure, const PlainTarget& where) {
  throw HttpError(std::string(plain_failure_text(failure)) + " (" + where.endpoint + ")");
}

// Waits until `fd` is ready for `events`, Ctrl+C or the call's deadline, whichever is first.
void wait_for(int fd, short events, Clock::time_point deadline, const PlainTarget& where) {
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) fail(PlainFailure::kTimeout, where);
    // Rounded up, so the wait never ends just before the deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    pollfd fds[2] = {{fd, events, 0}, {interrupt_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(ms, INT_MAX)));
    if (ready < 0 && errno != EINTR) fail(PlainFailure::kRecv, where);
    throw_if_interrupted();
    if (fds[1].fd >= 0 && (fds[1].revents & POLLIN) != 0) throw Interrupted{};
    if (ready > 0 && fds[0].revents != 0) return;
  }
}

Socket connect_to(const PlainTarget& where, Clock::time_point deadline) {
  Socket socket(::socket(where.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (socket.get() < 0) fail(PlainFailure::kCouldntConnect, where);
  // Each request goes out in one write and waits for its answer: Nagle would only hold it.
  const int on = 1;
  ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&where.address), where.address_length) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) fail(PlainFailure::kCouldntConnect, where);
    wait_for(socket.get(), POLLOUT, deadline, where);
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
      fail(PlainFailure::kCouldntConnect, where);
  }
  return socket;
}

std::string request_text(const PlainTarget& where, const Headers& headers, bool post, const std::string* body) {
  // The order and spelling libcurl uses: request line, Host, its default Accept, the caller's
  // headers as given, then the POST's length. An empty value goes as "Name:", as libcurl
  // sends it.
  std::string text;
  text.reserve(256 + (body != nullptr ? body->size() : 0));
  text.append(post ? "POST " : "GET ").append(where.target).append(" HTTP/1.1\r\n");
  if (!has_header(headers, "host")) text.append("Host: ").append(where.host_header).append("\r\n");
  if (!has_header(headers, "accept")) text.append("Accept: */*\r\n");
  for (const auto& [name, value] : headers) {
    text.append(name).append(value.empty() ? ":" : ": ").append(value).append("\r\n");
  }
  if (post && !has_header(headers, "content-length")) {
    text.append("Content-Length: ").append(std::to_string(body != nullptr ? body->size() : 0)).append("\r\n");
  }
  text.append("\r\n");
  if (body != nullptr) text.append(*body);
  return text;
}

// How an exchange on one socket ended when it did not give an answer.
enum class Outcome { kAnswered, kClosedUnanswered };

struct Head {
  long status = 0;
  bool http10 = false;
  std::optional<std::size_t> content_length;
  bool chunked = false;
  bool conflicting_lengths = false;  // taken as libcurl does (the last), but never reused
  bool close = false;
  bool keep_alive = false;  // "Connection: keep-alive", which an HTTP/1.0 answer needs
  std::string retry_after;
};

// `text` without the spaces and tabs at either end.
std::string_view trim_ows(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool has_token(std::string_view list, std::string_view token) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (text::equal_ignoring_ascii_case(trim_ows(list.substr(start, end - start)), token)) return true;
    start = end + 1;
  }
  return false;
}

// The end of the head in `data` (just past its empty line), or npos while it is incomplete.
// Lines may end in CRLF or a bare LF, which libcurl takes too.
std::size_t head_end(std::string_view data) {
  std::size_t line_start = 0;
  for (;;) {
    const std::size_t lf = data.find('\n', line_start);
    if (lf == std::string_view::npos) return std::string_view::npos;
    const std::size_t length = lf - line_start;
    if (length == 0 || (length == 1 && data[line_start] == '\r')) return lf + 1;
    line_start = lf + 1;
  }
}

std::optional<Head> parse_head(std::string_view head) {
  Head result;
  std::size_t line_start = 0;
  bool first = true;
  while (line_start < head.size()) {
    std::size_t lf = head.find('\n', line_start);
    if (lf == std::string_view::npos) lf = head.size();
    std::string_view line = head.substr(line_start, lf - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_start = lf + 1;
    if (line.empty()) break;
    if (first) {
      first = false;
      if (line.size() < 12 || (line.substr(0, 9) != "HTTP/1.1 " && line.substr(0, 9) != "HTTP/1.0 ")) return std::nullopt;
      result.http10 = line[7] == '0';
      long status = 0;
      for (std::size_t i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
        status = status * 10 + (line[i] - '0');
      }
      if (line.size() > 12 && line[12] != ' ') return std::nullopt;
      result.status = status;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;  // libcurl passes such lines over too
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_ows(line.substr(colon + 1));
    if (text::equal_ignoring_ascii_case(name, "content-length")) {
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      const std::size_t length = std::stoull(std::string(value));
      if (result.content_length && *result.content_length != length) result.conflicting_lengths = true;
      result.content_length = length;
    } else if (text::equal_ignoring_ascii_case(name, "transfer-encoding")) {
      result.chunked = has_token(value, "chunked");
    } else if (text::equal_ignoring_ascii_case(name, "connection")) {
      if (has_token(value, "close")) result.close = true;
      if (has_token(value, "keep-alive")) result.keep_alive = true;
    } else if (text::equal_ignoring_ascii_case(name, "retry-after")) {
      result.retry_after = value;
    }
  }
  if (first) return std::nullopt;
  return result;
}

// Reads from one socket: what came and has not been used yet stays in `buffer`.
class Reader {
 public:
  Reader(int fd, const PlainTarget& where, Clock::time_point deadline)
      : fd_(fd), where_(where), deadline_(deadline) {}

  std::string buffer;
  std::size_t used = 0;
  bool received_any = false;

  // Reads more; false at the end of the stream.
  bool more() {
    // What was used goes, so a long answer never holds more than its unread part here.
    if (used > 0) {
      buffer.erase(0, used);
      used = 0;
    }
    char chunk[16 * 1024];
    for (;;) {
      const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
      if (got > 0) {
        buffer.append(chunk, static_cast<std::size_t>(got));
        received_any = true;
        return true;
      }
      if (got == 0) return false;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        wait_for(fd_, POLLIN, deadline_, where_);
        continue;
      }
      if (errno == EINTR) {
        throw_if_interrupted();
        continue;
      }
      if (errno == ECONNRESET && !received_any) return false;  // the peer dropped a kept connection
      fail(PlainFailure::kRecv, where_);
    }
  }

  std::string_view unread() const { return std::string_view(buffer).substr(used); }

 private:
  int fd_;
  const PlainTarget& where_;
  Clock::time_point deadline_;
};

// Sends all of `data`; false when the peer had closed the connection before any of it could go.
bool send_all(int fd, std::string_view data, Clock::time_point deadline, const PlainTarget& where) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t wrote = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (wrote > 0) {
      sent += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_for(fd, POLLOUT, deadline, where);
      continue;
    }
    if (wrote < 0 && errno == EINTR) {
      throw_if_interrupted();
      continue;
    }
    if (sent == 0 && (errno == EPIPE || errno == ECONNRESET)) return false;
    fail(PlainFailure::kSend, where);
  }
  return true;
}

void add_to_body(std::string& body, std::string_view data, std::size_t cap) {
  if (data.size() > cap - body.size()) throw HttpError(HttpFault::kTooLarge, std::to_string(cap));
  body.append(data);
}

// The chunked body from the reader; the reader is left just past the last chunk's trailers.
void read_chunked(Reader& reader, std::string& body, std::size_t cap, const PlainTarget& where) {
  auto line = [&]() -> std::string_view {
    for (;;) {
      const std::string_view rest = reader.unread();
      const std::size_t lf = rest.find('\n');
      if (lf != std::string_view::npos) {
        std::string_view text = rest.substr(0, lf);
        reader.used += lf + 1;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        return text;
      }
      if (rest.size() > kMaxHead) fail(PlainFailure::kRecv, where);
      if (!reader.more()) fail(PlainFailure::kPartial, where);
    }
  };
  for (;;) {
    std::string_view size_line = line();
    size_line = trim_ows(size_line.substr(0, size_line.find(';')));
    if (size_line.empty() || size_line.size() > 15) fail(PlainFailure::kRecv, where);
    std::size_t size = 0;
    for (const char c : size_line) {
      const int digit = hex_digit_value(c);
      if (digit < 0) fail(PlainFailure::kRecv, where);
      size = size * 16 + static_cast<std::size_t>(digit);
    }
    if (size == 0) {
      // Trailers are read past, within the limit of a head.
      std::size_t trailers = 0;
      for (std::string_view trailer = line(); !trailer.empty(); trailer = line()) {
        trailers += trailer.size() + 2;
        if (trailers > kMaxHead) fail(PlainFailure::kRecv, where);
      }
      return;
    }
    if (size > cap - body.size()) throw HttpError(HttpFault::kTooLarge, std::to_string(cap));
    while (size > 0) {
      if (reader.unread().empty() && !reader.more()) fail(PlainFailure::kPartial, where);
      const std::string_view piece = reader.unread().substr(0, size);
      body.append(piece);
      reader.used += piece.size();
      size -= piece.size();
    }
    if (!line().empty()) fail(PlainFailure::kRecv, where);
  }
}

}  // namespace

bool read_plain_answer(int fd, const PlainTarget& where, std::size_t cap, Clock::time_point deadline,
                       HttpResponse& response, bool& reusable) {
  reusable = false;
  Reader reader(fd, where, deadline);
  Head head;
  for (;;) {  // past any interim 1xx answers
    std::size_t end = head_end(reader.unread());
    while (end == std::string_view::npos) {
      if (reader.unread().size() > kMaxHead) fail(PlainFailure::kWeirdReply, where);
      if (!reader.more()) {
        if (!reader.received_any) return false;
        fail(PlainFailure::kGotNothing, where);
      }
      end = head_end(reader.unread());
    }
    const std::optional<Head> parsed = parse_head(reader.unread().substr(0, end));
    // libcurl too reads an answer without a proper status line as HTTP/0.9, which it refuses.
    if (!parsed) fail(PlainFailure::kNotHttp, where);
    reader.used += end;
    head = *parsed;
    if (head.status >= 100 && head.status < 200 && head.status != 101) continue;
    break;
  }
  response.status = head.status;
  response.retry_after = head.retry_after;
  bool framed = true;
  if (head.status == 204 || head.status == 304 || head.status == 101) {
    // no body
  } else if (head.chunked) {
    read_chunked(reader, response.body, cap, where);
  } else if (head.content_length) {
    if (*head.content_length > cap) throw HttpError(HttpFault::kTooLarge, std::to_string(cap));
    while (response.body.size() < *head.content_length) {
      if (reader.unread().empty() && !reader.more()) fail(PlainFailure::kPartial, where);
      const std::string_view piece = reader.unread().substr(0, *head.content_length - response.body.size());
      response.body.append(piece);
      reader.used += piece.size();
    }
  } else {
    framed = false;  // the body ends with the connection
    for (;;) {
      add_to_body(response.body, reader.unread(), cap);
      reader.used = reader.buffer.size();
      if (!reader.more()) break;
    }
  }
  const bool persistent = head.http10 ? head.keep_alive && !head.close : !head.close;
  reusable = framed && persistent && !head.conflicting_lengths && head.status != 101 && reader.unread().empty();
  return true;
}

namespace {

// One request on `fd` and its answer. Sets `reusable` when the connection may carry another.
Outcome exchange(int fd, const std::string& request, const PlainTarget& where, const HttpOptions& options,
                 Clock::time_point deadline, HttpResponse& response, bool& reusable) {
  reusable = false;
  if (!send_all(fd, request, deadline, where)) return Outcome::kClosedUnanswered;
  return read_plain_answer(fd, where, options.max_body, deadline, response, reusable) ? Outcome::kAnswered
                                                                                       : Outcome::kClosedUnanswered;
}

}  // namespace

const char* plain_failure_text(PlainFailure failure) {
  switch (failure) {
    case PlainFailure::kCouldntConnect:
      return "Couldn't connect to server";
    case PlainFailure::kTimeout:
      return "Timeout was reached";
    case PlainFailure::kGotNothing:
      return "Server returned nothing (no headers, no data)";
    case PlainFailure::kRecv:
      return "Failure when receiving data from the peer";
    case PlainFailure::kSend:
      return "Failed sending data to the peer";
    case PlainFailure::kWeirdReply:
      return "Weird server reply";
    case PlainFailure::kNotHttp:
      return "Unsupported protocol";
    case PlainFailure::kPartial:
      return "Transferred a partial file";
  }
  return "Weird server reply";
}

std::optional<PlainTarget> plain_target(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  const std::size_t path_start = std::min(rest.find('/'), rest.find('?'));
  const std::string_view authority = rest.substr(0, path_start);
  const std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
  if (!std::all_of(path.begin(), path.end(), plain_url_character)) return std::nullopt;
  if (has_dot_segment(path.substr(0, path.find('?')))) return std::nullopt;

  PlainTarget target;
  std::string_view host;
  std::string_view port_text;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = authority.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
  }
  int port = 80;
  if (!port_text.empty()) {
    const std::optional<int> parsed = port_number(port_text);
    if (!parsed) return std::nullopt;
    port = *parsed;
  }
  const std::string host_text(host);
  char canonical[INET6_ADDRSTRLEN] = {};
  const bool v6 = !authority.empty() && authority.front() == '[';
  if (v6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&target.address);
    address->sin6_family = AF_INET6;
    address->sin6_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET6, host_text.c_str(), &address->sin6_addr) != 1 ||
        inet_ntop(AF_INET6, &address->sin6_addr, canonical, sizeof canonical) == nullptr)
      return std::nullopt;
    target.address_length = sizeof(sockaddr_in6);
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&target.address);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host_text.c_str(), &address->sin_addr) != 1 ||
        inet_ntop(AF_INET, &address->sin_addr, canonical, sizeof canonical) == nullptr)
      return std::nullopt;
    target.address_length = sizeof(sockaddr_in);
  }
  // Only the usual spelling: libcurl rewrites the others ("127.1", "[0::1]") its own way.
  if (host_text != canonical) return std::nullopt;
  const std::string shown_host = v6 ? "[" + host_text + "]" : host_text;
  target.endpoint = shown_host + ":" + std::to_string(port);
  target.host_header = port == 80 ? shown_host : target.endpoint;
  target.target = path.empty() || path.front() == '?' ? "/" + std::string(path) : std::string(path);
  return target;
}

PlainConnections::~PlainConnections() {
  for (const Idle& idle : idle_) ::close(idle.fd);
}

int PlainConnections::take(const std::string& endpoint) {
  const auto now = Clock::now();
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    if (it->endpoint != endpoint) continue;
    const int fd = it->fd;
    const bool fresh = now - it->since < kMaxIdleAge;
    idle_.erase(it);
    // A kept socket that is readable holds either the peer's close or bytes nobody asked for:
    // either way it cannot carry the next request.
    pollfd check{fd, POLLIN, 0};
    if (fresh && ::poll(&check, 1, 0) == 0) return fd;
    ::close(fd);
    return take(endpoint);  // an older one may still be good
  }
  return -1;
}

void PlainConnections::keep(const std::string& endpoint, int fd) {
  if (idle_.size() >= kMaxIdle) {
    ::close(idle_.front().fd);
    idle_.erase(idle_.begin());
  }
  idle_.push_back({endpoint, fd, Clock::now()});
}

HttpResponse plain_exchange(PlainConnections& connections, const PlainTarget& where, const Headers& headers,
                            const HttpOptions& options, bool post, const std::string* body) {
  const std::string request = request_text(where, headers, post, body);
  const auto deadline =
      Clock::now() + std::chrono::seconds(std::min<long>(options.timeout_s, 100L * 365 * 24 * 3600));
  for (bool retried = false;; retried = true) {
    // The second try goes on a new connection: another idle one may be as dead as the first.
    Socket socket(retried ? -1 : connections.take(where.endpoint));
    const bool reused = socket.get() >= 0;
    if (!reused) socket = connect_to(where, deadline);
    HttpResponse response;
    bool reusable = false;
    if (exchange(socket.get(), request, where, options, deadline, response, reusable) ==
        Outcome::kClosedUnanswered) {
      // A kept connection the peer closed just as it was taken: once more on a new one.
      if (reused && !retried) continue;
      fail(PlainFailure::kGotNothing, where);
    }
    if (reusable) connections.keep(where.endpoint, socket.release());
    return response;
  }
}

}  // namespace tarnwick::platform::detail
