// The check-in client against the stand-in points service: the answers it judges, the calls it
// makes, and the faults it absorbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <stdexcept>
#include <vector>

#include "points/checkin.h"
#include "runs/checkin_pass.h"
#include "runs/run_settings.h"
#include "settings/config.h"
#include "support/child_process.h"
#include "support/expected_text.h"
#include "support/fault_relay.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/standin_suite.h"
#include "support/test_run.h"

namespace tarnwick {
namespace {

using testing::error;
using testing::Fault;
using testing::FaultRelay;
using testing::header_values;
using testing::info;
using testing::loading;
using testing::PointsStandin;
using testing::success;
using testing::warn;

const std::string kKey = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
const std::string kAddress = "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266";
const std::string kLower = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
const std::string kOpening = info("执行每日打卡: " + kAddress);
const std::string kFailureHead = "\x1b[31m[✗] 打卡失败: ";

std::string captured(const std::function<void()>& run) {
  ::testing::internal::CaptureStdout();
  try {
    run();
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  return ::testing::internal::GetCapturedStdout();
}

// Settings pointing at `api_base` (null when empty), with no proxy and the given runtime
// overrides.
Json configure(const testing::TempDir& dir, const std::string& api_base,
               const Json& runtime = Json::object()) {
  Json config = testing::base_config(api_base);
  if (api_base.empty()) config["api_base"] = nullptr;
  config["files"]["proxy"] = dir.path() + "/no-proxy.txt";
  config["files"]["accounts"] = dir.path() + "/accounts.txt";
  config["runtime"].update(runtime);
  return config;
}

class CheckinTest : public testing::StandinSuite {
 protected:
  void SetUp() override {
    StandinSuite::SetUp();
    run_.emplace(configure(dir_, standin_->base_url()));
  }
  testing::TempDir dir_;
  std::optional<testing::TestRun> run_;
};

TEST_F(CheckinTest, JudgesTheAnswersByTheirBodies) {
  const std::string done =
      success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 160") + info("连续天数: 4");
  const std::string done_answer = R"({"success":true,"pointsAwarded":10,"totalPoints":160,"streak":4})";
  struct TestCase {
    const char* name;
    std::string control;         // switches after "reset"
    std::string status_answer;   // preset; empty: the stand-in's own state
    std::string checkin_answer;  // preset; empty: the stand-in's own state
    std::string expected;        // after the opening line; a failure line is matched by its head
    CheckinOutcome outcome;
    bool posted;
  } cases[] = {
      {"not possible now", "",
       R"({"canCheckIn":false,"nextCheckIn":"2030-01-02T00:00:00Z","streak":3,"totalPoints":150})", "",
       warn("今天已打卡。下次: 2030-01-02T00:00:00Z") + info("连续: 3 天 | 总积分: 150"),
       CheckinOutcome::kAlreadyChecked, false},
      {"checked in", "", R"({"canCheckIn":true})", done_answer, done, CheckinOutcome::kCheckedIn, true},
      {"the stand-in's own first check-in", "", "", "",
       success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 10") + info("连续天数: 1"),
       CheckinOutcome::kCheckedIn, true},
      {"success false", "", R"({"canCheckIn":true})", R"({"success":false,"pointsAwarded":10})", "",
       CheckinOutcome::kNotAwarded, true},
      {"success missing", "", R"({"canCheckIn":true})", R"({"pointsAwarded":10})", "",
       CheckinOutcome::kNotAwarded, true},
      {"HTTP 500 is not looked at", "status_status=500", R"({"canCheckIn":true})", done_answer, done,
       CheckinOutcome::kCheckedIn, true},
      {"error object with 429", "status_status=429&status_body=error", "", "",
       warn("今天已打卡。下次: None") + info("连续: None 天 | 总积分: None"), CheckinOutcome::kAlreadyChecked,
       false},
      {"canCheckIn as the text false", "", R"({"canCheckIn":"false"})", done_answer, done,
       CheckinOutcome::kCheckedIn, true},
      {"canCheckIn 0, values shown", "",
       R"({"canCheckIn":0,"nextCheckIn":true,"streak":4.0,"totalPoints":1e2})", "",
       warn("今天已打卡。下次: True") + info("连续: 4.0 天 | 总积分: 100.0"), CheckinOutcome::kAlreadyChecked,
       false},
      {"values of the check-in answer", "", R"({"canCheckIn":[0]})",
       R"({"success":"0","totalPoints":12.50,"streak":-2})",
       success("打卡成功！") + info("本次获得积分: None") + info("总积分: 12.5") + info("连续天数: -2"),
       CheckinOutcome::kCheckedIn, true},
      {"HTML status", "status_body=html", "", "", kFailureHead, CheckinOutcome::kFailed, false},
      {"array status", "status_body=array", "", "", error("打卡失败: 响应不是 JSON 对象"),
       CheckinOutcome::kFailed, false},
      {"text status", "status_body=text", "", "", error("打卡失败: 响应不是 JSON 对象"),
       CheckinOutcome::kFailed, false},
      {"empty status body", "status_body=empty", "", "", kFailureHead, CheckinOutcome::kFailed, false},
      {"HTML check-in answer", "checkin_body=html", R"({"canCheckIn":true})", "", kFailureHead,
       CheckinOutcome::kFailed, true},
  };
  for (const auto& c : cases) {
    standin_->control("reset" + (c.control.empty() ? "" : "&" + c.control));
    if (!c.status_answer.empty()) standin_->preset_status(kLower, c.status_answer);
    if (!c.checkin_answer.empty()) standin_->preset_checkin(kLower, c.checkin_answer);
    CheckinOutcome result{};
    const std::string out =
        captured([&] { result = daily_checkin(kAddress, run_->settings.points, run_->wallet().calls()); });
    EXPECT_EQ(result, c.outcome) << c.name;
    ASSERT_EQ(out.rfind(kOpening, 0), 0u) << c.name << ": " << out;
    const std::string rest = out.substr(kOpening.size());
    if (c.expected == kFailureHead) {
      EXPECT_EQ(rest.rfind(kFailureHead, 0), 0u) << c.name << ": " << rest;
      EXPECT_EQ(rest.find('\n'), rest.size() - 1) << c.name << ": " << rest;
    } else {
      EXPECT_EQ(rest, c.expected) << c.name;
    }
    const auto seen = standin_->requests();
    ASSERT_EQ(seen.size(), c.posted ? 2u : 1u) << c.name << ": " << seen.dump();
  }
}

TEST_F(CheckinTest, BothCallsCarryTheLoweredAddressAndTheSameHeaders) {
  ASSERT_TRUE(captured([&] {
                daily_checkin(kAddress, run_->settings.points, run_->wallet().calls());
              }).find(kAddress) != std::string::npos);
  const auto seen = standin_->requests();
  ASSERT_EQ(seen.size(), 2u) << seen.dump();
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["path"], "/checkin/status/simple");
  EXPECT_EQ(seen[1]["method"], "POST");
  EXPECT_EQ(seen[1]["path"], "/checkin/simple");
  const char* names[] = {"accept", "accept-language", "content-type", "user-agent", "Referer"};
  for (const auto& request : seen) {
    EXPECT_EQ(request["query"], "wallet_address=" + kLower);
    // The five headers on the wire in their order and spelling, with nothing between them.
    std::vector<std::string> sent;
    for (const auto& header : request["headers"]) sent.push_back(header[0]);
    auto first = std::find(sent.begin(), sent.end(), "accept");
    ASSERT_LE(first + 5, sent.end()) << request.dump();
    EXPECT_EQ(std::vector<std::string>(first, first + 5),
              std::vector<std::string>(std::begin(names), std::end(names)));
  }
  for (const char* name : names)
    EXPECT_EQ(header_values(seen[0], name), header_values(seen[1], name)) << name;
  EXPECT_EQ(seen[1]["body"], "");
  EXPECT_EQ(header_values(seen[1], "content-length"), std::vector<std::string>{"0"});
  EXPECT_TRUE(header_values(seen[1], "expect").empty());
}

TEST_F(CheckinTest, ServicesThatCannotBeUsedGiveTheFailureLine) {
  testing::TempDir tls_dir;
  const auto tls = testing::make_self_signed_certificate(tls_dir.path());
  if (!tls) GTEST_SKIP() << "openssl command not installed";
  PointsStandin tls_service({"--tls-cert", tls->cert, "--tls-key", tls->key});
  struct TestCase {
    const char* name;
    std::string api_base;
    std::string control;
  } cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(testing::free_port()), ""},
      {"never answers, the limit holds", standin_->base_url(), "status_body=hang"},
      {"self-signed certificate", tls_service.base_url(), ""},
      {"api_base that is not a text", "", ""},
  };
  for (const auto& c : cases) {
    standin_->control("reset" + (c.control.empty() ? "" : "&" + c.control));
    run_.emplace(configure(dir_, c.api_base, {{"request_timeout_s", 1}}));
    CheckinOutcome result{};
    const std::string out =
        captured([&] { result = daily_checkin(kAddress, run_->settings.points, run_->wallet().calls()); });
    EXPECT_EQ(result, CheckinOutcome::kFailed) << c.name;
    ASSERT_EQ(out.rfind(kOpening + kFailureHead, 0), 0u) << c.name << ": " << out;
    EXPECT_EQ(out.find('\n', kOpening.size()), out.size() - 1) << c.name << ": " << out;
  }
  EXPECT_TRUE(tls_service.requests().empty());
}

TEST_F(CheckinTest, ThePassPausesOnlyBetweenWallets) {
  // A pause length that cannot be used shows where the pass pauses: it fails there.
  const std::string& key1 = kKey;
  const std::string key2 = "59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d";
  struct TestCase {
    const char* name;
    std::string accounts;
    bool fails;
  } cases[] = {
      {"no keys: nothing at all", "", false},
      {"one key: no pause", key1 + "\n", false},
      {"two keys: a pause after the first", key1 + "\n" + key2 + "\n", true},
  };
  for (const auto& c : cases) {
    standin_->control("reset");
    dir_.write("accounts.txt", c.accounts);
    run_.emplace(configure(dir_, standin_->base_url(), {{"delay_checkin_ms", "soon"}}));
    std::string out;
    bool failed = false;
    try {
      out = captured([&] { perform_daily_checkins(run_->run); });
    } catch (const std::runtime_error&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.fails) << c.name;
    if (c.accounts.empty()) {
      EXPECT_EQ(out, "") << c.name;
    }
    const std::string summary = success("打卡汇总: 新增 1，已打卡 0") + "\n";
    if (!failed && !c.accounts.empty()) {
      EXPECT_EQ(out.substr(out.size() - std::min(out.size(), summary.size())), summary)
          << c.name << ": " << out;
    }
    EXPECT_EQ(standin_->requests().size(), c.accounts.empty() ? 0u : 2u) << c.name;
  }
}

// The claim reaches the service at most once for each time the program decides to claim. One
// that cannot have arrived (a 429 or 503 in its place) is tried again as runtime.rpc_retries
// allows; one that may have arrived and whose answer was lost is never sent again by itself,
// and the status says what became of it: done, or still open (then one more claim goes out,
// and no more), or unknown when the status answers with anything but a valid status.
TEST_F(CheckinTest, AClaimReachesTheServiceAtMostOnceAndALostOneIsSettledByTheStatus) {
  dir_.write("accounts.txt", kKey + "\n");
  const std::string done =
      success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 10") + info("连续天数: 1");
  const std::string lost_done =
      success("打卡成功！（应答在途中丢失，状态显示今天已打卡）") + info("连续: 1 天 | 总积分: 10");
  const auto unknown = [](const std::string& reason) {
    return error("打卡结果未知（应答丢失，状态查询失败: " + reason + "），请稍后用 check 或 report 查看");
  };
  const auto retry = [](const std::string& reason, int n) {
    return warn("请求失败（" + reason + "），{s} 秒后重试（第 " + std::to_string(n) + "/2 次）");
  };
  // {port}: the relay's.
  const std::string nothing = "与 127.0.0.1:{port} 的连接在应答完成前中断（请求可能已送达）";
  struct TestCase {
    const char* name;
    std::vector<Fault> claims;    // the fates of the claims in turn; later ones are forwarded
    std::vector<Fault> statuses;  // the same for the status calls after the first, which lets the claim go
    std::string lines;            // between the wallet's line and the summary, with rpc_retries 0
    std::string lines_retried;    // the same with rpc_retries 2, when they differ
    int claims_taken;             // by the service, with rpc_retries 0
    int claims_taken_retried;     // the same with rpc_retries 2
    bool checked_in;              // with rpc_retries 0; with 2 every row but the unknown ones is
  } cases[] = {
      {"forwarded, then the connection dropped",
       {Fault::kCloseAfterForwarding},
       {},
       lost_done,
       "",
       1,
       1,
       true},
      {"forwarded, then a gateway's 502", {Fault::k502AfterForwarding}, {}, lost_done, "", 1, 1, true},
      {"forwarded, then a gateway's 504", {Fault::k504AfterForwarding}, {}, lost_done, "", 1, 1, true},
      {"forwarded, then no answer within the limit",
       {Fault::kLateAfterForwarding},
       {},
       lost_done,
       "",
       1,
       1,
       true},
      // Most often the lost claim never arrived: the status shows the check-in open.
      {"the kept connection closed as the claim went out",
       {Fault::kCloseUnforwarded},
       {},
       done,
       "",
       1,
       1,
       true},
      {"429 in its place", {Fault::kBusy429}, {}, "", retry("HTTP 429", 1) + done, 0, 1, false},
      {"503 in its place",
       {Fault::kBusy503},
       {},
       error("打卡失败: 响应不是有效的 JSON（HTTP 503 Service Unavailable）"),
       retry("HTTP 503", 1) + done,
       0,
       1,
       false},
      {"lost twice, the second one taken",
       {Fault::kCloseUnforwarded, Fault::kCloseAfterForwarding},
       {},
       lost_done,
       "",
       1,
       1,
       true},
      {"lost twice, the status still open",
       {Fault::kCloseUnforwarded, Fault::kCloseUnforwarded},
       {},
       error("打卡失败: " + nothing + "（应答丢失，状态显示仍未打卡）"),
       "",
       0,
       0,
       false},
      {"the status after the loss answers 429",
       {Fault::kCloseAfterForwarding},
       {Fault::kBusy429, Fault::kBusy429, Fault::kBusy429},
       unknown("HTTP 429 Too Many Requests"),
       retry("HTTP 429", 1) + retry("HTTP 429", 2) + unknown("HTTP 429 Too Many Requests"),
       1,
       1,
       false},
      {"the status after the loss answers 500",
       {Fault::kCloseAfterForwarding},
       {Fault::kServerError500},
       unknown("HTTP 500 Internal Server Error"),
       "",
       1,
       1,
       false},
      {"the status after the loss is no JSON",
       {Fault::kCloseAfterForwarding},
       {Fault::kHtmlAfterForwarding},
       unknown("响应不是有效的 JSON（HTTP 200 OK）"),
       "",
       1,
       1,
       false},
      {"the status after the loss is another object",
       {Fault::kCloseAfterForwarding},
       {Fault::kLimitError},
       unknown("状态应答中没有有效的 canCheckIn、streak 与 totalPoints"),
       "",
       1,
       1,
       false},
  };
  const std::string opening = loading("开始每日打卡流程") + info("处理钱包 1/1: " + kAddress);
  for (const auto& c : cases) {
    // Unsigned, as a settings file's 0 and 2 are read.
    for (const unsigned retries : {0u, 2u}) {
      SCOPED_TRACE(std::string(c.name) + ", rpc_retries " + std::to_string(retries));
      standin_->control("reset");
      // A relay of its own for each run, so no fault is left over for the next.
      FaultRelay relay(standin_->base_url());
      for (const Fault fault : c.claims) relay.inject("/checkin/simple", fault);
      for (std::size_t k = 0; k < c.statuses.size(); ++k)
        relay.inject("/checkin/status/simple", c.statuses[k], 1, k == 0 ? 1 : 0);
      run_.emplace(configure(dir_, relay.url(), {{"request_timeout_s", 1}, {"rpc_retries", retries}}));
      const std::string out = std::regex_replace(captured([&] { perform_daily_checkins(run_->run); }),
                                                 std::regex("[0-9]+\\.[0-9] 秒后重试"), "{s} 秒后重试");
      const bool retried = retries > 0 && !c.lines_retried.empty();
      const bool checked_in =
          retried ? c.lines_retried.find("打卡结果未知") == std::string::npos : c.checked_in;
      std::string lines = retried ? c.lines_retried : c.lines;
      const std::string port = relay.url().substr(relay.url().rfind(':') + 1);
      for (std::size_t at; (at = lines.find("{port}")) != std::string::npos;) lines.replace(at, 6, port);
      EXPECT_EQ(out, opening + lines +
                         (checked_in ? success("打卡汇总: 新增 1，已打卡 0")
                                     : success("打卡汇总: 新增 0，已打卡 0") + error("失败: 1 个钱包")) +
                         "\n");
      const auto seen = standin_->requests();
      EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                              [](const auto& request) { return request["path"] == "/checkin/simple"; }),
                retries > 0 ? c.claims_taken_retried : c.claims_taken)
          << seen.dump();
    }
  }
}

}  // namespace
}  // namespace tarnwick
