// The HTTP client through a real proxy (tinyproxy) to the stand-in service: plain calls are
// forwarded, TLS calls tunnelled, and no failure message ever shows the proxy's credentials.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/http.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/standin_suite.h"
#include "support/tinyproxy.h"

namespace tarnwick::platform {
namespace {

using tarnwick::testing::header_values;
using tarnwick::testing::PointsStandin;
using tarnwick::testing::Tinyproxy;
using tarnwick::testing::TinyproxyOptions;
using ::testing::HasSubstr;

constexpr const char* kUser = "tarnuser";
constexpr const char* kPassword = "s3cretPw";

TinyproxyOptions with_auth(const char* password = kPassword) {
  TinyproxyOptions options;
  options.basic_auth = std::pair<std::string, std::string>{kUser, password};
  return options;
}

HttpOptions via(const std::string& proxy) {
  HttpOptions options;
  options.proxy = proxy;
  return options;
}

std::string dead_port() { return std::to_string(tarnwick::testing::free_port()); }

class HttpProxyTest : public tarnwick::testing::StandinSuite {
 protected:
  HttpClient client_;
};

TEST_F(HttpProxyTest, PlainCallIsForwardedEvenWhenNoProxyNamesTheHost) {
  Tinyproxy proxy;
  // A machine's no_proxy often lists 127.0.0.1; a proxy the caller gave must still be used.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  const HttpResponse response = client_.get(url("/health"), {{"accept", "*/*"}}, via(proxy.url()));
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, R"({"status":"ok"})");
  const auto seen = standin_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(header_values(seen[0], "via").empty()) << seen[0].dump();
  EXPECT_THAT(proxy.log(), HasSubstr("GET " + url("/health")));
}

TEST_F(HttpProxyTest, TlsCallIsTunnelledThroughTheProxy) {
  tarnwick::testing::TempDir dir;
  const auto tls = tarnwick::testing::make_self_signed_certificate(dir.path());
  if (!tls) GTEST_SKIP() << "openssl command not installed";
  PointsStandin tls_standin({"--tls-cert", tls->cert, "--tls-key", tls->key});
  Tinyproxy proxy;
  // The certificate is refused at the far end of the tunnel, which shows the tunnel was made.
  try {
    client_.get(tls_standin.base_url() + "/health", {}, via(proxy.url()));
    FAIL() << "a self-signed certificate was accepted through the proxy";
  } catch (const HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("certificate"));
    EXPECT_THAT(error.what(), HasSubstr("proxy 127.0.0.1:" + std::to_string(proxy.port())));
  }
  EXPECT_THAT(proxy.log(), HasSubstr("CONNECT 127.0.0.1:" + std::to_string(tls_standin.port())));
}

TEST_F(HttpProxyTest, DeadProxyFailsAndNothingGoesOutDirectly) {
  const std::string port = dead_port();
  try {
    client_.get(url("/health"), {}, via("http://127.0.0.1:" + port));
    FAIL() << "a call through a dead proxy returned";
  } catch (const HttpError& error) {
    EXPECT_THAT(error.what(), HasSubstr("proxy 127.0.0.1:" + port));
  }
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(HttpProxyTest, ProxyCredentialsAreSentToTheProxyOnly) {
  Tinyproxy proxy(with_auth());
  const std::string bare = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string wrong =
      "http://" + std::string(kUser) + ":wrong@127.0.0.1:" + std::to_string(proxy.port());
  struct TestCase {
    const char* name;
    std::string proxy;
    const char* target_status;  // what the service answers, when not its usual 200
    long status;
    bool proxy_refused;
  };
  const TestCase cases[] = {
      {"right password", proxy.url(), nullptr, 200, false},
      // A refusal by the proxy is an answer, not a transport failure, and says whose it is.
      // (tinyproxy answers a wrong password with a 401 of its own and a missing one with 407.)
      {"wrong password", wrong, nullptr, 401, true},
      {"no credentials", bare, nullptr, 407, true},
      // The target's own 401 comes through the proxy that took the password.
      {"the target refuses", proxy.url(), "401", 401, false},
  };
  for (const auto& c : cases) {
    standin_->control(c.target_status ? std::string("reset&health_status=") + c.target_status : "reset");
    const HttpResponse response = client_.get(url("/health"), {}, via(c.proxy));
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.proxy_refused, c.proxy_refused) << c.name;
    // Only a call the proxy took reaches the service, and without the proxy's credentials.
    const auto seen = standin_->requests();
    ASSERT_EQ(seen.size(), c.proxy_refused ? 0u : 1u) << c.name;
    for (const auto& request : seen) {
      EXPECT_FALSE(header_values(request, "via").empty()) << c.name;
      EXPECT_TRUE(header_values(request, "proxy-authorization").empty()) << request.dump();
    }
  }
}

// Through a tunnel the proxy's refusal is a failure of the call, which names the answer.
TEST_F(HttpProxyTest, ATunnelRefusedForItsCredentialsSaysSo) {
  Tinyproxy proxy(with_auth());
  const std::string port = std::to_string(proxy.port());
  const std::string target = "https://127.0.0.1:" + std::to_string(standin_->port()) + "/health";
  for (const auto& [proxy_url, answer] :
       {std::pair<std::string, std::string>{"http://127.0.0.1:" + port, "407"},
        {"http://" + std::string(kUser) + ":wrong@127.0.0.1:" + port, "401"}}) {
    try {
      client_.get(target, {}, via(proxy_url));
      ADD_FAILURE() << "a refused tunnel returned";
    } catch (const HttpError& error) {
      EXPECT_EQ(error.fault(), HttpFault::kProxyRefused) << error.what();
      EXPECT_TRUE(error.facts().proxy_auth);
      EXPECT_EQ(std::to_string(error.status()), answer);
      EXPECT_THAT(error.what(), ::testing::Not(HasSubstr("wrong")));
    }
  }
}

TEST_F(HttpProxyTest, FailureMessagesNeverShowCredentials) {
  Tinyproxy proxy(with_auth());
  const std::string live = proxy.url();
  ASSERT_EQ(client_.get(url("/health"), {}, via(live)).status, 200);
  proxy.stop();

  const std::string secret = std::string(kUser) + ":" + kPassword + "@";
  const std::string dead = "127.0.0.1:" + dead_port();
  struct TestCase {
    std::optional<std::string> proxy;
    std::string target;
  };
  const TestCase cases[] = {
      {live, url("/health")},  // the proxy that worked a moment ago, now stopped
      {live, "https://127.0.0.1:" + std::to_string(standin_->port()) + "/health"},
      {"socks5h://" + secret + dead, url("/health")},
      {"https://" + secret + dead, url("/health")},
      {"http://tarnuser:s3cr%65tPw@" + dead, url("/health")},  // percent-encoded password
      {"ftp://" + secret + dead, url("/health")},              // a scheme libcurl cannot proxy with
      {"http://" + secret + "[::1", url("/health")},           // not a URL at all
      {std::nullopt, "http://" + secret + dead + "/health"},   // credentials in the target itself
  };
  for (const auto& c : cases) {
    const std::string shown = "case " + std::to_string(&c - cases);
    HttpOptions options;
    options.proxy = c.proxy;
    try {
      client_.get(c.target, {}, options);
      ADD_FAILURE() << "returned: " << shown;
    } catch (const HttpError& error) {
      const std::string message = error.what();
      EXPECT_FALSE(message.empty()) << shown;
      for (const char* hidden : {kUser, kPassword, "s3cr%65tPw"}) {
        EXPECT_THAT(message, ::testing::Not(HasSubstr(hidden))) << shown;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::platform
