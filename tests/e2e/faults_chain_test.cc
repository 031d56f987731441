// Faults of the chain side through the built program: a node that dies or stops answering in
// the middle of the transaction pipeline, and Ctrl+C during each kind of wait of menus 1 and 3.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/menu_steps.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// Hashes are returned unmasked, so they must be taken from the raw transcript; after masked_hashes
// each one would read 0x<hash> and could not be looked up on the chain.
std::vector<std::string> announced_hashes(const std::string& text) {
  return hashes_after(text, "交易已发送: ");
}

// The number is an index into kDevAccounts. Wallets count from 1, because write_settings leaves
// account 0 out of accounts.txt and mined_bridges relies on that gap.
std::string address_of(int wallet) { return std::string(kDevAccounts[wallet].address); }

// One bridge of 0.01 ETH up to the point where the pipeline takes over.
std::string bridge_opening(int wallet) {
  return info("桥接 0.01 ETH 从 Sepolia 到 Sova") + info("钱包: " + address_of(wallet));
}

// Text of one bridge that was sent and confirmed, the j-th of count for its wallet. It holds the
// placeholder 0x<hash>, so it matches a transcript only after masked_hashes.
std::string runner_bridge(int wallet, int j, int count) {
  return info("第 " + std::to_string(j) + "/" + std::to_string(count) + " 笔交易") + bridge_opening(wallet) +
         loading("交易已发送: 0x<hash>") + success("桥接成功！TX: 0x<hash>");
}

// A failed bridge prints two error lines, the reason and then the notice that the run goes on with
// the next one.
std::string failure(const std::string& reason) {
  return error("桥接失败: " + reason) + error("交易失败，继续下一笔...");
}

std::string node(int port) { return "127.0.0.1:" + std::to_string(port); }

// A Sepolia with the portal deployed. A chain that mines only on request mines the deployment.
struct Sepolia {
  explicit Sepolia(bool no_mining) : chain({.chain_id = kSepoliaChainId, .no_mining = no_mining}) {
    // The deployment has to be mined before a bridge can use the portal, so automatic mining is on
    // just for that step.
    if (no_mining) rpc_call(chain.rpc_url(), "evm_setAutomine", {true});
    portal = deploy(chain.rpc_url(), {{"portal", nlohmann::json::object()}})["portal"];
    // Switched off again so that a bridge sent later stays pending and its receipt wait lasts
    // until the test interrupts it.
    if (no_mining) rpc_call(chain.rpc_url(), "evm_setAutomine", {false});
  }
  // The transactions the wallets sent and that were mined.
  std::vector<nlohmann::json> mined_bridges() {
    std::vector<nlohmann::json> sent;
    // Transactions from account 0 are skipped because it is not one of the wallets. Both addresses
    // are lowercased first, since the same address may be written in different letter case.
    for (auto& tx : all_transactions(chain.rpc_url()))
      if (lowered(tx["from"]) != lowered(address_of(0))) sent.push_back(tx);
    return sent;
  }
  AnvilChain chain;
  std::string portal;
};

// Holds the working directory that the program runs in. A test calls write_settings before start,
// because the program is launched in that directory, and it may call both again for another case.
class ChainFaultTest : public ::testing::Test {
 protected:
  // Wallets are dev accounts 1..wallets.
  void write_settings(const std::string& rpc, const std::string& portal, int wallets,
                      const Json& runtime = Json::object()) {
    Json config = base_config("http://127.0.0.1:9", rpc, "http://127.0.0.1:9");
    config["networks"]["sepolia"]["bridge"] = portal;
    // The given keys replace those of base_config and the rest stay. A nested object is replaced
    // whole, which is why the delay cases give both min and max.
    config["runtime"].update(runtime);
    dir.write("config/config.json", config.dump(2));
    std::string lines;
    for (int i = 1; i <= wallets; ++i) lines += std::string(kDevAccounts[i].private_key) + "\n";
    dir.write("accounts.txt", lines);
  }
  std::unique_ptr<PtySession> start(const char* entry, const std::string& count) {
    auto session = std::make_unique<PtySession>(dir.path());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return the session. A failed prompt is therefore recorded and the test carries on.
    EXPECT_TRUE(
        answer_prompts(*session, {{kChoicePrompt, entry}, {kAmountPrompt, "0.01"}, {kCountPrompt, count}}));
    return session;
  }
  static RunResult leave(PtySession& session) {
    return leave_at_question(session, std::chrono::seconds(120));
  }
  TempDir dir;
};

// Two wallets with two bridges each make four attempts. The node dies after the first is sent, so
// that one ends as unconfirmed and the other three fail, hence bridge_run_end(3, 1).
TEST_F(ChainFaultTest, ANodeKilledDuringTheReceiptWaitLeavesTheSentBridgeUnconfirmedAndFailsTheRest) {
  Sepolia sepolia(/*no_mining=*/true);
  write_settings(sepolia.chain.rpc_url(), sepolia.portal, 2);
  auto session = start("1", "2");
  ASSERT_TRUE(session->expect("交易已发送: "));
  ASSERT_TRUE(session->expect("\n"));  // the whole line: the receipt wait has begun
  sepolia.chain.kill();
  RunResult result = leave(*session);

  // The wait's own query may be cut off in flight or refused; either names the method and node.
  const int port = sepolia.chain.port();
  // The dots are escaped because this address goes into a regular expression; node(port) gives the
  // plain form for direct comparison.
  const std::string at = "127\\.0\\.0\\.1:" + std::to_string(port);
  const std::string transcript =
      std::regex_replace(std::regex_replace(masked_hashes(result.transcript),
                                            std::regex("eth_getTransactionReceipt: (无法连接 " + at + "|与 " +
                                                       at + " 的连接在应答完成前中断（请求可能已送达）|与 " +
                                                       at + " 的连接中断（请求未发出）)"),
                                            "eth_getTransactionReceipt: <cut off>"),
                         std::regex("等待 [0-9.]+ 秒"), "等待 <s> 秒");
  // Later bridges stop at their nonce query. The node is already gone by then, so a single wording
  // is expected here, unlike for the receipt query.
  const std::string refused = failure("eth_getTransactionCount: 无法连接 " + node(port));
  auto failed_bridge = [&](int wallet, int j) {
    return info("第 " + std::to_string(j) + "/2 笔交易") + bridge_opening(wallet) + refused;
  };
  // The sent bridge is in the node's pool whatever became of the node: never a failure.
  EXPECT_EQ(transcript, bridge_run_start(2, 2) + wallet_header(1, 2) + info("第 1/2 笔交易") +
                            bridge_opening(1) + loading("交易已发送: 0x<hash>") +
                            warn("交易已发送但尚未确认（等待 <s> 秒）: 0x<hash>，它仍可能上链（查询回执失败: "
                                 "eth_getTransactionReceipt: <cut off>）") +
                            info("等待 0.0s 后继续...") + failed_bridge(1, 2) +
                            info("\n等待 0.0s 后处理下一个钱包...") + wallet_header(2, 2) +
                            failed_bridge(2, 1) + failed_bridge(2, 2) + bridge_run_end(3, 1));
  EXPECT_EQ(result.exit_status, 0);
}

// The chain mines normally and the relay holds back just the receipt queries. The program
// therefore cannot see that its bridges succeeded, and both must count as unconfirmed, not as
// failed.
TEST_F(ChainFaultTest, ReceiptQueriesLeftUnansweredPastTheLimitLeaveTheBridgeUnconfirmed) {
  Sepolia sepolia(/*no_mining=*/false);
  RpcRelay relay(sepolia.chain.rpc_url());
  // Set before the program starts, so that even the first receipt query is held.
  relay.hold("eth_getTransactionReceipt");
  write_settings(relay.url(), sepolia.portal, 1, {{"request_timeout_s", 1}});
  auto session = start("1", "2");
  RunResult result = leave(*session);

  const int port = std::stoi(relay.url().substr(relay.url().rfind(':') + 1));
  const std::string timed_out =
      "eth_getTransactionReceipt: 等待 " + node(port) + " 应答超时（请求可能已送达）";
  auto sent_then_lost = [&](int j) {
    return info("第 " + std::to_string(j) + "/2 笔交易") + bridge_opening(1) +
           loading("交易已发送: 0x<hash>") +
           warn("交易已发送但尚未确认（等待 <s> 秒）: 0x<hash>，它仍可能上链（查询回执失败: " + timed_out +
                "）");
  };
  EXPECT_EQ(
      std::regex_replace(masked_hashes(result.transcript), std::regex("等待 [0-9.]+ 秒"), "等待 <s> 秒"),
      bridge_run_start(1, 2) + wallet_header(1, 1) + sent_then_lost(1) + info("等待 0.0s 后继续...") +
          sent_then_lost(2) + bridge_run_end(0, 2));
  // Both were mined all the same: each announced hash is on the chain, with nonces 0 and 1.
  const std::vector<std::string> announced = announced_hashes(result.transcript);
  const std::vector<nlohmann::json> mined = sepolia.mined_bridges();
  // The sizes are asserted before the loop, which indexes both lists with the same i.
  ASSERT_EQ(mined.size(), 2u);
  ASSERT_EQ(announced.size(), 2u);
  for (std::size_t i = 0; i < mined.size(); ++i) {
    EXPECT_EQ(mined[i]["hash"], announced[i]);
    // Nonces 0 and 1 show that the second bridge did not replace the unconfirmed first one.
    EXPECT_EQ(from_quantity(mined[i]["nonce"]), i);
  }
}

TEST_F(ChainFaultTest, CtrlCDuringEachWaitOfABridgeRun) {
  const std::string stopped = run_all_stopped_end();
  const std::string stopped_in_wait =
      warn("交易已发送但尚未确认（等待 <s> 秒）: 0x<hash>，它仍可能上链") + warn("未确认: 1 笔交易");
  // One row per wait. The pauses of 60000 ms and the request limit of 100000 s are far longer than
  // the test needs, so Ctrl+C is what ends the wait.
  struct TestCase {
    const char* name;
    const char* entry;
    int wallets;
    int count;
    Json runtime;
    bool no_mining;
    const char* held;     // a method the node leaves unanswered, or nullptr
    std::string marker;   // the text after which Ctrl+C is pressed; empty: when `held` came
    std::string written;  // the whole transcript, hashes masked
    // How many wallet transactions are on the chain at the end: 1 where the first bridge completed
    // before the pause, 0 where mining is off or nothing was sent.
    std::size_t mined;
  } cases[] = {
      {"pause between transactions",
       "1",
       1,
       2,
       {{"delay_between_txs_ms", {{"min", 60000}, {"max", 60000}}}},
       false,
       nullptr,
       info("等待 60.0s 后继续..."),
       bridge_run_start(1, 2) + wallet_header(1, 1) + runner_bridge(1, 1, 2) + info("等待 60.0s 后继续...") +
           warn("已取消"),
       1},
      {"pause between wallets",
       "1",
       2,
       1,
       {{"delay_between_wallets_ms", {{"min", 60000}, {"max", 60000}}}},
       false,
       nullptr,
       info("\n等待 60.0s 后处理下一个钱包..."),
       bridge_run_start(2, 1) + wallet_header(1, 2) + runner_bridge(1, 1, 1) +
           info("\n等待 60.0s 后处理下一个钱包...") + warn("已取消"),
       1},
      // What is outstanding is said before the stop line.
      {"receipt wait", "1", 1, 1, Json::object(), true, nullptr, "交易已发送: ",
       bridge_run_start(1, 1) + wallet_header(1, 1) + info("第 1/1 笔交易") + bridge_opening(1) +
           loading("交易已发送: 0x<hash>") + stopped_in_wait + warn("已取消"),
       0},
      {"gas price request held by the node",
       "1",
       1,
       1,
       {{"request_timeout_s", 100000}},
       false,
       "eth_gasPrice",
       "",
       bridge_run_start(1, 1) + wallet_header(1, 1) + info("第 1/1 笔交易") + bridge_opening(1) +
           warn("已取消"),
       0},
      {"receipt wait inside the run-all pass", "3", 1, 1, Json::object(), true, nullptr, "交易已发送: ",
       banner() + menu() + kAmountPrompt + kCountPrompt +
           info("将按每 24.0 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
           info("按钱包顺序执行全部功能（桥接→打卡），钱包数: 1") + info(kRule) + info("处理钱包 1/1") +
           info("使用代理: 未使用代理") + info(kRule) + info("钱包地址: " + address_of(1)) +
           info("[桥接] 第 1/1 笔") + bridge_opening(1) + loading("交易已发送: 0x<hash>") + stopped_in_wait +
           stopped,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sepolia sepolia(c.no_mining);
    // Declared after the chain and before the session, so destruction runs in reverse: session
    // first, then the relay, then the chain it forwards to.
    std::optional<RpcRelay> relay;
    if (c.held) relay.emplace(sepolia.chain.rpc_url()).hold(c.held);
    write_settings(relay ? relay->url() : sepolia.chain.rpc_url(), sepolia.portal, c.wallets, c.runtime);
    auto session = start(c.entry, std::to_string(c.count));
    // A held request prints nothing to wait for, so the relay's record of requests is polled
    // instead, up to 6000 times at 10 ms, about a minute.
    if (c.held) {
      auto seen = [&] {
        for (const auto& request : relay->requests())
          if (request.method == c.held) return true;
        return false;
      };
      for (int i = 0; i < 6000 && !seen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(seen()) << session->transcript();
    } else {
      ASSERT_TRUE(session->expect(c.marker, std::chrono::seconds(120))) << session->transcript();
      // The marker 交易已发送: stops in front of the hash. Pressing Ctrl+C there could cut into the
      // line, so its end is awaited first.
      if (!c.marker.ends_with("\n")) {
        ASSERT_TRUE(session->expect("\n"));  // the rest of the line
      }
    }
    session->send_ctrl_c();
    // Entry 3 goes back to the menu question after the stop and needs an answer; entry 1 ends the
    // program by itself. The conversion to std::string compares the text, where two char pointers
    // would compare addresses.
    if (std::string(c.entry) == "3") {
      ASSERT_TRUE(session->expect(kAgainPrompt));
      session->send_line("n");
    }
    RunResult result = session->wait();
    EXPECT_EQ(
        std::regex_replace(masked_hashes(result.transcript), std::regex("等待 [0-9.]+ 秒"), "等待 <s> 秒"),
        c.written);
    EXPECT_EQ(result.exit_status, 0);

    // Nothing sent is lost: the node holds every announced hash, mined or still pending.
    const std::vector<std::string> announced = announced_hashes(result.transcript);
    EXPECT_EQ(sepolia.mined_bridges().size(), c.mined);
    for (const std::string& hash : announced) {
      // Asked of the chain directly, not through the relay. Looking up by hash finds pending
      // transactions too, whereas a receipt exists only once a transaction is mined.
      const nlohmann::json tx = rpc_call(sepolia.chain.rpc_url(), "eth_getTransactionByHash", {hash});
      ASSERT_TRUE(tx.is_object()) << hash;
      // A pending transaction has a null blockNumber, so it must be null exactly in the cases
      // without mining.
      EXPECT_EQ(tx["blockNumber"].is_null(), c.no_mining) << hash;
    }
    // With the gas price request held, the bridge must stop before sending. No hash is announced
    // then, so the loop above checks nothing and this check covers the case.
    if (relay) {
      for (const auto& request : relay->requests()) EXPECT_NE(request.method, "eth_sendRawTransaction");
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
