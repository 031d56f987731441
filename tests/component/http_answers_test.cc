// What the client makes of each way a peer can frame its answer: against a server that answers
// with the bytes each case gives, two calls on one kept client come back with the status and
// body, or fail with the program's text, and go on the connections the framing allows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/http.h"
#include "platform/http_connections.h"

namespace tarnwick::platform {
namespace {

// Answers every request on 127.0.0.1 with `reply`, then keeps the connection or closes it.
// Records each request's bytes and which connection it came on.
class CannedServer {
 public:
  // On 127.0.0.1, or on ::1 with `ipv6`; throws when it cannot listen there.
  CannedServer(std::string reply, bool close_after, bool ipv6 = false)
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
    thread_ = std::thread([this] { run(); });
  }
  ~CannedServer() {
    const char byte = 'q';
    static_cast<void>(write(wake_[1], &byte, 1));
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }
  int port() const { return port_; }
  struct Request {
    std::string bytes;
    int connection = 0;
  };
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  /// From now on every connection's first request is answered and its second read whole and
  /// left unanswered, the connection closed: a peer that took a request and then went away.
  void answer_first_only() { first_only_ = true; }

 private:
  // Reads one whole request (head and Content-Length body) from `fd`; empty at its end.
  static std::string read_request(int fd, std::string& pending) {
    for (;;) {
      const std::size_t head_end = pending.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::size_t length = 0;
        const std::size_t at = pending.find("Content-Length: ");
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
  void serve(int fd, int connection) {
    std::string pending;
    for (int answered = 0;; ++answered) {
      const std::string request = read_request(fd, pending);
      if (request.empty()) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back({request, connection});
      }
      if (first_only_ && answered == 1) break;
      static_cast<void>(write(fd, reply_.data(), reply_.size()));
      if (close_after_) break;
    }
    close(fd);
  }
  void run() {
    int connections = 0;
    std::vector<std::thread> workers;
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents != 0) break;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      workers.emplace_back([this, fd, id = ++connections] { serve(fd, id); });
    }
    // Clients have all closed their ends by now, so every worker is at its end of stream.
    for (std::thread& worker : workers) worker.join();
  }

  std::string reply_;
  bool close_after_;
  std::atomic<bool> first_only_ = false;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// What a call came back with, with the target's host:port spelled "<where>".
std::string outcome(HttpClient& client, const std::string& url, const std::string& where, bool post,
                    std::size_t cap) {
  HttpOptions options;
  options.timeout_s = 5;
  options.max_body = cap;
  try {
    const HttpResponse response =
        post ? client.post(url, {{"content-type", "application/json"}}, options, "{}")
             : client.get(url, {}, options);
    return std::to_string(response.status) + " " + response.body;
  } catch (const HttpError& error) {
    std::string text = error.what();
    for (std::size_t at = text.find(where); at != std::string::npos; at = text.find(where))
      text.replace(at, where.size(), "<where>");
    return "fault " + std::to_string(static_cast<int>(error.fault())) + ": " + text;
  }
}

struct Exchange {
  std::string outcome;
  std::vector<CannedServer::Request> requests;
};

// Two calls through one cached client to a fresh server.
Exchange exchange(const std::string& reply, bool close_after, bool post, std::size_t cap) {
  CannedServer server(reply, close_after);
  const std::string where = "127.0.0.1:" + std::to_string(server.port());
  const std::string url = "http://" + where + "/rpc?x=1";
  Exchange result;
  {
    ConnectionCache connections;
    HttpClient client(&connections);
    result.outcome = outcome(client, url, where, post, cap) + " | " + outcome(client, url, where, post, cap);
  }
  result.requests = server.requests();
  for (auto& request : result.requests) {
    const std::size_t at = request.bytes.find(where);
    if (at != std::string::npos) request.bytes.replace(at, where.size(), "<where>");
  }
  return result;
}

TEST(HttpAnswers, EveryFramingGivesItsOutcomeAndItsConnections) {
  struct TestCase {
    const char* name;
    std::string reply;
    bool close_after;
    std::size_t cap;
    const char* expected;  // both calls' outcome
  };
  const std::size_t big = 1 << 20;
  // Answers that take many reads: 600 KB in one piece, and in 300 chunks.
  const std::string long_body(600 * 1024, 'x');
  std::string chunks;
  for (int i = 0; i < 300; ++i)
    chunks += "800\r\n" + std::string(2048, static_cast<char>('a' + i % 26)) + "\r\n";
  std::string chunked_body;
  for (int i = 0; i < 300; ++i) chunked_body += std::string(2048, static_cast<char>('a' + i % 26));
  const std::string both_long = "200 " + long_body + " | 200 " + long_body;
  const std::string both_chunked = "200 " + chunked_body + " | 200 " + chunked_body;
  const TestCase cases[] = {
      {"long",
       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(long_body.size()) + "\r\n\r\n" + long_body,
       false, big, both_long.c_str()},
      {"many chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks + "0\r\n\r\n", false,
       big, both_chunked.c_str()},
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, big, "200 hello | 200 hello"},
      {"chunked with an extension and trailers",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: "
       "1\r\n\r\n",
       false, big, "200 hello world | 200 hello world"},
      {"bare line feeds", "HTTP/1.1 201 Created\nContent-Length: 2\n\nok", false, big, "201 ok | 201 ok"},
      {"an interim answer first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, big,
       "200 ok | 200 ok"},
      {"error status with a body", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", false, big,
       "503 busy | 503 busy"},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, big, "204  | 204 "},
      {"body until close", "HTTP/1.0 200 OK\r\n\r\nuntil close", true, big,
       "200 until close | 200 until close"},
      {"connection close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", true, big,
       "200 ok | 200 ok"},
      {"length over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", false, 10,
       "fault 5: response larger than 10 bytes | fault 5: response larger than 10 bytes"},
      {"chunks over the cap",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\nhello world\r\n0\r\n\r\n", false, 10,
       "fault 5: response larger than 10 bytes | fault 5: response larger than 10 bytes"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, big,
       "fault 0: Transferred a partial file (<where>) | fault 0: Transferred a partial file (<where>)"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", true, big,
       "fault 0: Unsupported protocol (<where>) | fault 0: Unsupported protocol (<where>)"},
      {"no status code", "HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nok", true, big,
       "fault 0: Unsupported protocol (<where>) | fault 0: Unsupported protocol (<where>)"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
       true, big,
       "fault 0: Failure when receiving data from the peer (<where>) | "
       "fault 0: Failure when receiving data from the peer (<where>)"},
      // The last length counts.
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", true, big,
       "200 abc | 200 abc"},
      {"nothing", "", true, big,
       "fault 0: Server returned nothing (no headers, no data) (<where>) | "
       "fault 0: Server returned nothing (no headers, no data) (<where>)"},
  };
  for (const auto& c : cases) {
    for (const bool post : {false, true}) {
      const Exchange result = exchange(c.reply, c.close_after, post, c.cap);
      const std::string method = post ? "POST" : "GET";
      EXPECT_EQ(result.outcome, c.expected) << c.name << " (" << method << ")";
      ASSERT_EQ(result.requests.size(), 2u) << c.name << " (" << method << ")";
      for (const auto& request : result.requests) {
        EXPECT_EQ(request.bytes.substr(0, request.bytes.find(' ')), method) << c.name;
        EXPECT_NE(request.bytes.find("\r\nHost: <where>\r\n"), std::string::npos) << c.name;
      }
      // The second call goes on the first one's connection unless the server closed it or the
      // first call broke off in the middle of an answer.
      const bool broken_off = std::string_view(c.expected).starts_with("fault");
      EXPECT_EQ(result.requests[1].connection == result.requests[0].connection, !c.close_after && !broken_off)
          << c.name << " (" << method << ")";
    }
  }
}

// libcurl sends a request again on a new connection when a kept one closes before any byte
// of the answer, a POST with its body as much as a GET, though the peer may have taken it. A
// call that asks for no resend fails instead, and the peer sees the request once.
TEST(HttpAnswers, ARequestTakenButUnansweredIsSentAgainOnlyWhenAllowed) {
  struct TestCase {
    bool post;
    std::optional<std::string> body;
    bool resend;
    const char* second_call;  // its outcome
    std::size_t requests;     // all the server saw
  };
  const char* refused = "fault 7: connection closed before an answer, request not sent again (<where>)";
  const TestCase cases[] = {
      {false, std::nullopt, true, "200 ok", 3}, {true, std::nullopt, true, "200 ok", 3},
      {true, R"({"id":1})", true, "200 ok", 3}, {false, std::nullopt, false, refused, 2},
      {true, std::nullopt, false, refused, 2},  {true, R"({"id":1})", false, refused, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.post ? "POST" : "GET") + (c.body ? " with a body" : "") +
                 (c.resend ? ", resend allowed" : ", no resend"));
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    server.answer_first_only();
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    const std::string url = "http://" + where + "/";
    ConnectionCache connections;
    HttpClient client(&connections);
    HttpOptions options;
    options.timeout_s = 5;
    options.resend_unanswered = c.resend;
    const auto call = [&]() -> std::string {
      try {
        const HttpResponse response =
            c.post ? client.post(url, {}, options, c.body) : client.get(url, {}, options);
        return std::to_string(response.status) + " " + response.body;
      } catch (const HttpError& error) {
        std::string text = error.what();
        text.replace(text.find(where), where.size(), "<where>");
        return "fault " + std::to_string(static_cast<int>(error.fault())) + ": " + text;
      }
    };
    EXPECT_EQ(call(), "200 ok");
    EXPECT_EQ(call(), c.second_call);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    for (const auto& request : requests) EXPECT_EQ(request.bytes, requests[0].bytes);
  }
}

TEST(HttpAnswers, ReachesAnIpv6AddressOnAKeptConnection) {
  std::optional<CannedServer> server;
  try {
    server.emplace("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, true);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  const std::string where = "[::1]:" + std::to_string(server->port());
  HttpClient client;
  EXPECT_EQ(outcome(client, "http://" + where + "/", where, true, 1024), "200 ok");
  EXPECT_EQ(outcome(client, "http://" + where + "/", where, false, 1024), "200 ok");
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes.substr(0, requests[0].bytes.find("\r\nAccept")),
            "POST / HTTP/1.1\r\nHost: " + where);
  EXPECT_EQ(requests[1].connection, requests[0].connection) << "the connection was not kept";
}

}  // namespace
}  // namespace tarnwick::platform
