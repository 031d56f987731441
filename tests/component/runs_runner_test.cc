// The action runner over several wallets: its lines, its pauses, and how failures travel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "runs/random_pause.h"
#include "runs/run_settings.h"
#include "runs/runner.h"
#include "settings/config.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/test_run.h"
#include "support/text.h"

namespace tarnwick {
namespace {

using testing::error;
using testing::info;
using testing::kDevAccounts;
using testing::loading;
using testing::masked_hashes;
using testing::success;
using testing::wallet_header;
using testing::warn;

// Each test writes a key file, adjusts the config and then compares everything the runner prints
// with the expected lines in order. A missing, extra or misplaced line or pause therefore fails
// the test.
class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A key set in the developer's shell could otherwise join the wallets of the test.
    unsetenv("PRIVATE_KEY_1");
    config = testing::base_config();
    config["files"] = {{"accounts", dir.path() + "/accounts.txt"}, {"proxy", dir.path() + "/proxy.txt"}};
  }
  // One key per line; an empty list leaves a file that exists but holds no keys.
  void use_keys(const std::vector<std::string>& keys) {
    std::string lines;
    for (const auto& key : keys) lines += key + "\n";
    dir.write("accounts.txt", lines);
  }
  // Runs the runner with the settings of `config` and returns what it wrote.
  std::string run(const std::string& action, double amount, std::int64_t count) {
    // Settings are built from the config at this point, so a test must make its changes before
    // calling run. This stands outside the try block, so escaped reports only what
    // execute_transactions throws.
    testing::TestRun test(config);
    ::testing::internal::CaptureStdout();
    // Exceptions are held back so that the output written before them can still be returned. It
    // also ends the capture, which gtest requires before another one starts.
    try {
      execute_transactions(test.run, action, amount, count);
    } catch (...) {
      escaped = true;
    }
    return ::testing::internal::GetCapturedStdout();
  }
  testing::TempDir dir;
  Json config;
  // Set by run and not cleared again; each test starts with false because its fixture is new.
  bool escaped = false;
};

TEST_F(RunnerTest, NoKeysGiveOneErrorLine) {
  use_keys({});
  EXPECT_EQ(run("bridge", 1, 1), error("未找到任何私钥"));
}

TEST_F(RunnerTest, AnUnknownActionEndsTheRunAtItsFirstTransaction) {
  use_keys({std::string(kDevAccounts[1].private_key), std::string(kDevAccounts[2].private_key)});
  // The output stops after the warning: no second transaction, no second wallet and no closing
  // line. The runner returns normally here rather than throwing.
  EXPECT_EQ(run("swap", 1, 2), info("找到 2 个钱包") + info("开始执行 swap，每个钱包 2 笔\n") +
                                   wallet_header(1, 2) + info("第 1/2 笔交易") + warn("未知操作"));
  EXPECT_FALSE(escaped);
}

TEST_F(RunnerTest, ACountBelowOneStillVisitsEveryWalletWithPauses) {
  // These are not valid keys, yet no error line is expected: without a transaction no address is
  // derived from them.
  use_keys({"k1", "k2"});
  for (std::int64_t count : {0, -3}) {
    const std::string n = std::to_string(count);
    // The action's name is never looked at when no transaction is made.
    EXPECT_EQ(run("swap", 1, count), info("找到 2 个钱包") + info("开始执行 swap，每个钱包 " + n + " 笔\n") +
                                         wallet_header(1, 2) + info("\n等待 0.0s 后处理下一个钱包...") +
                                         wallet_header(2, 2) + success("全部交易已完成！"))
        << count;
  }
}

TEST_F(RunnerTest, ABadPauseBetweenWalletsTravelsOut) {
  use_keys({"k1", "k2"});
  // The bad range gets through the building of the settings and fails only when the pause is due,
  // which is why the first wallet's header is still printed.
  config["runtime"]["delay_between_wallets_ms"] = {{"min", "a"}, {"max", 5}};
  EXPECT_EQ(run("bridge", 1, 0),
            info("找到 2 个钱包") + info("开始执行 bridge，每个钱包 0 笔\n") + wallet_header(1, 2));
  EXPECT_TRUE(escaped);
}

TEST_F(RunnerTest, RandomPauseDrawsWithinTheRangeAndRefusesBadOnes) {
  // The pause between transactions as the settings give it with `range` there (none: absent).
  const auto pause = [&](const std::optional<Json>& range) {
    // A copy, so that one case's range does not carry over to the next.
    Json with = config;
    if (range)
      with["runtime"]["delay_between_txs_ms"] = *range;
    else
      with["runtime"].erase("delay_between_txs_ms");
    return run_settings_from(with).delays.between_txs;
  };
  // The fixed seed makes the draws the same on each run.
  platform::PseudoRandom random(3);
  ::testing::internal::CaptureStdout();
  random_pause(pause(Json{{"min", 100}, {"max", 300}}), "等待 {seconds}s 后继续...", random);
  const std::string line = ::testing::internal::GetCapturedStdout();
  // 100 to 299 ms, shown rounded to a tenth of a second.
  EXPECT_TRUE(line == info("等待 0.1s 后继续...") || line == info("等待 0.2s 后继续...") ||
              line == info("等待 0.3s 后继续..."))
      << line;
  // An object without max, a plain number and no setting at all.
  const std::pair<const char*, std::optional<Json>> bad_ranges[] = {
      {"bad_shape", Json{{"min", 5}}}, {"not_object", Json(5)}, {"missing", std::nullopt}};
  for (const auto& [bad, range] : bad_ranges) {
    // Kept outside the EXPECT_THROW: a bad range must still give a setting, and only the pause
    // itself may refuse it.
    const PauseSetting setting = pause(range);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(random_pause(setting, "x {seconds}", random), std::exception) << bad;
    // The range is checked before the message is printed, so a refused one leaves no output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << bad;
  }
  // A negative draw is announced, then refused by the sleep.
  const PauseSetting negative = pause(Json{{"min", -1500}, {"max", -1500}});
  ::testing::internal::CaptureStdout();
  // Equal ends leave a single possible draw, -1500 ms, which is shown as -1.5 seconds.
  EXPECT_THROW(random_pause(negative, "x {seconds}", random), std::exception);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), info("x -1.5"));
  EXPECT_THROW(delay(-1), std::invalid_argument);
  EXPECT_NO_THROW(delay(0));
}

class RunnerOnChainTest : public RunnerTest {
 protected:
  void SetUp() override {
    // Must run first: it assigns the whole config and would wipe the network entries set below.
    RunnerTest::SetUp();
    // The token is new for each test, so balances start at zero and can be compared exactly.
    token = testing::deploy(sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}})["wbtc"].get<std::string>();
    config["networks"]["sova"]["rpc"] = sova.rpc_url();
    config["networks"]["sova"]["wbtc"] = token;
  }
  // The call data is a four-byte selector followed by the address as one ABI word. The node's
  // answer is returned as raw hex, so callers compare it with an encoded word.
  std::string minted(std::size_t account) {
    std::string data = "70a08231" + testing::abi_word(kDevAccounts[account].address);
    return testing::eth_call(sova.rpc_url(), token, "0x" + data);
  }
  // The account is an index into kDevAccounts, not the wallet's place in the key file. Hashes
  // differ from run to run, so the output must go through masked_hashes before it is compared.
  std::string mint_lines(std::size_t account, int j, int count) {
    return info("第 " + std::to_string(j) + "/" + std::to_string(count) + " 笔交易") +
           info("在 Sova 测试网铸造 0.29 wBTC") +
           info("钱包: " + std::string(kDevAccounts[account].address)) + loading("交易已发送: 0x<hash>") +
           success("铸造成功！TX: 0x<hash>");
  }
  testing::AnvilChain sova{{.chain_id = testing::kSovaChainId}};
  std::string token;
};

TEST_F(RunnerOnChainTest, MintsForEveryWalletWithPausesBetween) {
  use_keys({std::string(kDevAccounts[1].private_key), std::string(kDevAccounts[2].private_key)});
  const std::string out = run("mint", 0.29, 2);
  // Pauses stand only between transactions and between wallets; none follows the last of either.
  EXPECT_EQ(masked_hashes(out), info("找到 2 个钱包") + info("开始执行 mint，每个钱包 2 笔\n") +
                                    wallet_header(1, 2) + mint_lines(1, 1, 2) + info("等待 0.0s 后继续...") +
                                    mint_lines(1, 2, 2) + info("\n等待 0.0s 后处理下一个钱包...") +
                                    wallet_header(2, 2) + mint_lines(2, 1, 2) + info("等待 0.0s 后继续...") +
                                    mint_lines(2, 2, 2) + success("全部交易已完成！"));
  // Each mint gives 28999999 units, not 29000000: the double nearest 0.29 lies slightly below it,
  // and the fraction left after scaling by 10^8 is cut off. Two mints make 57999998.
  for (std::size_t account : {1u, 2u}) EXPECT_EQ(minted(account), "0x" + testing::abi_word(2 * 28999999));
}

TEST_F(RunnerOnChainTest, AFailedTransactionGoesOnWithoutAPause) {
  // The first wallet's key is bad; the second wallet's pause between transactions is bad,
  // which the runner reports as a failure of the transaction before it; that transaction is
  // on chain all the same, so only the first wallet's two count as failed.
  const std::string bad_key = "0x" + std::string(63, '1');
  // The bad key has 63 hex digits, one short of the 64 required.
  use_keys({bad_key, std::string(kDevAccounts[1].private_key)});
  // An empty object has neither min nor max, so each pause between transactions throws.
  config["runtime"]["delay_between_txs_ms"] = Json::object();
  // The key is named by where it was read, never shown.
  const std::string failed = error("铸造失败: 无法从私钥导出地址（" + dir.path() +
                                   "/accounts.txt 第 1 行）: 私钥格式无效（需要 64 位十六进制）") +
                             error("交易失败，继续下一笔...");
  const std::string out = run("mint", 0.29, 2);
  EXPECT_EQ(masked_hashes(out), info("找到 2 个钱包") + info("开始执行 mint，每个钱包 2 笔\n") +
                                    wallet_header(1, 2) + info("第 1/2 笔交易") + failed +
                                    info("第 2/2 笔交易") + failed + info("\n等待 0.0s 后处理下一个钱包...") +
                                    wallet_header(2, 2) + mint_lines(1, 1, 2) +
                                    error("交易失败，继续下一笔...") + mint_lines(1, 2, 2) +
                                    success("全部交易已完成！") + error("失败: 2 笔交易"));
  // The search leaves out the 0x prefix, so the digits would be found even if printed without it.
  EXPECT_EQ(out.find(bad_key.substr(2)), std::string::npos);
  // Both mints of the second wallet reached the chain, although the pause after the first one
  // failed.
  EXPECT_EQ(minted(1), "0x" + testing::abi_word(2 * 28999999));
}

}  // namespace
}  // namespace tarnwick
