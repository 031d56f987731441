// The HTTP client against the real stand-in service over loopback: what goes on the wire, what
// comes back, and every way a call can fail.
#include "platform/http.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "console/platform_text.h"
#include "platform/interrupt.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/standin_suite.h"

namespace tarnwick::platform {
namespace {

using tarnwick::testing::PointsStandin;
using ::testing::HasSubstr;
using Json = nlohmann::ordered_json;

// The names mix lower case with a capitalised "Referer", so a client that normalised spelling
// would fail the comparison below. The list also holds accept and content-type, which libcurl
// fills in by itself on a POST when the caller gives none, so a second copy of either would show.
const Headers kApiHeaders = {
    {"accept", "*/*"},
    {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8"},
    {"content-type", "application/json"},
    {"user-agent",
     "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36"},
    {"Referer", "https://points.example/?ref=TEST"},
};

// The logged headers as pairs, leaving out the ones named in `skip` (curl's Host, say).
Headers logged_headers(const Json& request, const std::vector<std::string>& skip) {
  // Each logged header is a name and value pair in the order received. Order and repeats are kept
  // here, so comparing the result with == checks both along with the spelling.
  Headers result;
  for (const auto& header : request.at("headers")) {
    const std::string name = header.at(0);
    // The match is case-sensitive: skipping "Host" would leave a "host" in the result.
    if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
    result.emplace_back(name, header.at(1).get<std::string>());
  }
  return result;
}

// GoogleTest builds a new fixture for each test, so every test starts with a fresh client and no
// connection kept from the one before.
class HttpTest : public tarnwick::testing::StandinSuite {
 protected:
  HttpClient client_;
};

TEST_F(HttpTest, ReturnsStatusAndBodyWhateverTheStatus) {
  struct TestCase {
    const char* control;
    bool post;
    const char* path;
    long status;
    const char* body;
  };
  // Row order matters, as a control setting lasts until a later one replaces it. The "reset" in
  // the third row ends the 503 of the second, and its totals of 10 points and streak 1 hold only
  // for a wallet with no earlier check-in.
  const TestCase cases[] = {
      {"reset", false, "/health", 200, R"({"status":"ok"})"},
      {"health_status=503", false, "/health", 503, R"({"status":"ok"})"},
      {"reset", true, "/checkin/simple?wallet_address=0xab", 200,
       R"({"success":true,"pointsAwarded":10,"totalPoints":10,"streak":1})"},
      {"reset&status=429&body=error", false, "/checkin/status/simple?wallet_address=0xab", 429,
       R"({"error":"rate limited"})"},
      {"reset", false, "/no/such/route", 404, R"({"error":"not found"})"},
  };
  for (const auto& c : cases) {
    standin_->control(c.control);
    // Error statuses such as 429 and 503 must come back as ordinary responses. Nothing here
    // catches HttpError, so a client that threw for them would fail the test.
    const HttpResponse response =
        c.post ? client_.post(url(c.path), {}, HttpOptions{}) : client_.get(url(c.path), {}, HttpOptions{});
    EXPECT_EQ(response.status, c.status) << c.control << " " << c.path;
    EXPECT_EQ(response.body, c.body) << c.control << " " << c.path;
  }
}

TEST_F(HttpTest, SendsTheGivenHeadersInOrderWithTheirSpelling) {
  Headers headers = kApiHeaders;
  // libcurl reads "Name:" with nothing after it as an order to drop that header, and needs "Name;"
  // to send it empty. This entry checks that an empty value still reaches the wire.
  headers.emplace_back("X-Empty", "");
  client_.get(url("/health"), headers, HttpOptions{});
  client_.post(url("/checkin/simple?wallet_address=0xab"), headers, HttpOptions{});
  const Json seen = standin_->requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const Json& request : seen) {
    EXPECT_EQ(request.at("headers").at(0).at(0), "Host") << request.dump();
    // Nothing of curl's own besides Host (and the POST's length): no second Accept, no Expect,
    // no form content type, no User-Agent of its own.
    EXPECT_EQ(logged_headers(request, {"Host", "Content-Length"}), headers) << request.dump();
  }
}

TEST_F(HttpTest, AddsOnlyHostLengthAndDefaultAcceptOfItsOwn) {
  client_.get(url("/health"), {}, HttpOptions{});
  client_.post(url("/checkin/simple?wallet_address=0xab"), {}, HttpOptions{});
  for (const Json& request : standin_->requests()) {
    // No User-Agent, no form content type, no Expect.
    EXPECT_EQ(logged_headers(request, {"Host", "Content-Length"}), (Headers{{"Accept", "*/*"}}))
        << request.dump();
  }
}

TEST_F(HttpTest, PostWithoutBodySendsZeroLengthAndTheDeclaredType) {
  client_.post(url("/checkin/simple?wallet_address=0xab"), kApiHeaders, HttpOptions{});
  const Json request = standin_->requests().at(0);
  using tarnwick::testing::header_values;
  EXPECT_EQ(request.at("method"), "POST");
  EXPECT_EQ(request.at("query"), "wallet_address=0xab");
  EXPECT_EQ(request.at("body"), "");
  // Comparing with a one-element list also fails if the header was sent twice.
  EXPECT_EQ(header_values(request, "content-length"), std::vector<std::string>{"0"});
  EXPECT_EQ(header_values(request, "content-type"), std::vector<std::string>{"application/json"});
  EXPECT_TRUE(header_values(request, "expect").empty());
}

TEST_F(HttpTest, PostWithBodySendsItAsIsWithoutWaitingForContinue) {
  // Large enough that curl would ask for "100-continue" if left alone.
  const std::string body =
      R"({"jsonrpc":"2.0","id":1,"params":[")" + std::string(2 * 1024 * 1024, 'a') + "\"]}";
  client_.post(url("/checkin/simple?wallet_address=0xab"), {{"content-type", "application/json"}},
               HttpOptions{}, body);
  const Json request = standin_->requests().at(0);
  EXPECT_EQ(request.at("body"), body);
  EXPECT_TRUE(tarnwick::testing::header_values(request, "expect").empty());
  // The length is that of the whole JSON text: 35 bytes before the filler, 2097152 of filler and 3
  // after, so 2097190.
  EXPECT_EQ(tarnwick::testing::header_values(request, "content-length"),
            std::vector<std::string>{std::to_string(body.size())});
}

TEST_F(HttpTest, TimeLimitEndsAHangingCall) {
  standin_->control("body=hang");
  HttpOptions options;
  options.timeout_s = 1;
  try {
    client_.get(url("/checkin/status/simple?wallet_address=0xab"), kApiHeaders, options);
    FAIL() << "a call to a service that never answers returned";
  } catch (const HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("Timeout"));
    EXPECT_THAT(error.what(), HasSubstr("127.0.0.1:" + std::to_string(standin_->port())));
  }
}

TEST_F(HttpTest, LimitOfZeroOrLessFailsWithoutSending) {
  // To libcurl a time limit of 0 means no limit at all, so passing it on would let a call hang for
  // ever. The client has to refuse it before sending.
  for (long limit : {0L, -1L}) {
    HttpOptions options;
    options.timeout_s = limit;
    try {
      client_.get(url("/health"), {}, options);
      FAIL() << "limit " << limit << " sent the call";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.fault(), HttpFault::kNoTimeLimit);
      EXPECT_EQ(program_text(error), "请求时间限制为 " + std::to_string(limit) + " 秒，未发送");
    }
  }
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(HttpTest, HeaderThatWouldSplitTheRequestIsRefusedUnsent) {
  // Written out as they are, the first value would end its line early and make "X-Injected: 1" a
  // header of its own, and the second name would read as a header "Bad" with the value "Name: 1".
  for (const Headers& headers : {Headers{{"user-agent", "x\r\nX-Injected: 1"}}, Headers{{"Bad:Name", "1"}}}) {
    EXPECT_THROW(client_.get(url("/health"), headers, HttpOptions{}), HttpError) << headers[0].first;
  }
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(HttpTest, BodyLargerThanTheCapFails) {
  struct TestCase {
    const char* control;
    // The cap is inclusive: a 15-byte body fits a cap of 15 and fails at 14. A cap of 0 admits no
    // body bytes and does not mean "unlimited".
    std::size_t cap;
    bool fits;
  };
  // {"status":"ok"} is 15 bytes.
  const TestCase cases[] = {
      {"health_body=huge", 16 * 1024 * 1024, false},
      {"reset", 15, true},
      {"reset", 14, false},
      {"reset", 0, false},
  };
  for (const auto& c : cases) {
    standin_->control(c.control);
    HttpOptions options;
    options.max_body = c.cap;
    // Just one of the two branches runs for a case, and each checks `fits`, so both a wrong
    // success and a wrong failure are caught.
    try {
      const HttpResponse response = client_.get(url("/health"), {}, options);
      EXPECT_TRUE(c.fits) << c.control << " cap " << c.cap << ": got " << response.body.size() << " bytes";
    } catch (const HttpError& error) {
      EXPECT_FALSE(c.fits) << c.control << " cap " << c.cap << ": " << error.what();
      EXPECT_EQ(error.fault(), HttpFault::kTooLarge);
      EXPECT_EQ(program_text(error), "响应过大（超过 " + std::to_string(c.cap) + " 字节）");
    }
  }
}

TEST_F(HttpTest, RefusedConnectionFailsNamingTheTarget) {
  const int port = tarnwick::testing::free_port();
  try {
    client_.get("http://127.0.0.1:" + std::to_string(port) + "/health", {}, HttpOptions{});
    FAIL() << "nothing listens, yet the call returned";
  } catch (const HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("127.0.0.1:" + std::to_string(port)));
  }
}

TEST_F(HttpTest, ProxiesFromTheEnvironmentAreNotUsed) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(tarnwick::testing::free_port());
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  // Every variable points at a port where nothing listens, so a client that took its proxy from
  // any of them would fail to connect.
  for (const char* name : names) setenv(name, dead.c_str(), 1);
  // EXPECT_NO_THROW also catches a failure, so the variables are unset below either way and cannot
  // leak into later tests in this process.
  EXPECT_NO_THROW(client_.get(url("/health"), {}, HttpOptions{}));
  for (const char* name : names) unsetenv(name);
  EXPECT_TRUE(tarnwick::testing::header_values(standin_->requests().at(0), "via").empty());
}

TEST_F(HttpTest, OneClientKeepsOneConnectionAcrossCallsAndMoves) {
  client_.get(url("/health"), {}, HttpOptions{});
  // The kept connection must go along with the move. `moved` lives to the end of the test, so its
  // connection can stay open while `other` makes its own.
  HttpClient moved = std::move(client_);
  moved.post(url("/checkin/simple?wallet_address=0xab"), {}, HttpOptions{});
  HttpClient other;
  other.get(url("/health"), {}, HttpOptions{});
  const Json seen = standin_->requests();
  ASSERT_EQ(seen.size(), 3u);
  // remote_port is the client's end of the connection as the service saw it, so equal ports mean
  // the same connection.
  EXPECT_EQ(seen[0].at("remote_port"), seen[1].at("remote_port"))
      << "the second call opened a new connection";
  EXPECT_NE(seen[0].at("remote_port"), seen[2].at("remote_port")) << "two clients shared a connection";
  EXPECT_THROW(client_.get(url("/health"), {}, HttpOptions{}), HttpError);  // moved from
}

TEST_F(HttpTest, CtrlCBreaksARequestAtOnce) {
  // Without the handler, the SIGINT sent below would end the whole test process by default.
  ASSERT_FALSE(install_interrupt_handler());
  standin_->control("body=hang");
  // With SIGINT blocked on this thread the signal lands on the presser, and only the pipe can
  // wake the waiting request.
  for (const bool signal_elsewhere : {false, true}) {
    // The presser waits for a non-empty log. A request left from the first pass would make it
    // press before the second call was under way.
    standin_->clear_requests();
    // The thread must start before SIGINT is blocked below, because a new thread inherits its
    // creator's signal mask. Started later, it would block the signal too and could not receive
    // it.
    std::thread presser([] {
      // Press Ctrl+C only once the request has reached the service, so it is surely under way.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // On reaching the deadline the presser still sends the signal, so this thread always
      // finishes and can be joined.
      while (standin_->requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      kill(getpid(), SIGINT);
    });
    sigset_t sigint, old_mask;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    if (signal_elsewhere) pthread_sigmask(SIG_BLOCK, &sigint, &old_mask);
    HttpOptions options;
    // The limit is twice the presser's 30-second wait, so a timeout should not end the call before
    // the signal does.
    options.timeout_s = 60;
    bool interrupted = false;
    try {
      client_.get(url("/checkin/status/simple?wallet_address=0xab"), {}, options);
    } catch (const Interrupted&) {
      interrupted = true;
    } catch (const HttpError& error) {
      ADD_FAILURE() << "failed instead of being interrupted: " << error.what();
    }
    // Both exceptions are caught above so that control gets here: destroying a thread that was not
    // joined ends the process. Joining before the mask is restored also means the signal has
    // already been sent by then.
    presser.join();
    if (signal_elsewhere) pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    // An interrupt left pending would stop the next call before it was sent.
    clear_interrupt();
    EXPECT_TRUE(interrupted) << "signal elsewhere: " << signal_elsewhere;
  }
}

TEST_F(HttpTest, PendingInterruptStopsACallBeforeItIsSent) {
  ASSERT_FALSE(install_interrupt_handler());
  raise_interrupt();
  EXPECT_THROW(client_.get(url("/health"), {}, HttpOptions{}), Interrupted);
  clear_interrupt();
  // This check comes before the last call, which is itself logged.
  EXPECT_TRUE(standin_->requests().empty());
  EXPECT_EQ(client_.get(url("/health"), {}, HttpOptions{}).status, 200);  // usable again
}

TEST(HttpsTest, SelfSignedCertificateIsRefused) {
  tarnwick::testing::TempDir dir;
  const auto tls = tarnwick::testing::make_self_signed_certificate(dir.path());
  if (!tls) GTEST_SKIP() << "openssl command not installed";
  // Its controls answer over TLS, so the service is up and speaking TLS.
  PointsStandin standin({"--tls-cert", tls->cert, "--tls-key", tls->key});
  // Empties the log so that the final check speaks only of the client's own call.
  standin.clear_requests();
  HttpClient client;
  try {
    client.get(standin.base_url() + "/health", {}, HttpOptions{});
    FAIL() << "a self-signed certificate was accepted";
  } catch (const HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("certificate"));
  }
  // The certificate is judged during the TLS handshake, before any HTTP is sent, so a refusal must
  // leave no request in the log.
  EXPECT_TRUE(standin.requests().empty());
}

}  // namespace
}  // namespace tarnwick::platform
