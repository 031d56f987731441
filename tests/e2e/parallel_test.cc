// Wallets worked several at once (--jobs, runtime.parallel_wallets) on two local chains with the
// test contracts and the stand-in points service: --jobs 1 writes what a run without it
// writes, byte for byte; --jobs 4 writes the same wallet blocks whole (in any order), the same
// counts and leaves the same chain state; stops report what is in flight; a key given twice
// never signs twice; the status line shows on a terminal only.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int kWallets = 5;

// The status line's drawing and erasing: what a terminal shows below the blocks.
const std::regex kStatusLine("\r\x1b\\[K|进行中 \\d+/\\d+，完成 \\d+");

std::string without_status_line(const std::string& text) { return std::regex_replace(text, kStatusLine, ""); }

std::string masked_addresses(const std::string& text) {
  static const std::regex address("0x[0-9a-fA-F]{40}");
  return std::regex_replace(text, address, "0x<address>");
}

// A run's lines cut into what comes before the first wallet, each wallet's block (from the
// line that heads it up to the next head), and what comes after the last; the pause lines
// between wallets are left out, as they stand between blocks wherever the wallets finish.
struct Blocks {
  std::string head;
  std::vector<std::string> wallets;
  std::string tail;
};

Blocks split_blocks(std::string text, const std::string& heading, const std::string& tail_start) {
  static const std::regex pause("\\[✓\\] \n等待 [0-9.]+s 后处理下一个钱包...\n");
  text = std::regex_replace(text, pause, "");
  Blocks blocks;
  const std::size_t tail = text.find(tail_start);
  if (tail == std::string::npos) return {text, {}, {}};
  blocks.tail = text.substr(tail);
  const std::string body = text.substr(0, tail);
  const std::regex head(heading);
  std::vector<std::size_t> starts;
  for (std::sregex_iterator it(body.begin(), body.end(), head), end; it != end; ++it)
    starts.push_back(static_cast<std::size_t>(it->position()));
  blocks.head = body.substr(0, starts.empty() ? body.size() : starts.front());
  for (std::size_t i = 0; i < starts.size(); ++i)
    blocks.wallets.push_back(
        body.substr(starts[i], (i + 1 < starts.size() ? starts[i + 1] : body.size()) - starts[i]));
  return blocks;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

class ParallelTest : public ::testing::Test {
 protected:
  ParallelTest() {
    const Json on_sova = deploy(
        sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}, {"accepted", 7}}}});
    portal = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    wbtc = on_sova["wbtc"];
    Json config = base_config(service.base_url(), sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal;
    config["networks"]["sova"]["wbtc"] = wbtc;
    config["networks"]["sova"]["deposit"] = on_sova["vault"];
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    write_config(config);
    // Each wallet holds wBTC and has allowed the vault enough, so a deposit needs no approval
    // (nor the pause after one).
    std::string keys;
    for (int i = 1; i <= kWallets; ++i) {
      keys += std::string(kDevAccounts[i].private_key) + "\n";
      mint(sova.rpc_url(), wbtc, std::string(kDevAccounts[i].address), "100000000");
      approve(sova.rpc_url(), wbtc, std::string(kDevAccounts[i].private_key), on_sova["vault"], "100000000");
    }
    dir.write("accounts.txt", keys);
  }
  void write_config(const Json& config) { dir.write("config/config.json", config.dump(2)); }
  // What the run left: each wallet's nonce on both chains and the stand-in's requests, in an
  // order that does not depend on which wallet went first.
  std::vector<std::string> state() {
    std::vector<std::string> seen;
    for (int i = 1; i <= kWallets; ++i)
      for (const AnvilChain* chain : {&sepolia, &sova})
        seen.push_back(fmt::format("{} nonce {}", kDevAccounts[i].address,
                                   rpc_call(chain->rpc_url(), "eth_getTransactionCount",
                                            {std::string(kDevAccounts[i].address), "latest"})
                                       .get<std::string>()));
    for (const auto& request : service.requests())
      seen.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>() + " " +
                     request["query"].dump());
    if (fs::exists(dir.path() + "/wallets.json"))
      seen.push_back(fmt::format("{} stored", Json::parse(dir.read("wallets.json")).size()));
    return sorted(seen);
  }
  // Both chains and the stand-in back to where the test's run started.
  void rewind() {
    if (!snapshots.empty()) {
      rpc_call(sepolia.rpc_url(), "evm_revert", {snapshots[0]});
      rpc_call(sova.rpc_url(), "evm_revert", {snapshots[1]});
    }
    snapshots = {rpc_call(sepolia.rpc_url(), "evm_snapshot"), rpc_call(sova.rpc_url(), "evm_snapshot")};
    service.control("reset");
    fs::remove(dir.path() + "/wallets.json");
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  AnvilChain sova{{.chain_id = kSovaChainId}};
  PointsStandin service;
  TempDir dir;
  std::string portal, wbtc;
  std::vector<nlohmann::json> snapshots;
};

TEST_F(ParallelTest, OneJobWritesWhatARunWithoutItWritesAndFourWriteTheSameBlocks) {
  struct TestCase {
    std::vector<std::string> args;
    std::string heading;     // the line (a regex) that heads each wallet's block
    std::string tail_start;  // the first line after the last block
    std::size_t blocks;
    int status = 0;
    // Failed wallets and their list, in key order: the third key is no key; the service awards
    // no check-in to the second and fourth wallets.
    bool bad_third_key = false;
    bool unawarded = false;
  };
  const std::string runner = "\\[✓\\] =+\n\\[✓\\] 处理钱包 \\d/5\n";
  const std::string pending = "\\[(✓|✗)\\] 钱包 \\d/5: ";
  const TestCase cases[] = {
      {{"bridge", "0.01", "2"}, runner, "[✅] 全部交易已完成！", 5},
      {{"bridge", "0.01"}, runner, "[✅] 全部交易已完成！", 5, 3, true, false},
      {{"mint", "1"}, runner, "[✅] 全部交易已完成！", 5},
      {{"deposit", "0.001"}, runner, "[✅] 全部交易已完成！", 5},
      {{"checkin"}, "\\[✓\\] 处理钱包 \\d/5: ", "[✅] 打卡汇总: ", 5},
      {{"run-all", "0.01"}, runner, "[✅] 全部钱包的功能（桥接→打卡）已完成！", 5, 3, false, true},
      {{"run-all", "0.01"}, runner, "[✅] 全部钱包的功能（桥接→打卡）已完成！", 5},
      {{"report"}, "\\[⟳\\] 正在加载钱包 \\d: ", "[✅] 完成: ", 5},
      {{"report", "--json"}, "\\[⟳\\] 正在加载钱包 \\d: ", "[✅] 完成: ", 5},
      {{"report", "--csv"}, "\\[⟳\\] 正在加载钱包 \\d: ", "[✅] 完成: ", 5},
      // The chosen wallets only, at their places.
      {{"--wallets", "1,3-4", "bridge", "0.01"}, runner, "[✅] 全部交易已完成！", 3},
      {{"--shard", "2/2", "pending"}, pending, "[✅] 完成: ", 2},
      // A key that is none has its line in its place, without a wallet line before it.
      {{"pending"}, pending, "[✅] 完成: ", 5},
      {{"pending"}, pending, "[✗] 失败: 3 ", 5, 3, true, false},
      // Each new wallet's check-in is followed by a fixed pause of 2 s, so two are enough.
      {{"create", "2"}, "\\[✓\\] 执行每日打卡: ", "[✅] 已创建并打卡 ", 2},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    // A report's data owns standard output; its lines go to standard error.
    const bool data_out = c.args[0] == "report" && c.args.size() > 1;
    // A chain rewound prices its next block afresh, so the hashes differ from run to run; new
    // wallets get new addresses every run. Everything else is the same byte for byte.
    const auto shown = [&](const std::string& text) {
      return c.args[0] == "create" ? masked_addresses(masked_hashes(text)) : masked_hashes(text);
    };
    const auto shown_state = [&](std::vector<std::string> lines) {
      for (std::string& line : lines) line = shown(line);
      return sorted(lines);
    };
    std::vector<SplitRun> runs;
    std::vector<std::vector<std::string>> states;
    std::string keys;
    for (int i = 1; i <= kWallets; ++i)
      keys += (c.bad_third_key && i == 3 ? "0x" + std::string(63, 'a') + "g"
                                         : std::string(kDevAccounts[i].private_key)) +
              "\n";
    dir.write("accounts.txt", keys);
    for (const char* jobs : {"", "1", "4"}) {
      rewind();
      if (c.unawarded)
        for (int i : {2, 4})
          service.preset_checkin(lowered(std::string(kDevAccounts[i].address)), R"({"success":false})");
      std::vector<std::string> args = c.args;
      if (*jobs != '\0') args.insert(args.begin(), {"--jobs", jobs});
      runs.push_back(run_split(dir.path(), args));
      states.push_back(shown_state(state()));
    }
    const SplitRun& today = runs[0];
    const SplitRun& one = runs[1];
    const SplitRun& four = runs[2];
    EXPECT_EQ(today.exit_status, c.status) << today.out << today.err;
    EXPECT_EQ(shown(one.out), shown(today.out));
    EXPECT_EQ(shown(one.err), shown(today.err));
    EXPECT_EQ(one.exit_status, today.exit_status);
    EXPECT_EQ(states[1], states[0]);

    // Four at once: the same blocks, each whole, in the order the wallets finished.
    const std::string& lines_one = data_out ? one.err : one.out;
    const std::string& lines_four = data_out ? four.err : four.out;
    const Blocks expected = split_blocks(shown(lines_one), c.heading, c.tail_start);
    const Blocks got = split_blocks(shown(lines_four), c.heading, c.tail_start);
    ASSERT_EQ(expected.wallets.size(), c.blocks) << lines_one;
    EXPECT_EQ(got.head, expected.head) << lines_four;
    EXPECT_EQ(sorted(got.wallets), sorted(expected.wallets)) << lines_four;
    EXPECT_EQ(got.tail, expected.tail) << lines_four;
    if (c.bad_third_key || c.unawarded) {
      EXPECT_NE(expected.tail.find(c.bad_third_key ? "[✗] 失败: 3 accounts.txt 第 3 行: " : "[✗] 失败: 2 0x"),
                std::string::npos)
          << expected.tail;
    }
    EXPECT_EQ(four.exit_status, one.exit_status);
    EXPECT_EQ(states[2], states[1]);
    // A report's data keeps the order of the keys.
    if (data_out) {
      EXPECT_EQ(four.out, one.out);
    }
    EXPECT_EQ(lines_four.find("进行中"), std::string::npos) << "no status line into a pipe";
  }
}

TEST_F(ParallelTest, AKeyGivenTwiceIsWorkedByOneThreadAtATime) {
  // The first key at three places: run at once, its copies would read one pending nonce and
  // sign the very same bytes, and one transaction would be counted three times.
  const std::string first(kDevAccounts[1].private_key), second(kDevAccounts[2].private_key),
      third(kDevAccounts[3].private_key);
  dir.write("accounts.txt", first + "\n" + second + "\n" + first + "\n" + third + "\n" + first + "\n");
  const SplitRun run = run_split(dir.path(), {"--jobs", "4", "bridge", "0.01"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_TRUE(run.out.ends_with(plain(success("完成: 成功 5，失败 0")))) << run.out;
  const std::vector<std::string> sent = hashes_after(run.out, "交易已发送: ");
  ASSERT_EQ(sent.size(), 5u) << run.out;
  EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), 5u) << "the same bytes signed twice";
  for (const std::string& hash : sent)
    EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {hash})["status"], "0x1") << hash;
  const auto nonce = [&](const DevAccount& account) {
    return from_quantity(
        rpc_call(sepolia.rpc_url(), "eth_getTransactionCount", {std::string(account.address), "latest"}));
  };
  EXPECT_EQ(nonce(kDevAccounts[1]), 3u);
  EXPECT_EQ(nonce(kDevAccounts[2]), 1u);
  EXPECT_EQ(nonce(kDevAccounts[3]), 1u);
}

TEST_F(ParallelTest, TheStatusLineShowsOnATerminalAndNeverInAPipeOrTheLog) {
  struct TestCase {
    const char* name;
    bool terminal;
    bool menu;  // the menu's entry takes runtime.parallel_wallets, asking nothing new
  } cases[] = {
      {"command on a terminal", true, false},
      {"command into a pipe", false, false},
      {"menu on a terminal", true, true},
  };
  Json config = Json::parse(dir.read("config/config.json"));
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    rewind();
    fs::remove(dir.path() + "/run.log");
    config["runtime"]["parallel_wallets"] = c.menu ? 4 : 1;
    write_config(config);
    const std::vector<std::string> command = {"--log", "run.log", "--jobs", "4", "checkin"};
    std::string out;
    if (!c.terminal) {
      const SplitRun run = run_split(dir.path(), command);
      EXPECT_EQ(run.exit_status, 0) << run.out;
      out = run.out;
    } else if (c.menu) {
      PtySession session(dir.path(), {}, TARNWICK_BINARY, {"--log", "run.log"});
      ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "2"}}));
      ASSERT_TRUE(session.expect("\r下次打卡将在 86400 秒后开始...")) << session.transcript();
      session.send_ctrl_c();
      ASSERT_TRUE(session.expect(kAgainPrompt)) << session.transcript();
      session.send_line("n");
      const RunResult result = session.wait();
      EXPECT_EQ(result.exit_status, 0);
      out = result.transcript;
    } else {
      PtySession session(dir.path(), {}, TARNWICK_BINARY, command);
      const RunResult result = session.wait();
      EXPECT_EQ(result.exit_status, 0) << result.transcript;
      out = result.transcript;
    }
    const Blocks blocks =
        split_blocks(plain(without_status_line(out)), "\\[✓\\] 处理钱包 \\d/5: ", "[✅] 打卡汇总: ");
    EXPECT_EQ(blocks.wallets.size(), 5u) << out;
    if (c.terminal) {
      // Drawn as wallets start and end, and erased before the summary.
      EXPECT_NE(out.find("\r\x1b[K进行中 1/5，完成 0"), std::string::npos) << out;
      EXPECT_NE(out.find("进行中 0/5，完成 5\r\x1b[K\x1b[32m[✅] 打卡汇总: 新增 5，已打卡 0"),
                std::string::npos)
          << out;
    } else {
      EXPECT_EQ(out.find("进行中"), std::string::npos) << out;
      EXPECT_EQ(out.find("\x1b[K"), std::string::npos) << out;
    }
    const std::string log = dir.read("run.log");
    EXPECT_NE(log.find("打卡汇总: 新增 5，已打卡 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("进行中"), std::string::npos) << log;
  }
}

// Four wallets whose bridges wait for a block that the test never mines.
class ParallelStopTest : public ::testing::Test {
 protected:
  ParallelStopTest() {
    rpc_call(sepolia.rpc_url(), "evm_setAutomine", {true});
    const std::string portal = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    rpc_call(sepolia.rpc_url(), "evm_setAutomine", {false});
    Json config = base_config(service.base_url(), sepolia.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("config/config.json", config.dump(2));
    std::string keys;
    for (int i = 1; i <= 4; ++i) keys += std::string(kDevAccounts[i].private_key) + "\n";
    dir.write("accounts.txt", keys);
  }
  // True once every wallet's bridge waits in the node's pool.
  bool all_sent() {
    for (int i = 1; i <= 4; ++i)
      if (from_quantity(rpc_call(sepolia.rpc_url(), "eth_getTransactionCount",
                                 {std::string(kDevAccounts[i].address), "pending"})) != 1)
        return false;
    return true;
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId, .no_mining = true}};
  PointsStandin service;
  TempDir dir;
};

TEST_F(ParallelStopTest, AStopEndsEveryWalletAndNamesTheTransactionsInFlight) {
  struct TestCase {
    const char* name;
    int signal;  // 0: Ctrl+C typed at the terminal
    int status;
  } cases[] = {{"Ctrl+C", 0, 130}, {"kill", SIGTERM, 143}};
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no transaction in flight.
    rpc_call(sepolia.rpc_url(), "anvil_dropAllTransactions");
    PtySession session(dir.path(), {}, TARNWICK_BINARY, {"--jobs", "4", "bridge", "0.01"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!all_sent() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(all_sent()) << session.transcript();
    if (c.signal == 0)
      session.send_ctrl_c();
    else
      ::kill(session.pid(), c.signal);
    const RunResult result = session.wait();
    EXPECT_EQ(result.exit_status, c.status);
    const std::string out = plain(without_status_line(result.transcript));
    const Blocks blocks = split_blocks(out, "\\[✓\\] =+\n\\[✓\\] 处理钱包 \\d/4\n", "[⚠] 未确认: ");
    ASSERT_EQ(blocks.wallets.size(), 4u) << out;
    for (int i = 1; i <= 4; ++i) {
      const auto block =
          std::find_if(blocks.wallets.begin(), blocks.wallets.end(), [&](const std::string& b) {
            return b.find("处理钱包 " + std::to_string(i) + "/4\n") != std::string::npos;
          });
      ASSERT_NE(block, blocks.wallets.end()) << out;
      // Each block whole up to the wait the stop broke, which names its transaction there.
      const std::vector<std::string> sent = hashes_after(*block, "交易已发送: ");
      ASSERT_EQ(sent.size(), 1u) << *block;
      const std::regex ending("\\[⟳\\] 交易已发送: " + sent[0] +
                              "\n\\[⚠\\] 交易已发送但尚未确认（等待 [0-9.]+ 秒）: " + sent[0] +
                              "，它仍可能上链\n$");
      EXPECT_TRUE(std::regex_search(*block, ending)) << *block;
      EXPECT_FALSE(rpc_call(sepolia.rpc_url(), "eth_getTransactionByHash", {sent[0]}).is_null());
    }
    EXPECT_EQ(blocks.tail, "[⚠] 未确认: 4 笔交易\n[⚠] 已取消\n") << out;
  }
}

}  // namespace
}  // namespace tarnwick::testing
