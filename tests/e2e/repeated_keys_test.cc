// The same key listed twice, through the built program: every run over the wallets says which
// wallets share an address before its first wallet, and check warns of them with where each
// copy is written. Both copies are kept and worked.
#include <gtest/gtest.h>

#include <filesystem>

#include "eth/account.h"
#include "eth/keystore.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

std::string key_of(int i) { return std::string(kDevAccounts[i].private_key); }
std::string address_of(int i) { return std::string(kDevAccounts[i].address); }
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class RepeatedKeysTest : public ::testing::Test {
 protected:
  RepeatedKeysTest() { write_config(); }
  void write_config(const nlohmann::ordered_json& files = nlohmann::ordered_json::object()) {
    // No node answers: the chain steps fail at once, after the lines that matter here.
    auto config = base_config(service.base_url());
    config["files"].update(files);
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("config/config.json", config.dump(2));
  }
  PointsStandin service;
  TempDir dir;
};

TEST_F(RepeatedKeysTest, EveryRunSaysItBeforeTheFirstWalletAndCheckWarnsWithTheLines) {
  // Lines 1 and 3 hold one key, written otherwise the second time.
  dir.write("accounts.txt", key_of(1) + "\n" + key_of(2) + "\n" + upper(key_of(1)) + "\n");
  const std::string said = plain(warn("第 1 个与第 3 个钱包是同一地址 " + address_of(1)));
  const std::string opening = plain(info("找到 3 个钱包"));
  struct TestCase {
    std::vector<std::string> args;
    std::string before;  // all that comes before the warning: the run's opening lines
    std::string first;   // the first line of the first wallet
  } cases[] = {
      {{"checkin"}, plain(loading("开始每日打卡流程")), plain(info("处理钱包 1/3: " + address_of(1)))},
      {{"report"}, "", plain(loading("正在加载钱包 1: " + address_of(1)))},
      {{"bridge", "0.01"}, opening + plain(info("开始执行 bridge，每个钱包 1 笔\n")), plain(info(kRule))},
      {{"mint", "1"}, opening + plain(info("开始执行 mint，每个钱包 1 笔\n")), plain(info(kRule))},
      {{"deposit", "1"}, opening + plain(info("开始执行 deposit，每个钱包 1 笔\n")), plain(info(kRule))},
      {{"run-all", "0.01"},
       plain(info("按钱包顺序执行全部功能（桥接→打卡），钱包数: 3")),
       plain(info(kRule))},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.args[0]);
    service.control("reset");
    const SplitRun run = run_split(dir.path(), test.args);
    const std::size_t at = run.out.find(said);
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(said, at + 1), std::string::npos) << "said once: " << run.out;
    EXPECT_EQ(run.out.substr(0, at), test.before) << run.out;
    EXPECT_EQ(run.out.substr(at + said.size(), test.first.size()), test.first) << run.out;
  }
  // The menu's runs are the same walks.
  PtySession session(dir.path());
  ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "1"}, {kAmountPrompt, "0.01"}, {kCountPrompt, "1"}}));
  const RunResult menu = leave_at_question(session);
  EXPECT_EQ(
      menu.transcript.rfind(bridge_run_start(3, 1) + warn("第 1 个与第 3 个钱包是同一地址 " + address_of(1)) +
                                wallet_header(1, 3),
                            0),
      0u)
      << menu.transcript;
  // Both copies are worked.
  const SplitRun checkin = run_split(dir.path(), {"checkin"});
  EXPECT_NE(checkin.out.find(plain(info("处理钱包 3/3: " + address_of(1)))), std::string::npos)
      << checkin.out;
  const SplitRun check = run_split(dir.path(), {"check"});
  EXPECT_NE(check.out.find(plain(info("私钥 3 个，均可导出地址") +
                                 warn("第 1 个与第 3 个钱包是同一地址 " + address_of(1) +
                                      "（accounts.txt 第 1 行、accounts.txt 第 3 行）"))),
            std::string::npos)
      << check.out;
}

TEST_F(RepeatedKeysTest, AKeyFileCopyIsSaidWithTheFilesNames) {
  write_config({{"keystore", "keys"}});
  const std::string password = dir.write("password.txt", "pw\n");
  std::filesystem::create_directories(dir.path() + "/keys");
  for (const auto& [name, i] : {std::pair{"a.json", 1}, {"b.json", 2}, {"c.json", 1}})
    dir.write(
        std::string("keys/") + name,
        eth::encrypt_keystore(eth::account_from_key(key_of(i)), "pw", {.n = 4096, .r = 8, .p = 1}).dump());
  const std::map<std::string, std::string> env = {{"TARNWICK_PASSWORD_FILE", password}};
  const SplitRun run = run_split(dir.path(), {"checkin"}, env);
  EXPECT_NE(run.out.find(plain(loading("开始每日打卡流程") +
                               warn("第 1 个与第 3 个钱包是同一地址 " + address_of(1)) +
                               info("处理钱包 1/3: " + address_of(1)))),
            std::string::npos)
      << run.out;
  const SplitRun check = run_split(dir.path(), {"check"}, env);
  EXPECT_NE(check.out.find(plain(warn("第 1 个与第 3 个钱包是同一地址 " + address_of(1) +
                                      "（密钥文件 a.json、密钥文件 c.json）"))),
            std::string::npos)
      << check.out;
}

}  // namespace
}  // namespace tarnwick::testing
