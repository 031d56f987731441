// The check-in client against the stand-in points service: the answers it judges, the calls it
// makes, and the faults it absorbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "points/checkin.h"
#include "runs/checkin_pass.h"
#include "runs/run_settings.h"
#include "settings/config.h"
#include "support/child_process.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/standin_suite.h"
#include "support/test_run.h"

namespace tarnwick {
namespace {

using testing::error;
using testing::header_values;
using testing::info;
using testing::PointsStandin;
using testing::success;
using testing::warn;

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
  const std::string key1 = "ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";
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

}  // namespace
}  // namespace tarnwick
