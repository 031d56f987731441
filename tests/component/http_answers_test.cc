// What the client makes of each way a peer can frame its answer: against a server that answers
// with the bytes each case gives, two calls on one kept client come back with the status and
// body, or fail with the program's text, and go on the connections the framing allows.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/http.h"
#include "platform/http_connections.h"
#include "support/canned_server.h"

namespace tarnwick::platform {
namespace {

using testing::CannedServer;

// The kind's name as the tables below write it.
std::string kind_name(HttpFault fault) {
  switch (fault) {
    case HttpFault::kCouldNotResolve:
      return "could not resolve";
    case HttpFault::kCouldNotConnect:
      return "could not connect";
    case HttpFault::kTimedOutBeforeSending:
      return "timed out before sending";
    case HttpFault::kLostBeforeSending:
      return "lost before sending";
    case HttpFault::kLostAfterSending:
      return "lost after sending";
    case HttpFault::kTimedOutAfterSending:
      return "timed out after sending";
    case HttpFault::kTls:
      return "TLS";
    case HttpFault::kProxyRefused:
      return "proxy refused";
    case HttpFault::kTooLarge:
      return "too large";
    case HttpFault::kOther:
      return "other";
    case HttpFault::kHttpStatus:
      return "HTTP status";
    default:
      return "a fault of the call";
  }
}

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
    return kind_name(error.fault()) + ": " + text;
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
       "too large: response larger than 10 bytes | too large: response larger than 10 bytes"},
      {"chunks over the cap",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\nhello world\r\n0\r\n\r\n", false, 10,
       "too large: response larger than 10 bytes | too large: response larger than 10 bytes"},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, big,
       "lost after sending: Transferred a partial file (<where>) | "
       "lost after sending: Transferred a partial file (<where>)"},
      {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", true, big,
       "other: Unsupported protocol (<where>) | other: Unsupported protocol (<where>)"},
      {"no status code", "HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nok", true, big,
       "other: Unsupported protocol (<where>) | other: Unsupported protocol (<where>)"},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
       true, big,
       "lost after sending: Failure when receiving data from the peer (<where>) | "
       "lost after sending: Failure when receiving data from the peer (<where>)"},
      // The last length counts.
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", true, big,
       "200 abc | 200 abc"},
      {"nothing", "", true, big,
       "lost after sending: Server returned nothing (no headers, no data) (<where>) | "
       "lost after sending: Server returned nothing (no headers, no data) (<where>)"},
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
      const bool broken_off = !std::isdigit(static_cast<unsigned char>(c.expected[0]));
      EXPECT_EQ(result.requests[1].connection == result.requests[0].connection, !c.close_after && !broken_off)
          << c.name << " (" << method << ")";
    }
  }
}

// libcurl sends a request again on a new connection when a kept one closes before any byte
// of the answer, a POST with its body as much as a GET, though the peer may have taken it. A
// call made at most once fails instead, saying the peer may have it, and the peer sees it once.
TEST(HttpAnswers, ARequestTakenButUnansweredIsSentAgainOnlyWhenAllowed) {
  struct TestCase {
    bool post;
    std::optional<std::string> body;
    bool at_most_once;
    const char* second_call;  // its outcome
    std::size_t copies;       // of the second call's request that the server saw
  };
  const char* refused =
      "lost after sending, may have reached, stale: connection closed before an answer, "
      "request not sent again (<where>)";
  const TestCase cases[] = {
      {false, std::nullopt, false, "200 ok", 2}, {true, std::nullopt, false, "200 ok", 2},
      {true, R"({"id":1})", false, "200 ok", 2}, {false, std::nullopt, true, refused, 1},
      {true, std::nullopt, true, refused, 1},    {true, R"({"id":1})", true, refused, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.post ? "POST" : "GET") + (c.body ? " with a body" : "") +
                 (c.at_most_once ? ", at most once" : ", resend allowed"));
    CannedServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false);
    server.answer_first_only();
    const std::string where = "127.0.0.1:" + std::to_string(server.port());
    const std::string url = "http://" + where + "/";
    ConnectionCache connections;
    HttpClient client(&connections);
    HttpOptions options;
    options.timeout_s = 5;
    options.at_most_once = c.at_most_once;
    const auto call = [&]() -> std::string {
      try {
        const HttpResponse response =
            c.post ? client.post(url, {}, options, c.body) : client.get(url, {}, options);
        return std::to_string(response.status) + " " + response.body;
      } catch (const HttpError& error) {
        std::string text = error.what();
        if (const std::size_t at = text.find(where); at != std::string::npos)
          text.replace(at, where.size(), "<where>");
        return kind_name(error.fault()) + (error.may_have_reached_peer() ? ", may have reached" : "") +
               (error.facts().stale_connection ? ", stale" : "") + ": " + text;
      }
    };
    EXPECT_EQ(call(), "200 ok");
    EXPECT_EQ(call(), c.second_call);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1 + c.copies);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    // The body read through the callback goes out as the one given from memory does.
    for (const auto& request : requests) EXPECT_EQ(request.bytes, requests[0].bytes);
  }
}

// Each fate of a transfer against a real peer: the kind the client tells, and whether the peer
// may have the request, which is what retries and "never sent" decide on.
TEST(HttpAnswers, EachFateOfATransferGivesItsKindAndWhetherThePeerMayHaveTheRequest) {
  using Conduct = CannedServer::Conduct;
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  struct TestCase {
    const char* name;
    Conduct conduct;
    const char* reply;
    bool tls;            // an https:// target (on the server, or through it as a proxy)
    bool through_proxy;  // the server is the proxy; the target a name only it would reach
    bool dead;           // nothing listens on the server's port any more
    HttpFault fault;
    bool reached;
    long status;  // the proxy's, for a refusal
    bool auth;
  };
  const TestCase cases[] = {
      {"nothing listens", Conduct::kAnswer, "", false, false, true, HttpFault::kCouldNotConnect, false, 0,
       false},
      {"no proxy listens", Conduct::kAnswer, "", true, true, true, HttpFault::kCouldNotConnect, false, 0,
       false},
      {"no answer within the limit", Conduct::kHold, "", false, false, false,
       HttpFault::kTimedOutAfterSending, true, 0, false},
      {"no TLS handshake within the limit", Conduct::kHold, "", true, false, false,
       HttpFault::kTimedOutBeforeSending, false, 0, false},
      {"no answer to CONNECT within the limit", Conduct::kHold, "", true, true, false,
       HttpFault::kTimedOutBeforeSending, false, 0, false},
      {"read, then closed", Conduct::kCloseAfterReading, "", false, false, false,
       HttpFault::kLostAfterSending, true, 0, false},
      {"closed unread", Conduct::kCloseUnread, "", false, false, false, HttpFault::kLostAfterSending, true, 0,
       false},
      {"an answer cut short", Conduct::kAnswer, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", false,
       false, false, HttpFault::kLostAfterSending, true, 0, false},
      {"plain HTTP where TLS was asked for", Conduct::kGreet, ok.c_str(), true, false, false, HttpFault::kTls,
       false, 0, false},
      {"a proxy asking for a login", Conduct::kAnswer,
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
       "Content-Length: 0\r\n\r\n",
       true, true, false, HttpFault::kProxyRefused, false, 407, true},
      {"a proxy whose upstream is down", Conduct::kAnswer,
       "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", true, true, false,
       HttpFault::kProxyRefused, false, 503, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CannedServer> server(std::in_place, c.reply, true);
    server->behave(c.conduct);
    const std::string where = "127.0.0.1:" + std::to_string(server->port());
    if (c.dead) server.reset();
    HttpOptions options;
    options.timeout_s = 1;
    std::string url = std::string(c.tls ? "https://" : "http://") + where + "/";
    if (c.through_proxy) {
      options.proxy = "http://" + where;
      url = "https://target.invalid/";
    }
    HttpClient client;
    try {
      const HttpResponse response = client.post(url, {}, options, std::string(R"({"id":1})"));
      ADD_FAILURE() << "answered " << response.status;
    } catch (const HttpError& error) {
      EXPECT_EQ(kind_name(error.fault()), kind_name(c.fault)) << error.what();
      EXPECT_EQ(error.may_have_reached_peer(), c.reached) << error.what();
      EXPECT_EQ(error.status(), c.status) << error.what();
      EXPECT_EQ(error.facts().proxy_auth, c.auth) << error.what();
      EXPECT_FALSE(error.facts().stale_connection) << error.what();
    }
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
