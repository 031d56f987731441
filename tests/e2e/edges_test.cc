// Edges an operator meets through the built program: peers' and typed texts shown escaped,
// the failing key named by its place, failures counted at the end of a creation run, and a
// required proxy that does not work keeping every request at home.
#include <gtest/gtest.h>

#include <chrono>

#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string kLoopStart = info("将按每 24.0 小时自动执行每日打卡。按 Ctrl+C 可停止循环并返回菜单。");
// 24 hours are 24 × 3600 = 86400 seconds. The text opens with a carriage return, so the countdown
// is drawn from the start of the current line.
const std::string kFirstCountdown = "\r下次打卡将在 86400 秒后开始...";

// gtest builds a new fixture for every TEST_F, so tests share no service or directory. Cases
// looped over within one test do share them, which is why some loops reset the service and remove
// files first.
class EdgesTest : public ::testing::Test {
 protected:
  // Rewrites the whole config file: the base settings, with the given runtime keys laid over that
  // section and its other keys kept. Tests that need no Sepolia node leave the second argument
  // out.
  void write_config(const Json& runtime = Json::object(),
                    const std::string& sepolia_rpc = "http://127.0.0.1:9") {
    Json config = base_config(service.base_url(), sepolia_rpc);
    config["runtime"].update(runtime);
    dir.write("config/config.json", config.dump(2));
  }
  // Menu 2 to its first countdown, then Ctrl+C and "n".
  RunResult checkin_pass(std::map<std::string, std::string> env = {}) {
    PtySession session(dir.path(), std::move(env));
    EXPECT_TRUE(answer_prompts(session, {{kChoicePrompt, "2"}}));
    // Without a countdown there is no loop to interrupt; waiting for the program to end still
    // hands back a transcript for the caller's comparison to show.
    if (!session.expect(kFirstCountdown)) return session.wait();
    session.send_ctrl_c();
    return leave_at_question(session);
  }
  PointsStandin service;
  TempDir dir;
};

TEST_F(EdgesTest, APointsAnswerCannotSteerTheTerminal) {
  write_config();
  const DevAccount& wallet = kDevAccounts[1];
  dir.write("accounts.txt", std::string(wallet.private_key) + "\n");
  service.preset_status(lowered(std::string(wallet.address)),
                        R"({"canCheckIn":false,"nextCheckIn":"\u001b[2J\u001b[H\r[✅] 打卡成功！\n\u009b31m",)"
                        R"("streak":["\u001b]0;title\u0007"],"totalPoints":"明天\t见"})");
  const RunResult result = checkin_pass();
  const std::string expected = banner() + menu() + kLoopStart + loading("开始每日打卡流程") +
                               info("处理钱包 1/1: " + std::string(wallet.address)) + warn("今天已打卡") +
                               info("下次可打卡时间: \\x1b[2J\\x1b[H\\r[✅] 打卡成功！\\n\\u009b31m") +
                               info("连续: ['\\x1b]0;title\\x07'] 天 | 总积分: 明天\\t见") +
                               success("打卡汇总: 新增 0，已打卡 1") + "\n" + kFirstCountdown;
  // Compares just the part up to the first countdown; what follows depends on when Ctrl+C lands.
  EXPECT_EQ(result.transcript.substr(0, expected.size()), expected);
}

TEST_F(EdgesTest, ATypedAnswerIsEchoedEscaped) {
  write_config();
  struct TestCase {
    const char* entry;
    const char* choice;
    std::vector<PromptAnswer> answers;
    std::string message;
  } cases[] = {
      {"menu 3 amount", "3", {{kAmountPrompt, "\x1b[31m1"}}, "无法转换为数字: '\\x1b[31m1'"},
      {"menu 4 count", "4", {{"请输入新建钱包数量: ", "2\x1b[2K"}}, "无法转换为整数: '2\\x1b[2K'"},
  };
  for (const auto& c : cases) {
    PtySession session(dir.path());
    std::vector<PromptAnswer> steps = {{kChoicePrompt, c.choice}};
    steps.insert(steps.end(), c.answers.begin(), c.answers.end());
    ASSERT_TRUE(answer_prompts(session, steps)) << c.entry;
    // No further answer is sent: a number that cannot be converted ends the program by itself,
    // with the message as its last output and status 0.
    const RunResult result = session.wait();
    EXPECT_TRUE(result.transcript.ends_with(error("致命错误: " + c.message)))
        << c.entry << ": " << result.transcript;
    EXPECT_EQ(result.exit_status, 0) << c.entry;
  }
}

TEST_F(EdgesTest, AKeyWithoutAnAddressIsNamedByWhereItWasRead) {
  write_config();
  // 6 + 57 = 63 hex digits, one short of the 64 of a 32-byte key. The c0ffee start makes any echo
  // of the key easy to find.
  const std::string bad_key = "c0ffee" + std::string(57, '1');
  struct TestCase {
    const char* name;
    std::string accounts;  // empty: no accounts file, keys from the environment
    std::map<std::string, std::string> env;
    std::string source;
    int processed;  // wallets before the bad one
  } cases[] = {
      {"file line, blank lines counted",
       "\n" + std::string(kDevAccounts[1].private_key) + "\n\n" + bad_key + "\n",
       {},
       "accounts.txt 第 4 行",
       1},
      {"environment variable", "", {{"PRIVATE_KEY_1", bad_key}}, "PRIVATE_KEY_1", 0},
  };
  for (const auto& c : cases) {
    service.control("reset");
    // The environment case must not find the accounts file of the case before it. If there is no
    // file yet, the failed removal is ignored.
    std::remove((dir.path() + "/accounts.txt").c_str());
    if (!c.accounts.empty()) dir.write("accounts.txt", c.accounts);
    PtySession session(dir.path(), c.env);
    ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "2"}})) << c.name;
    const RunResult result = session.wait();
    const std::string fatal = "\x1b[31m[✗] 致命错误: 无法从私钥导出地址（" + c.source + "）: ";
    EXPECT_NE(result.transcript.find(fatal), std::string::npos) << c.name << ": " << result.transcript;
    EXPECT_EQ(lowered(result.transcript).find("c0ffee"), std::string::npos) << c.name;
    // Two requests for each good wallet before the bad one: 2 in the file case, 0 in the
    // environment case.
    EXPECT_EQ(service.requests().size(), 2u * static_cast<unsigned>(c.processed)) << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
  }
}

TEST_F(EdgesTest, ACreationRunCountsTheCheckInsThatFailed) {
  write_config();
  struct TestCase {
    const char* name;
    const char* switches;
    std::string tail;
  } cases[] = {
      {"every check-in fails", "status_body=html", error("失败: 1 个钱包打卡")},
      {"nothing fails: the run ends as always", "", ""},
  };
  for (const auto& c : cases) {
    service.control(std::string("reset&") + c.switches);
    std::remove((dir.path() + "/wallets.json").c_str());
    PtySession session(dir.path());
    ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "4"}, {"请输入新建钱包数量: ", "1"}})) << c.name;
    const RunResult result = leave_at_question(session);
    // The success line counts the wallet even when its check-in failed, and the failure count
    // follows directly. With an empty tail the newlines must come right after success, so a
    // failure line there would break the match.
    const std::string end =
        success("已创建并打卡 1 个钱包！") + c.tail + "\n\n" + kAgainPrompt + info("再见！👋");
    EXPECT_TRUE(result.transcript.ends_with(end)) << c.name << ": " << result.transcript;
  }
}

TEST_F(EdgesTest, ARequiredProxyThatFailsSendsNothingDirect) {
  RpcRelay node;  // stands for the Sepolia node: it only has to see whether anything came
  const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(free_port());
  const DevAccount& wallet = kDevAccounts[2];
  dir.write("accounts.txt", std::string(wallet.private_key) + "\n");
  struct TestCase {
    const char* name;
    std::optional<std::string> proxy_file;
    std::string reason;
  } cases[] = {
      {"dead proxy", dead_proxy + "\n",
       "代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送"},
      {"no proxy configured", std::nullopt,
       "未配置代理，而 runtime.proxy_required 要求必须使用代理，请求未发送"},
  };
  for (const auto& c : cases) {
    // The relay is the configured Sepolia node, so a bridge request that went direct would reach
    // it and be seen at the end of the case.
    write_config({{"proxy_required", true}}, node.url());
    std::remove((dir.path() + "/proxy.txt").c_str());
    if (c.proxy_file) dir.write("proxy.txt", *c.proxy_file);
    service.control("reset");

    const RunResult checkin = checkin_pass();
    EXPECT_NE(checkin.transcript.find(error("打卡失败: " + c.reason) + success("打卡汇总: 新增 0，已打卡 0") +
                                      error("失败: 1 个钱包")),
              std::string::npos)
        << c.name << ": " << checkin.transcript;

    PtySession bridge(dir.path());
    ASSERT_TRUE(answer_prompts(bridge, {{kChoicePrompt, "1"}, {kAmountPrompt, "0.01"}, {kCountPrompt, "1"}}));
    const RunResult run = leave_at_question(bridge);
    EXPECT_NE(run.transcript.find(error("桥接失败: " + c.reason)), std::string::npos)
        << c.name << ": " << run.transcript;
    EXPECT_NE(run.transcript.find(bridge_run_end(1)), std::string::npos) << c.name;

    EXPECT_EQ(run.transcript.find("已回退直连"), std::string::npos) << c.name;
    // Looked at after both the check-in and the bridge, so neither may have reached the points
    // service or the node.
    EXPECT_TRUE(service.requests().empty()) << c.name << ": " << service.requests().dump();
    EXPECT_TRUE(node.requests().empty()) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::testing
