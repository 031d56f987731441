// Menu choice 2 through a terminal against the stand-in points service: the pass, the
// countdown, Ctrl+C back to the menu frame, and the fatal key.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "support/child_process.h"
#include "support/expected_text.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"
#include "support/tinyproxy.h"

namespace tarnwick::testing {
namespace {

struct Wallet {
  const char* key;
  const char* address;
  const char* lower;
};
constexpr Wallet kWallets[] = {
    {"ac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80",
     "0xf39Fd6e51aad88F6F4ce6aB8827279cffFb92266", "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266"},
    {"0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d",
     "0x70997970C51812dc3A010C7d01b50e0d17dc79C8", "0x70997970c51812dc3a010c7d01b50e0d17dc79c8"},
    {"5de4111afa1a4b94908f83103eb1f1706367c2e68ca870fc3fb9a804cdab365a",
     "0x3C44CdDdB6a900fa2b585dd299e03d12FA4293BC", "0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc"},
};

const std::string kLoopStart = info("将按每 24.0 小时自动执行每日打卡。按 Ctrl+C 可停止循环并返回菜单。");
const std::string kFirstCountdown = "\r下次打卡将在 86400 秒后开始...";
const std::string kStopped = "\n" + warn("已停止自动每日打卡，返回主菜单。") + "\n\n" + kAgainPrompt;
const std::string kGoodbye = info("再见！👋");

std::string first_checkin(const Wallet& wallet, int i, int n) {
  return info("处理钱包 " + std::to_string(i) + "/" + std::to_string(n) + ": " + wallet.address) +
         success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 10") + info("连续天数: 1");
}

class CheckinEntryTest : public ::testing::Test {
 protected:
  void write_config(const nlohmann::ordered_json& runtime = nlohmann::ordered_json::object()) {
    auto config = base_config(service.base_url());
    config["runtime"].update(runtime);
    dir.write("config/config.json", config.dump(2));
  }
  // Ctrl+C in the countdown, then "n": the run's whole transcript after `before`.
  static void stop_and_leave(PtySession& session, RunResult& result) {
    session.send_ctrl_c();
    ASSERT_TRUE(session.expect(kStopped));
    session.send_line("n");
    result = session.wait();
  }
  PointsStandin service;
  TempDir dir;
};

// What lies between the first countdown text and the stop: only further countdown texts.
void expect_countdown_then_stop(const std::string& transcript, const std::string& before) {
  ASSERT_EQ(transcript.substr(0, before.size()), before);
  const std::string tail = kStopped + kGoodbye;
  ASSERT_TRUE(transcript.ends_with(tail)) << transcript.substr(before.size());
  const std::string middle =
      transcript.substr(before.size(), transcript.size() - before.size() - tail.size());
  EXPECT_TRUE(std::regex_match(middle, std::regex("(\r下次打卡将在 8639[0-9] 秒后开始\\.\\.\\.)*")))
      << middle;
}

TEST_F(CheckinEntryTest, APassOverThreeWalletsThenTheCountdownAndCtrlCBackToTheMenu) {
  write_config();
  dir.write("accounts.txt", std::string("\n") + kWallets[0].key + "\r\n  " + kWallets[1].key + " \n\n" +
                                kWallets[2].key + "\n");
  service.preset_status(
      kWallets[1].lower,
      R"({"canCheckIn":false,"nextCheckIn":"2030-01-02T00:00:00Z","streak":3,"totalPoints":150})");
  service.preset_status(kWallets[2].lower, "[1]");
  PtySession session(dir.path());
  ASSERT_TRUE(session.expect(kChoicePrompt));
  session.send_line("2");
  const std::string before =
      banner() + menu() + kLoopStart + loading("开始每日打卡流程") + first_checkin(kWallets[0], 1, 3) +
      info(std::string("处理钱包 2/3: ") + kWallets[1].address) + warn("今天已打卡") +
      info("下次可打卡时间: 2030-01-02T00:00:00Z") + info("连续: 3 天 | 总积分: 150") +
      info(std::string("处理钱包 3/3: ") + kWallets[2].address) + error("打卡失败: 响应不是 JSON 对象") +
      success("打卡汇总: 新增 1，已打卡 1") + error("失败: 1 个钱包") + "\n" + kFirstCountdown;
  ASSERT_TRUE(session.expect(kFirstCountdown)) << session.transcript();
  RunResult result;
  stop_and_leave(session, result);
  expect_countdown_then_stop(result.transcript, before);
  EXPECT_EQ(result.exit_status, 0);
  // One status call per wallet, one check-in call for the first only.
  EXPECT_EQ(service.requests().size(), 4u) << service.requests().dump();
}

TEST_F(CheckinEntryTest, WithoutKeysTheCountdownStartsAtOnce) {
  write_config();
  PtySession session(dir.path());
  ASSERT_TRUE(session.expect(kChoicePrompt));
  session.send_line("2");
  ASSERT_TRUE(session.expect(kFirstCountdown));
  RunResult result;
  stop_and_leave(session, result);
  expect_countdown_then_stop(result.transcript, banner() + menu() + kLoopStart + kFirstCountdown);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(CheckinEntryTest, CtrlCDuringAHangingRequestReturnsToTheMenuFrame) {
  // A limit far beyond the test's own: only Ctrl+C can end this request in time.
  write_config({{"request_timeout_s", 100000}});
  service.control("status_body=hang");
  dir.write("accounts.txt", std::string(kWallets[0].key) + "\n");
  PtySession session(dir.path());
  ASSERT_TRUE(session.expect(kChoicePrompt));
  session.send_line("2");
  const std::string opening = info(std::string("处理钱包 1/1: ") + kWallets[0].address);
  ASSERT_TRUE(session.expect(opening));
  // Ctrl+C must land while the status call is in flight: poll the service's log for it.
  for (int i = 0; i < 3000 && service.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(service.requests().size(), 1u);
  session.send_ctrl_c();
  ASSERT_TRUE(session.expect(kStopped));
  session.send_line("n");
  RunResult result = session.wait();
  EXPECT_EQ(result.transcript,
            banner() + menu() + kLoopStart + loading("开始每日打卡流程") + opening + kStopped + kGoodbye);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(CheckinEntryTest, AKeyWithoutAnAddressEndsTheProgramWithoutShowingIt) {
  write_config();
  struct TestCase {
    const char* name;
    const char* bad_key;
    const char* shown_part;  // a piece of the key that must not show
  } cases[] = {
      {"too short", "C0FFEE1234567890", "c0ffee"},
      {"outside the curve's range", "ffffffffffffffffffffffffffffffffbaaedce6af48a03bbfd25e8cd0364141",
       "baaedce6af48"},
  };
  for (const auto& c : cases) {
    service.control("reset");
    dir.write("accounts.txt",
              std::string(kWallets[0].key) + "\n" + c.bad_key + "\n" + kWallets[1].key + "\n");
    PtySession session(dir.path());
    ASSERT_TRUE(session.expect(kChoicePrompt));
    session.send_line("2");
    RunResult result = session.wait();
    const std::string before =
        banner() + menu() + kLoopStart + loading("开始每日打卡流程") + first_checkin(kWallets[0], 1, 3);
    ASSERT_EQ(result.transcript.substr(0, before.size()), before) << c.name;
    const std::string rest = result.transcript.substr(before.size());
    EXPECT_EQ(rest.rfind("\x1b[31m[✗] 致命错误: ", 0), 0u) << c.name << ": " << rest;
    EXPECT_EQ(rest.find('\n'), rest.size() - 1) << c.name << ": " << rest;
    EXPECT_EQ(lowered(result.transcript).find(c.shown_part), std::string::npos) << c.name << ": " << rest;
    EXPECT_EQ(result.exit_status, 0) << c.name;
  }
}

TEST_F(CheckinEntryTest, ProxyCredentialsNeverShow) {
  TinyproxyOptions auth;
  auth.basic_auth = std::pair<std::string, std::string>{"tarnuser", "s3cretPw"};
  Tinyproxy proxy(auth);
  write_config();
  dir.write("accounts.txt", std::string(kWallets[0].key) + "\n");
  struct TestCase {
    const char* name;
    std::string proxy_url;
    bool proxied;
  } cases[] = {
      {"working proxy with credentials", proxy.url(), true},
      {"dead proxy with credentials", "http://tarnuser:s3cretPw@127.0.0.1:" + std::to_string(free_port()),
       false},
  };
  for (const auto& c : cases) {
    service.control("reset");
    dir.write("proxy.txt", c.proxy_url + "\n");
    PtySession session(dir.path());
    ASSERT_TRUE(session.expect(kChoicePrompt));
    session.send_line("2");
    ASSERT_TRUE(session.expect(kFirstCountdown)) << c.name;
    RunResult result;
    stop_and_leave(session, result);
    const std::string fallback = warn("代理不可用或被限制，已回退直连");
    EXPECT_EQ(result.transcript.find(fallback) != std::string::npos, !c.proxied) << c.name;
    EXPECT_NE(result.transcript.find(success("打卡成功！")), std::string::npos) << c.name;
    for (const char* secret : {"tarnuser", "s3cretPw"})
      EXPECT_EQ(result.transcript.find(secret), std::string::npos) << c.name << ": " << result.transcript;
    const auto seen = service.requests();
    ASSERT_FALSE(seen.empty()) << c.name;
    EXPECT_EQ(header_values(seen.back(), "via").empty(), !c.proxied) << c.name << ": " << seen.back().dump();
  }
}

}  // namespace
}  // namespace tarnwick::testing
