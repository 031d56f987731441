// Faults outside the chains through the built program: a points service that hangs or storms
// with error statuses, a proxy that dies between two calls, a full disk under wallets.json, and
// Ctrl+C at the prompts of the entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <thread>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/tinyproxy.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string kFirstCountdown = "\r下次打卡将在 86400 秒后开始...";
const std::string kGoodbye = info("再见！👋");

std::string address_of(int wallet) { return std::string(kDevAccounts[wallet].address); }

// What the pass writes for one wallet after its "处理钱包" line.
std::string checked_in(int) {
  return success("打卡成功！") + info("本次获得积分: 10") + info("总积分: 10") + info("连续天数: 1");
}
std::string no_keys_answered(int) {
  return warn("今天已打卡") + info("下次可打卡时间: None") + info("连续: None 天 | 总积分: None");
}
std::string nothing(int) { return {}; }

// Menu 2 from the loop's first line to the menu question's answer "n", for the wallets
// 1..n of kDevAccounts, each followed by `lines`; the wallets in neither count are failures.
std::string checkin_run(int n, const std::function<std::string(int)>& lines, int new_ones, int already) {
  const int failed = n - new_ones - already;
  std::string text = banner() + menu() +
                     info("将按每 24.0 小时自动执行每日打卡。按 Ctrl+C 可停止循环并返回菜单。") +
                     loading("开始每日打卡流程");
  for (int i = 1; i <= n; ++i)
    text += info("处理钱包 " + std::to_string(i) + "/" + std::to_string(n) + ": " + address_of(i)) + lines(i);
  return text +
         success("打卡汇总: 新增 " + std::to_string(new_ones) + "，已打卡 " + std::to_string(already)) +
         (failed > 0 ? error("失败: " + std::to_string(failed) + " 个钱包") : "") + "\n" + kFirstCountdown +
         "\n" + warn("已停止自动每日打卡，返回主菜单。") + "\n\n" + kAgainPrompt + kGoodbye;
}

// The countdown may tick once more before Ctrl+C lands; only its first text is fixed.
std::string without_later_ticks(const std::string& transcript) {
  return std::regex_replace(transcript, std::regex("\r下次打卡将在 8639[0-9] 秒后开始\\.\\.\\."), "");
}

// Hands `text` to the next program that opens the FIFO `path` for reading. `before` runs once
// that reader is there and before anything is written, so it happens between two reads.
bool feed_fifo(const std::string& path, const std::string& text, const std::function<void()>& before = {}) {
  int fd = -1;
  for (int i = 0; i < 6000 && fd < 0; ++i) {
    fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO while no one reads
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) return false;
  if (before) before();
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

class FaultTest : public ::testing::Test {
 protected:
  void write_settings(int wallets, const Json& runtime = Json::object()) {
    Json config = base_config(service.base_url());
    config["runtime"].update(runtime);
    dir.write("config/config.json", config.dump(2));
    std::string lines;
    for (int i = 1; i <= wallets; ++i) lines += std::string(kDevAccounts[i].private_key) + "\n";
    dir.write("accounts.txt", lines);
  }
  // Menu 2 until its first countdown text, `during` meanwhile; then Ctrl+C and "n".
  RunResult run_checkin_entry(const std::function<void()>& during = {}) {
    PtySession session(dir.path());
    EXPECT_TRUE(session.expect(kChoicePrompt));
    session.send_line("2");
    if (during) during();
    EXPECT_TRUE(session.expect(kFirstCountdown)) << session.transcript();
    session.send_ctrl_c();
    RunResult result = leave_at_question(session);
    result.transcript = without_later_ticks(result.transcript);
    return result;
  }
  // The methods of the calls the service saw, e.g. "GET POST GET".
  std::string methods_seen() const {
    std::string methods;
    for (const auto& request : service.requests())
      methods += (methods.empty() ? "" : " ") + request.at("method").get<std::string>();
    return methods;
  }
  PointsStandin service;
  TempDir dir;
};

TEST_F(FaultTest, AServiceHangingPastTheLimitFailsEachWalletAndThePassGoesOn) {
  write_settings(2, {{"request_timeout_s", 1}});
  const std::string timed_out =
      "打卡失败: 等待 127.0.0.1:" + std::to_string(service.port()) + " 应答超时（请求可能已送达）";
  struct TestCase {
    const char* switches;
    const char* methods;
    const char* after;  // what the line says after the time-out
  } cases[] = {
      {"status_body=hang", "GET GET", ""},
      // A claim timed out after it went out may have counted: the status says it did not, so
      // it is made once more, and no more.
      {"checkin_body=hang", "GET POST GET POST GET GET POST GET POST GET", "（应答丢失，状态显示仍未打卡）"},
  };
  for (const auto& c : cases) {
    service.control(std::string("reset&") + c.switches);
    RunResult result = run_checkin_entry();
    EXPECT_EQ(result.transcript, checkin_run(
                                     2, [&](int) { return error(timed_out + c.after); }, 0, 0))
        << c.switches;
    EXPECT_EQ(result.exit_status, 0) << c.switches;
    EXPECT_EQ(methods_seen(), c.methods) << c.switches;
  }
}

TEST_F(FaultTest, StormsOfErrorStatusesAreJudgedByTheBodiesAlone) {
  write_settings(3);
  struct TestCase {
    const char* switches;
    std::function<std::string(int)> lines;
    int new_ones, already;
    const char* methods;
  } cases[] = {
      {"status=500", checked_in, 3, 0, "GET POST GET POST GET POST"},
      {"status=429&body=error", no_keys_answered, 0, 3, "GET GET GET"},
      {"checkin_status=429&checkin_body=error", nothing, 0, 0, "GET POST GET POST GET POST"},
      // A page is no answer: its status says what came back, never the JSON reader's own words.
      {"status=502&body=html",
       [](int) { return error("打卡失败: 响应不是有效的 JSON（HTTP 502 Bad Gateway）"); }, 0, 0,
       "GET GET GET"},
  };
  for (const auto& c : cases) {
    service.control(std::string("reset&") + c.switches);
    RunResult result = run_checkin_entry();
    EXPECT_EQ(result.transcript, checkin_run(3, c.lines, c.new_ones, c.already)) << c.switches;
    EXPECT_EQ(result.exit_status, 0) << c.switches;
    EXPECT_EQ(methods_seen(), c.methods) << c.switches;
  }
}

TEST_F(FaultTest, AProxyKilledBetweenTheStatusAndTheCheckInCallGivesWayToADirectCall) {
  Tinyproxy proxy;
  write_settings(1, {{"ip_echo_url", service.base_url() + "/ip"}});
  // The program reads the proxy file afresh before each call; as a FIFO it waits for the
  // test at each read, so the proxy can be stopped exactly between the two calls.
  const std::string fifo = dir.path() + "/proxy.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  RunResult result = run_checkin_entry([&] {
    ASSERT_TRUE(feed_fifo(fifo, proxy.url() + "\n"));
    // The status call is through once the service saw it and the next read has begun.
    for (int i = 0; i < 6000 && service.requests().size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(feed_fifo(fifo, proxy.url() + "\n", [&] { proxy.stop(); }));
  });

  EXPECT_EQ(result.transcript,
            checkin_run(
                1, [](int i) { return warn("代理不可用或被限制，已回退直连") + checked_in(i); }, 1, 0));
  EXPECT_EQ(result.exit_status, 0);
  const Json seen = service.requests();
  ASSERT_EQ(seen.size(), 3u) << seen.dump();
  const char* paths[] = {"/health", "/checkin/status/simple", "/checkin/simple"};
  const bool proxied[] = {true, true, false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].at("path"), paths[i]) << seen[i].dump();
    EXPECT_EQ(!header_values(seen[i], "via").empty(), proxied[i]) << seen[i].dump();
  }
}

TEST_F(FaultTest, AFullDiskOnSaveLeavesWalletsJsonByteForByte) {
  TmpfsMount tmpfs(dir.path(), "size=64k,mode=0700");
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.why();
  write_settings(0);
  // About 40 KB of records on a 64 KB file system: a second copy of them cannot fit.
  Json records = Json::array();
  for (int i = 0; records.dump(2).size() < 40000; ++i) {
    char address[43], key[65];
    std::snprintf(address, sizeof address, "0x%040d", i);
    std::snprintf(key, sizeof key, "%064d", i);
    records.push_back({{"address", address}, {"privateKey", key}, {"mnemonic", nullptr}});
  }
  const std::string stored = records.dump(2);
  dir.write("wallets.json", stored);

  PtySession session(dir.path());
  ASSERT_TRUE(
      answer_prompts(session, {{kChoicePrompt, "4"}, {"请输入新建钱包数量: ", "2"}, {kAgainPrompt, "n"}}));
  RunResult result = session.wait();

  std::string transcript =
      std::regex_replace(result.transcript, std::regex("0x[0-9a-fA-F]{40}"), "0x<address>");
  transcript = std::regex_replace(transcript, std::regex("\\.wallets\\.json\\.tarnwick-tmp-[A-Za-z0-9]{6}"),
                                  ".wallets.json.<tmp>");
  EXPECT_EQ(
      transcript,
      banner() + menu() + "请输入新建钱包数量: " + info("正在创建 2 个新钱包...") +
          success("钱包 1 已创建: 0x<address>") + success("钱包 2 已创建: 0x<address>") +
          error(std::string("钱包未保存，以上地址不可使用，请勿转入资金: 写入 .wallets.json.<tmp> 失败: ") +
                std::strerror(ENOSPC)) +
          "\n\n" + kAgainPrompt + kGoodbye);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(dir.read("wallets.json"), stored);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"accounts.txt", "config", "wallets.json"}));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(FaultTest, CtrlCAtEachPromptOfTheEntriesCancels) {
  write_settings(1);
  struct TestCase {
    const char* name;
    const char* choice;
    std::vector<std::string> answers;  // given before the prompt that is cut off
    std::string prompts;               // every prompt shown
  } cases[] = {
      {"menu 1, amount", "1", {}, kAmountPrompt},
      // The amount is converted only once both are read, so a bad one does not show yet.
      {"menu 1, count after an amount that does not convert",
       "1",
       {"abc"},
       std::string(kAmountPrompt) + kCountPrompt},
      {"menu 3, amount", "3", {}, kAmountPrompt},
      {"menu 3, count", "3", {"0.01"}, std::string(kAmountPrompt) + kCountPrompt},
      {"menu 4, count", "4", {}, "请输入新建钱包数量: "},
  };
  for (const auto& c : cases) {
    PtySession session(dir.path());
    ASSERT_TRUE(session.expect(kChoicePrompt)) << c.name;
    session.send_line(c.choice);
    for (const std::string& answer : c.answers) session.send_line(answer);
    ASSERT_TRUE(session.expect(c.prompts)) << c.name;
    session.send_raw("12");  // half typed
    session.send_ctrl_c();
    RunResult result = session.wait();
    EXPECT_EQ(result.transcript, banner() + menu() + c.prompts + warn("已取消")) << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/wallets.json")) << c.name;
  }
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace tarnwick::testing
