// The proxy probe against real peers: tinyproxy in front of the stand-in points service, and a
// second stand-in as the IP-echo service.
#include <gtest/gtest.h>

#include "net/request_options.h"
#include "platform/interrupt.h"
#include "points/checkin.h"
#include "runs/run_settings.h"
#include "support/child_process.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/test_run.h"
#include "support/tinyproxy.h"

namespace tarnwick {
namespace {

using testing::header_values;
using testing::PointsStandin;
using testing::Tinyproxy;

const std::string kFallback = testing::warn("代理不可用或被限制，已回退直连");
const std::string kAddress = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";

std::string dead_proxy(const std::string& userinfo = "") {
  return "http://" + userinfo + "127.0.0.1:" + std::to_string(testing::free_port());
}

class RequestOptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new PointsStandin();
    echo_ = new PointsStandin();
  }
  static void TearDownTestSuite() {
    delete service_;
    delete echo_;
  }
  void SetUp() override {
    service_->control("reset");
    echo_->control("reset");
    configure();
  }

  // The settings of one case: the proxy file's content and any runtime overrides.
  void configure(const std::string& proxy_file = "", const Json& runtime = Json::object(),
                 const std::string& api_suffix = "") {
    Json config = testing::base_config(service_->base_url() + api_suffix);
    config["files"]["proxy"] = dir_.write("proxy.txt", proxy_file);
    config["files"]["accounts"] = dir_.path() + "/none.txt";
    config["runtime"]["ip_echo_url"] = echo_->base_url() + "/ip";
    config["runtime"].update(runtime);
    run_.emplace(config);
  }

  // get_request_options() and everything it wrote.
  std::pair<RequestOptions, std::string> options_and_output() const {
    ::testing::internal::CaptureStdout();
    RequestOptions options = get_request_options(run_->settings.net, 0);
    return {options, ::testing::internal::GetCapturedStdout()};
  }

  static PointsStandin* service_;
  static PointsStandin* echo_;
  testing::TempDir dir_;
  std::optional<testing::TestRun> run_;
};

PointsStandin* RequestOptionsTest::service_ = nullptr;
PointsStandin* RequestOptionsTest::echo_ = nullptr;

TEST_F(RequestOptionsTest, AWorkingProxyCarriesTheBareProbeAndThenTheCall) {
  Tinyproxy proxy;
  // Only the first non-blank line counts; the dead one after it is never tried.
  configure("\n \n   " + proxy.url() + "  \n" + dead_proxy() + "\n", {{"request_timeout_s", 30}});
  const auto [options, output] = options_and_output();
  EXPECT_EQ(output, "");
  EXPECT_EQ(options.timeout, 30);
  ASSERT_EQ(options.proxies, std::optional<std::string>(proxy.url()));
  EXPECT_EQ(get_active_proxy(run_->settings.net, 0), options.proxies);

  auto seen = service_->requests();
  ASSERT_EQ(seen.size(), 1u) << seen.dump();
  EXPECT_EQ(seen[0]["path"], "/health");
  EXPECT_FALSE(header_values(seen[0], "via").empty()) << seen[0].dump();
  for (const char* name : {"user-agent", "referer", "accept-language", "content-type"})
    EXPECT_TRUE(header_values(seen[0], name).empty()) << name << " in the probe: " << seen[0].dump();
  EXPECT_TRUE(echo_->requests().empty());

  // The points-service call made with these options goes through the proxy too.
  service_->clear_requests();
  ::testing::internal::CaptureStdout();
  fetch_checkin_status(kAddress, api_headers(run_->settings.points, run_->run.random()),
                       run_->settings.points, run_->wallet().calls());
  ::testing::internal::GetCapturedStdout();
  seen = service_->requests();
  ASSERT_EQ(seen.size(), 2u) << seen.dump();  // its own probe, then the status call
  EXPECT_EQ(seen[1]["path"], "/checkin/status/simple");
  EXPECT_FALSE(header_values(seen[1], "via").empty()) << seen[1].dump();
}

TEST_F(RequestOptionsTest, AnyStatusBelow500PassesAndTheEchoProbeIsTheSecondChance) {
  struct TestCase {
    const char* name;
    std::string service_control;
    std::string echo_control;
    std::string api_suffix;
    std::string echo_url_suffix;  // appended to the echo stand-in's base address
    const char* probed_path;      // what the service saw first
    const char* echo_query;       // nullptr: the echo service is not asked
    bool proxied;
  } cases[] = {
      {"404 passes alone", "health_status=404", "", "", "/ip", "/health", nullptr, true},
      {"trailing slash doubles it", "", "", "/", "/ip", "//health", nullptr, true},
      {"502 then 200", "health_status=502", "", "", "/health", "/health", "format=json", true},
      {"echo address with a query", "health_status=500", "", "", "/ip?v=1", "/health", "v=1&format=json",
       true},
      {"echo 403 passes", "health_status=503", "ip_status=403", "", "/ip", "/health", "format=json", true},
      {"both 5xx", "health_status=500", "ip_status=502", "", "/ip", "/health", "format=json", false},
  };
  Tinyproxy proxy;
  for (const auto& c : cases) {
    service_->control("reset" + (c.service_control.empty() ? "" : "&" + c.service_control));
    echo_->control("reset" + (c.echo_control.empty() ? "" : "&" + c.echo_control));
    configure(proxy.url(), {{"ip_echo_url", echo_->base_url() + c.echo_url_suffix}}, c.api_suffix);
    const auto [options, output] = options_and_output();
    EXPECT_EQ(options.proxies.has_value(), c.proxied) << c.name;
    EXPECT_EQ(output, c.proxied ? "" : kFallback) << c.name;
    const auto seen = service_->requests();
    ASSERT_EQ(seen.size(), 1u) << c.name << ": " << seen.dump();
    EXPECT_EQ(seen[0]["path"], c.probed_path) << c.name;
    const auto echoed = echo_->requests();
    if (c.echo_query == nullptr) {
      EXPECT_TRUE(echoed.empty()) << c.name << ": " << echoed.dump();
      continue;
    }
    ASSERT_EQ(echoed.size(), 1u) << c.name << ": " << echoed.dump();
    EXPECT_EQ(echoed[0]["query"], c.echo_query) << c.name;
    EXPECT_FALSE(header_values(echoed[0], "via").empty()) << c.name;
  }
}

TEST_F(RequestOptionsTest, AnUnusableProxyFallsBackToADirectCallWithoutShowingCredentials) {
  testing::TinyproxyOptions auth;
  auth.basic_auth = std::pair<std::string, std::string>{"tarnuser", "s3cretPw"};
  Tinyproxy guarded(auth);
  struct TestCase {
    const char* name;
    std::string proxy;
    bool proxied;
  } cases[] = {
      {"nothing listens", dead_proxy("alice:hunter2@"), false},
      {"not a URL curl can use", "http://alice:hunter2@[::1", false},
      // A proxy that refuses the password is no more usable than one that does not answer.
      {"wrong password", "http://tarnuser:wrongPw@127.0.0.1:" + std::to_string(guarded.port()), false},
  };
  for (const auto& c : cases) {
    service_->control("reset");
    configure(c.proxy);
    const auto [options, output] = options_and_output();
    EXPECT_EQ(options.proxies.has_value(), c.proxied) << c.name;
    EXPECT_EQ(output, c.proxied ? "" : kFallback) << c.name;
    ::testing::internal::CaptureStdout();
    const bool checked_in =
        daily_checkin(kAddress, run_->settings.points, run_->wallet().calls()) == CheckinOutcome::kCheckedIn;
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(checked_in, !c.proxied) << c.name << ": " << lines;
    for (const char* secret : {"alice", "hunter2", "wrongPw"})
      EXPECT_EQ(lines.find(secret), std::string::npos) << c.name << ": " << lines;
    // Direct calls reach the service without a Via header; through the refusing proxy
    // nothing reaches it at all.
    for (const auto& request : service_->requests())
      EXPECT_TRUE(header_values(request, "via").empty()) << c.name << ": " << request.dump();
  }
}

TEST_F(RequestOptionsTest, AHangingFirstProbeGivesUpOnItsOwnLimit) {
  Tinyproxy proxy;
  service_->control("reset&health_body=hang");
  // Were the probe bound by this limit instead of its own, the test would run out of time.
  configure(proxy.url(), {{"request_timeout_s", 100000}});
  const auto [options, output] = options_and_output();
  EXPECT_EQ(output, "");
  EXPECT_EQ(options.timeout, 100000);
  EXPECT_EQ(options.proxies, std::optional<std::string>(proxy.url()));
  EXPECT_EQ(echo_->requests().size(), 1u);
}

TEST_F(RequestOptionsTest, CtrlCDuringAProbeReachesTheCaller) {
  Tinyproxy proxy;
  configure(proxy.url());
  ASSERT_FALSE(platform::install_interrupt_handler());
  platform::raise_interrupt();
  EXPECT_THROW(get_request_options(run_->settings.net, 0), platform::Interrupted);
  platform::clear_interrupt();
  EXPECT_TRUE(service_->requests().empty());
}

}  // namespace
}  // namespace tarnwick
