// HTTP/1.1 over a plain TCP socket to a numeric address, without libcurl: the path of a node
// or service on this machine or the local network, where the request itself costs less than
// loading libcurl and driving its state machine. Everything else (TLS, host names, proxies,
// user information, unusual URLs) goes through libcurl; both paths put the same bytes on the
// wire and fail with the same texts.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"

namespace tarnwick::platform::detail {

/// Where a plain request goes.
struct PlainTarget {
  std::string endpoint;     // "127.0.0.1:8545", "[::1]:80": the text failures name
  std::string host_header;  // the Host value: without the port when it is 80
  std::string target;       // the request target: path and query, at least "/"
  sockaddr_storage address{};
  socklen_t address_length = 0;
};

/// The target of `url` when it is "http://" + an IPv4 or bracketed IPv6 address in its usual
/// form + an optional port + a path and query of plain URL characters; nothing otherwise, and
/// the call then goes through libcurl, which parses and normalises every other form.
std::optional<PlainTarget> plain_target(std::string_view url);

/// Idle kept-alive sockets, by endpoint. A socket is handed out again only while its peer has
/// not closed it (nor sent anything unasked) and it has not been idle for two minutes, the
/// age past which libcurl would not reuse one either. For one thread.
class PlainConnections {
 public:
  PlainConnections() = default;
  ~PlainConnections();
  PlainConnections(const PlainConnections&) = delete;
  PlainConnections& operator=(const PlainConnections&) = delete;

  /// A live idle socket to `endpoint`, or -1; the caller owns it.
  int take(const std::string& endpoint);
  /// Keeps `fd` for the next request to `endpoint`; the oldest idle socket goes when too many.
  void keep(const std::string& endpoint, int fd);

 private:
  struct Idle {
    std::string endpoint;
    int fd = -1;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<Idle> idle_;
};

/// One request and its answer over a kept socket of `connections` or a new one. A kept socket
/// that turns out to be closed by its peer before any byte of the answer is replaced by a new
/// connection and the request sent once more, as libcurl does. Headers must have been checked
/// (check_header). Throws HttpError (libcurl's texts, naming the endpoint), Interrupted on
/// Ctrl+C; a socket in an unknown state is closed, never kept.
HttpResponse plain_exchange(PlainConnections& connections, const PlainTarget& where, const Headers& headers,
                            const HttpOptions& options, bool post, const std::string* body);

/// Reads one answer from the non-blocking socket `fd` into `response`: past interim 1xx
/// answers, the body framed by its length, by chunks or by the end of the stream, at most
/// `cap` bytes of it. False when the peer closed the connection before sending any byte.
/// Sets `reusable` when the connection may carry another request. Throws as plain_exchange.
bool read_plain_answer(int fd, const PlainTarget& where, std::size_t cap,
                       std::chrono::steady_clock::time_point deadline, HttpResponse& response, bool& reusable);

/// libcurl's own text for the failures the plain path can meet, so both paths read alike.
enum class PlainFailure { kCouldntConnect, kTimeout, kGotNothing, kRecv, kSend, kWeirdReply, kNotHttp, kPartial };
const char* plain_failure_text(PlainFailure failure);

}  // namespace tarnwick::platform::detail
