// A send whose answer is lost after the node may have taken it: the transaction is sent, the
// chain tells what came of it, and no second copy reaches the node, whether or not the send
// is tried again. Played by a relay in front of anvil that forwards the send and then loses
// the node's answer in each of the ways a busy public node or its gateway does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/fault_relay.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const DevAccount& kWallet = kDevAccounts[1];
const std::string kSend = "eth_sendRawTransaction";

// The wallet's transactions that `chain` mined or holds in its pool.
std::size_t sent_by_wallet(const AnvilChain& chain) {
  std::size_t count = 0;
  for (const auto& tx : all_transactions(chain.rpc_url()))
    count += lowered(tx["from"]) == lowered(std::string(kWallet.address));
  const nlohmann::json pool = rpc_call(chain.rpc_url(), "eth_getBlockByNumber", {"pending", true});
  for (const auto& tx : pool["transactions"])
    count += lowered(tx["from"]) == lowered(std::string(kWallet.address));
  return count;
}

// Both chains with the test contracts behind a relay each; the wallet holds 10 wBTC and has
// allowed the vault twice the 0.5 wBTC a deposit here moves, so a deposit needs no approval
// and a second one would go through as well.
class LostAnswerTest : public ::testing::Test {
 protected:
  explicit LostAnswerTest(bool mining = true)
      : sepolia({.chain_id = kSepoliaChainId, .no_mining = !mining}),
        sova({.chain_id = kSovaChainId, .no_mining = !mining}) {
    for (AnvilChain* chain : {&sepolia, &sova}) rpc_call(chain->rpc_url(), "evm_setAutomine", {true});
    const std::string portal = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    const Json on_sova =
        deploy(sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}}}});
    wbtc = on_sova["wbtc"];
    vault = on_sova["vault"];
    mint(sova.rpc_url(), wbtc, std::string(kWallet.address), "1000000000");
    allow_two_deposits();
    for (AnvilChain* chain : {&sepolia, &sova}) rpc_call(chain->rpc_url(), "evm_setAutomine", {mining});
    dir.write("accounts.txt", std::string(kWallet.private_key) + "\n");
    config = base_config(service.base_url(), sepolia_relay.url(), sova_relay.url());
    config["networks"]["sepolia"]["bridge"] = portal;
    config["networks"]["sova"]["wbtc"] = wbtc;
    config["networks"]["sova"]["deposit"] = vault;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    // A late answer comes after this; a transaction no node holds is given up after 1 s.
    config["runtime"]["request_timeout_s"] = 1;
    config["runtime"]["receipt_timeout_s"] = 1;
  }
  SplitRun run(const std::vector<std::string>& args, int retries) {
    Json settings = config;
    settings["runtime"]["rpc_retries"] = retries;
    dir.write("config/config.json", settings.dump(2));
    return run_split(dir.path(), args);
  }
  // The vault may take twice what a deposit here moves (1 wBTC).
  void allow_two_deposits() {
    approve(sova.rpc_url(), wbtc, std::string(kWallet.private_key), vault, "100000000");
  }
  std::string vault_holds() {
    return eth_call(sova.rpc_url(), wbtc, "0x70a08231" + abi_word(vault));  // balanceOf(vault)
  }
  AnvilChain sepolia;
  AnvilChain sova;
  FaultRelay sepolia_relay{sepolia.rpc_url()};
  FaultRelay sova_relay{sova.rpc_url()};
  PointsStandin service;
  TempDir dir;
  Json config;
  std::string wbtc, vault;
};

struct Action {
  std::vector<std::string> args;
  const char* name;  // of its lines: "{name}成功！TX: {hash}"
  bool on_sova;
};

const Action kActions[] = {
    {{"bridge", "0.01"}, "桥接", false},
    {{"mint", "1"}, "铸造", true},
    // With the allowance in place, a second call shape would deposit a second time.
    {{"deposit", "0.5"}, "存入", true},
};

TEST_F(LostAnswerTest, ASendWhoseAnswerIsLostIsSettledByTheChainAndReachesTheNodeOnce) {
  struct TestCase {
    const char* name;
    Fault fault;
    bool forwarded;  // the node took the bytes
    // A kept connection closed under the send before it was passed on: the chain is asked at
    // once, and the same bytes go once more on a new connection.
    bool resent_at_once = false;
  } cases[] = {
      {"closed without an answer", Fault::kCloseAfterForwarding, true},
      {"an answer cut short", Fault::kCutAfterForwarding, true},
      {"429 from a gateway", Fault::k429AfterForwarding, true},
      {"502 from a gateway", Fault::k502AfterForwarding, true},
      {"504 from a gateway", Fault::k504AfterForwarding, true},
      {"a page that is no JSON-RPC answer", Fault::kHtmlAfterForwarding, true},
      {"an answer after the time limit", Fault::kLateAfterForwarding, true},
      // A busy node that never passed the send on: no node holds it at the end of the wait.
      {"503 before forwarding", Fault::kBusy503, false},
      {"a kept connection closed unread", Fault::kCloseUnforwarded, false, true},
  };
  for (const auto& c : cases) {
    for (const Action& action : kActions) {
      for (const int retries : {0, 2}) {
        SCOPED_TRACE(std::string(c.name) + ", " + action.args[0] + ", retries " + std::to_string(retries));
        FaultRelay& relay = action.on_sova ? sova_relay : sepolia_relay;
        const AnvilChain& chain = action.on_sova ? sova : sepolia;
        if (action.args[0] == "deposit") allow_two_deposits();
        const std::size_t before = sent_by_wallet(chain);
        const int copies = relay.forwarded(kSend);
        const std::string held = vault_holds();
        const auto sends_seen = [&] {
          const std::vector<std::string> methods = relay.methods();
          return std::count(methods.begin(), methods.end(), kSend);
        };
        const auto seen_before = sends_seen();
        relay.inject(kSend, c.fault);
        const SplitRun run = this->run(action.args, retries);

        // Retried, the send the node never got goes out again and is mined.
        const bool mined = c.forwarded || retries > 0 || c.resent_at_once;
        const bool lost_line = c.forwarded || (retries == 0 && !c.resent_at_once);
        EXPECT_EQ(sent_by_wallet(chain) - before, mined ? 1u : 0u) << run.out;
        EXPECT_EQ(relay.forwarded(kSend) - copies, mined ? 1 : 0) << run.out;
        const std::string name = action.name;
        if (lost_line) {
          const std::vector<std::string> lost = hashes_after(run.out, "交易已发送（节点应答丢失）: ");
          ASSERT_EQ(lost.size(), 1u) << run.out;
          const std::string outcome = mined ? success(name + "成功！TX: " + lost[0])
                                            : error(name + "失败: 节点未收到交易: " + lost[0]);
          EXPECT_NE(run.out.find(plain(loading("交易已发送（节点应答丢失）: " + lost[0]) + outcome)),
                    std::string::npos)
              << run.out;
        } else {
          EXPECT_NE(run.out.find(name + "成功！TX: "), std::string::npos) << run.out;
        }
        EXPECT_EQ(run.exit_status, mined ? 0 : 3) << run.out;
        // One send, and a second only for the copy the node never got: no other call shape
        // follows a deposit that went out.
        EXPECT_EQ(sends_seen() - seen_before, lost_line ? 1 : 2) << run.out;
        if (action.args[0] == "deposit") {
          EXPECT_EQ(vault_holds() != held, mined) << run.out;
        }
      }
    }
  }
}

// On a chain that mines only when asked.
class LostAnswerOnAStillChainTest : public LostAnswerTest {
 protected:
  LostAnswerOnAStillChainTest() : LostAnswerTest(/*mining=*/false) {}
};

// The node holds the transaction but has not mined it when the wait ends: it may still land,
// so it is neither sent again nor counted failed.
TEST_F(LostAnswerOnAStillChainTest, ALostAnswerForATransactionTheNodeHoldsIsUnconfirmed) {
  sepolia_relay.inject(kSend, Fault::kCloseAfterForwarding);
  const SplitRun run = this->run({"bridge", "0.01"}, 0);
  const std::vector<std::string> lost = hashes_after(run.out, "交易已发送（节点应答丢失）: ");
  ASSERT_EQ(lost.size(), 1u) << run.out;
  EXPECT_NE(run.out.find(plain(loading("交易已发送（节点应答丢失）: " + lost[0]) +
                               warn("交易已发送但尚未确认（等待 1.0 秒）: " + lost[0] + "，它仍可能上链"))),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.exit_status, 4);
  EXPECT_EQ(sepolia_relay.forwarded(kSend), 1);
  rpc_call(sepolia.rpc_url(), "evm_mine");
  EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {lost[0]})["status"], "0x1");
}

}  // namespace
}  // namespace tarnwick::testing
