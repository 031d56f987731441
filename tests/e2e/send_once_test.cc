// Money on a slow or odd node: every transaction is sent once, a receipt wait that runs out is
// told apart from a failure (status 4), a send the node answers with an error but keeps is
// waited for, and the fee bounds stop a transaction before it is signed.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const DevAccount& kWallet = kDevAccounts[1];
constexpr double kWaitS = 1;  // the receipt wait of every run here

std::string unconfirmed_text(const std::string& hash) {
  return "交易已发送但尚未确认（等待 1.0 秒）: " + hash + "，它仍可能上链";
}
std::string unconfirmed(const std::string& hash) { return warn(unconfirmed_text(hash)); }

// The transactions the wallet sent, mined or still in the pool.
std::vector<nlohmann::json> sent_by_wallet(const AnvilChain& chain) {
  std::vector<nlohmann::json> sent;
  for (auto& tx : all_transactions(chain.rpc_url()))
    if (lowered(tx["from"]) == lowered(std::string(kWallet.address))) sent.push_back(tx);
  const nlohmann::json pool = rpc_call(chain.rpc_url(), "eth_getBlockByNumber", {"pending", true});
  for (auto& tx : pool["transactions"])
    if (lowered(tx["from"]) == lowered(std::string(kWallet.address))) sent.push_back(tx);
  return sent;
}

std::uint64_t nonce_of(const AnvilChain& chain, const char* tag = "latest") {
  return from_quantity(rpc_call(chain.rpc_url(), "eth_getTransactionCount", {kWallet.address, tag}));
}

// The two chains with the test contracts, mining only when the test says so (unless
// `mining`), the wallet holding 10 wBTC and an allowance of 1 wBTC for the vault.
class SendOnceTest : public ::testing::Test {
 protected:
  explicit SendOnceTest(bool mining = false, int accepted_shapes = 7,
                        std::vector<std::string> sepolia_args = {})
      : sepolia({.chain_id = kSepoliaChainId, .no_mining = !mining, .extra_args = std::move(sepolia_args)}),
        sova({.chain_id = kSovaChainId, .no_mining = !mining}) {
    for (AnvilChain* chain : {&sepolia, &sova}) rpc_call(chain->rpc_url(), "evm_setAutomine", {true});
    const Json portals =
        deploy(sepolia.rpc_url(), {{"portal", Json::object()}, {"revertingPortal", Json::object()}});
    portal = portals["portal"];
    reverting = portals["revertingPortal"];
    const Json on_sova =
        deploy(sova.rpc_url(),
               {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}, {"accepted", accepted_shapes}}}});
    wbtc = on_sova["wbtc"];
    vault = on_sova["vault"];
    mint(sova.rpc_url(), wbtc, std::string(kWallet.address), "1000000000");
    approve(sova.rpc_url(), wbtc, std::string(kWallet.private_key), vault, "100000000");
    for (AnvilChain* chain : {&sepolia, &sova}) rpc_call(chain->rpc_url(), "evm_setAutomine", {mining});
    dir.write("accounts.txt", std::string(kWallet.private_key) + "\n");
    config = base_config(service.base_url(), sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal;
    config["networks"]["sova"]["wbtc"] = wbtc;
    config["networks"]["sova"]["deposit"] = vault;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    config["runtime"]["receipt_timeout_s"] = kWaitS;
  }
  SplitRun run(const std::vector<std::string>& args, const Json& settings) {
    dir.write("config/config.json", settings.dump(2));
    return run_split(dir.path(), args);
  }
  std::string vault_holds() {
    return eth_call(sova.rpc_url(), wbtc, "0x70a08231" + abi_word(vault));  // balanceOf(vault)
  }
  AnvilChain sepolia;
  AnvilChain sova;
  PointsStandin service;
  TempDir dir;
  Json config;
  std::string portal, reverting, wbtc, vault;
};

TEST_F(SendOnceTest, AWaitThatRunsOutIsUnconfirmedSentOnceCountedApartAndLandsWithTheNextBlock) {
  struct TestCase {
    std::vector<std::string> args;
    const AnvilChain& chain;
    std::size_t sent;  // transactions of the wallet, each announced once
    std::string count_lines;
  } cases[] = {
      {{"bridge", "0.01", "2"}, sepolia, 2, warn("未确认: 2 笔交易")},
      // The allowance is in place: the deposit is one transaction, and no other call shape
      // follows it while it may still land.
      {{"deposit", "1"}, sova, 1, warn("未确认: 1 笔交易")},
      {{"run-all", "0.01"}, sepolia, 1, warn("未确认: 1 笔交易")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::size_t before = sent_by_wallet(c.chain).size();
    const SplitRun run = this->run(c.args, config);
    const std::vector<std::string> announced = hashes_after(run.out, "交易已发送: ");
    ASSERT_EQ(announced.size(), c.sent) << run.out;
    for (const std::string& hash : announced)
      EXPECT_NE(run.out.find(plain(unconfirmed(hash))), std::string::npos);
    EXPECT_EQ(run.out.find("失败: "), std::string::npos) << run.out;
    // The wallet is listed as unconfirmed, with its first such transaction, never as failed.
    ASSERT_FALSE(announced.empty());
    const std::string listed = warn("未确认: 1 " + std::string(kWallet.address) + ": " +
                                    unconfirmed_text(announced[0]) + (c.sent > 1 ? "（共 2 次未成功）" : ""));
    const std::string summary = "完成: 成功 " + std::string(c.args[0] == "run-all" ? "1" : "0") + "，失败 0";
    EXPECT_TRUE(run.out.ends_with(plain(c.count_lines + listed + warn(summary)))) << run.out;
    EXPECT_EQ(run.exit_status, 4);

    // Each went out once, with its own nonce, and lands with the next block.
    rpc_call(c.chain.rpc_url(), "evm_mine");
    const std::vector<nlohmann::json> sent = sent_by_wallet(c.chain);
    ASSERT_EQ(sent.size() - before, c.sent);
    for (std::size_t i = 0; i < c.sent; ++i) {
      EXPECT_EQ(sent[before + i]["hash"], announced[i]);
      EXPECT_EQ(rpc_call(c.chain.rpc_url(), "eth_getTransactionReceipt", {announced[i]})["status"], "0x1");
    }
  }
  // Exactly the amount asked for, deposited once.
  EXPECT_EQ(vault_holds(), "0x" + abi_word(100000000));
}

// A node that mines a transaction and still answers its send with an error: the program takes
// the hash of the bytes it sent and lets the receipt tell the outcome. An error it cannot read
// so is settled by asking the node whether it holds the transaction.
TEST_F(SendOnceTest, ASendAnsweredWithAnErrorThatSaysTheNodeHoldsItIsWaitedFor) {
  rpc_call(sepolia.rpc_url(), "evm_setAutomine", {true});
  struct TestCase {
    const char* name;
    bool reverting_portal;
    nlohmann::json error;  // what the relay answers after forwarding the send
    bool reverted;
  } cases[] = {
      {"Hardhat's revert",
       true,
       {{"code", -32603},
        {"message", "Error: VM Exception while processing transaction: reverted with reason string 'no'"}},
       true},
      {"Ganache's revert with the hash in data",
       true,
       {{"code", -32000}, {"message", "revert"}, {"data", {{"hash", "0x" + std::string(64, '1')}}}},
       true},
      {"already known, after a resent request",
       false,
       {{"code", -32000}, {"message", "already known"}},
       false},
      // A copy sent again by the HTTP layer itself meets the first, already in the pool.
      {"a refusal in the node's own words for bytes it holds",
       false,
       {{"code", -32000}, {"message", "nonce too low: next nonce 1, tx nonce 0"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RpcRelay relay(sepolia.rpc_url());
    relay.rewrite("eth_sendRawTransaction", [error = c.error](nlohmann::json reply) {
      return nlohmann::json{{"jsonrpc", "2.0"}, {"id", reply["id"]}, {"error", error}};
    });
    Json settings = config;
    settings["networks"]["sepolia"]["rpc"] = relay.url();
    settings["networks"]["sepolia"]["bridge"] = c.reverting_portal ? reverting : portal;
    const std::uint64_t nonce = nonce_of(sepolia);
    const SplitRun run = this->run({"bridge", "0.01"}, settings);

    ASSERT_EQ(nonce_of(sepolia), nonce + 1) << run.out;
    const std::string hash = sent_by_wallet(sepolia).back()["hash"];
    const std::string sent_line = loading("交易已发送: " + hash);
    const std::string outcome =
        c.reverted ? error("桥接失败: 交易已回滚: " + hash) + error("交易失败，继续下一笔...")
                   : success("桥接成功！TX: " + hash);
    EXPECT_NE(run.out.find(plain(sent_line + outcome)), std::string::npos) << run.out;
    EXPECT_EQ(run.exit_status, c.reverted ? 3 : 0);
  }
}

// The next nonce is the larger of the node's pending count and one more than the last the run
// sent: a node whose count leaves out its pool still gets each step with a nonce of its own.
// A count at the bound of EIP-2681 gets nothing signed.
TEST_F(SendOnceTest, EachStepTakesTheNextNonceWhateverTheNodesCountSays) {
  struct TestCase {
    const char* name;
    const char* count;                  // what the node answers eth_getTransactionCount with
    std::vector<std::uint64_t> nonces;  // of the transactions sent, in order
    std::string failure;                // of each step, when none is sent
  } cases[] = {
      {"a count that leaves out the pool", "0x0", {0, 1}, ""},
      {"a count at 2^64 - 1",
       "0xffffffffffffffff",
       {},
       "桥接失败: 交易序号（nonce）18446744073709551615 不小于 2^64 − 1，按 EIP-2681 不能使用，交易未签名"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RpcRelay relay(sepolia.rpc_url());
    relay.rewrite("eth_getTransactionCount", [count = std::string(c.count)](nlohmann::json reply) {
      reply["result"] = count;
      return reply;
    });
    Json settings = config;
    settings["networks"]["sepolia"]["rpc"] = relay.url();
    const std::size_t before = sent_by_wallet(sepolia).size();
    const SplitRun run = this->run({"bridge", "0.01", "2"}, settings);

    const std::vector<std::string> announced = hashes_after(run.out, "交易已发送: ");
    ASSERT_EQ(announced.size(), c.nonces.size()) << run.out;
    std::size_t sends = 0;
    for (const auto& request : relay.requests()) sends += request.method == "eth_sendRawTransaction";
    EXPECT_EQ(sends, c.nonces.size());
    if (c.nonces.empty()) {
      EXPECT_NE(
          run.out.find(plain(error(c.failure) + error("交易失败，继续下一笔...") + info("第 2/2 笔交易"))),
          std::string::npos)
          << run.out;
      EXPECT_EQ(run.exit_status, 3);
      continue;
    }
    for (const std::string& hash : announced)
      EXPECT_NE(run.out.find(plain(unconfirmed(hash))), std::string::npos);
    EXPECT_EQ(run.exit_status, 4);
    rpc_call(sepolia.rpc_url(), "evm_mine");
    const std::vector<nlohmann::json> sent = sent_by_wallet(sepolia);
    ASSERT_EQ(sent.size() - before, c.nonces.size());
    for (std::size_t i = 0; i < c.nonces.size(); ++i) {
      EXPECT_EQ(sent[before + i]["hash"], announced[i]);
      EXPECT_EQ(from_quantity(sent[before + i]["nonce"]), c.nonces[i]);
      EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {announced[i]})["status"], "0x1");
    }
  }
}

// A deposit whose own earlier deposit is still pending finds the allowance spent and approves
// again; the approval's gas is estimated where it will run, after that deposit, so it does not
// run out. A node that knows nothing of the earlier deposit (its pending state is the latest
// block, and it does not hold the transaction) gets the same approval: the run counts what
// its own deposits will spend.
TEST_F(SendOnceTest, APendingDepositOfTheRunCountsAgainstTheAllowance) {
  struct TestCase {
    const char* name;
    bool forgetful;  // the node behind the relay forgets its pool
  } cases[] = {{"a node that holds the deposit", false}, {"a node that forgot it", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rpc_call(sova.rpc_url(), "evm_setAutomine", {true});
    approve(sova.rpc_url(), wbtc, std::string(kWallet.private_key), vault, "100000000");
    rpc_call(sova.rpc_url(), "evm_setAutomine", {false});
    RpcRelay relay(sova.rpc_url());
    if (c.forgetful) {
      relay.rewrite_params("eth_call", [](nlohmann::json params) {
        params[1] = "latest";
        return params;
      });
      relay.answer("eth_getTransactionByHash", R"({"jsonrpc":"2.0","id":{id},"result":null})");
    }
    Json settings = config;
    settings["networks"]["sova"]["rpc"] = relay.url();
    const std::size_t before = sent_by_wallet(sova).size();
    const std::string held = vault_holds();
    const SplitRun run = this->run({"deposit", "1", "2"}, settings);

    // The first step deposits on the allowance there is; the second finds it spent by the
    // first and approves, and its deposit waits for that approval.
    EXPECT_EQ(run.out.find("授权 wBTC 中..."), run.out.rfind("授权 wBTC 中..."));
    const std::size_t second = run.out.find("第 2/2 笔交易");
    ASSERT_NE(second, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("授权 wBTC 中...", second), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with(
        plain(warn("未确认: 2 笔交易") +
              warn("未确认: 1 " + std::string(kWallet.address) + ": " +
                   unconfirmed_text(hashes_after(run.out, "交易已发送: ")[0]) + "（共 2 次未成功）") +
              warn("完成: 成功 0，失败 0"))))
        << run.out;
    EXPECT_EQ(run.exit_status, 4);

    rpc_call(sova.rpc_url(), "evm_mine");
    const std::vector<nlohmann::json> sent = sent_by_wallet(sova);
    ASSERT_EQ(sent.size() - before, 2u) << run.out;  // the deposit and the approval
    EXPECT_EQ(lowered(sent[before]["to"]), lowered(vault));
    EXPECT_EQ(lowered(sent[before + 1]["to"]), lowered(wbtc));
    for (std::size_t i = before; i < sent.size(); ++i)
      EXPECT_EQ(rpc_call(sova.rpc_url(), "eth_getTransactionReceipt", {sent[i]["hash"]})["status"], "0x1")
          << i;
    EXPECT_NE(vault_holds(), held);
    // allowance(wallet, vault): what the approval set, for the next deposit.
    EXPECT_EQ(eth_call(sova.rpc_url(), wbtc,
                       "0xdd62ed3e" + abi_word(std::string(kWallet.address)) + abi_word(vault)),
              "0x" + abi_word(100000000));
  }
}

// On a chain that mines each transaction at once.
class SentAndMinedTest : public SendOnceTest {
 protected:
  explicit SentAndMinedTest(int accepted_shapes = 7, std::vector<std::string> sepolia_args = {})
      : SendOnceTest(true, accepted_shapes, std::move(sepolia_args)) {}
};

class RefusingVaultTest : public SentAndMinedTest {
 protected:
  RefusingVaultTest() : SentAndMinedTest(/*accepted_shapes=*/0) {}
};

// Without the simulated call, the first shape's transaction goes out and reverts: that is the
// deposit's outcome, and no other shape is sent after it.
TEST_F(RefusingVaultTest, WithTheCallSkippedOneRevertedDepositIsSentAndReportedWithItsHash) {
  Json settings = config;
  settings["runtime"]["skip_call_on_deposit"] = true;
  const std::uint64_t nonce = nonce_of(sova);
  const SplitRun run = this->run({"deposit", "1"}, settings);
  EXPECT_EQ(nonce_of(sova), nonce + 1) << run.out;
  const std::string hash = sent_by_wallet(sova).back()["hash"];
  EXPECT_NE(run.out.find(plain(loading("交易已发送: " + hash) + error("存入失败: 交易已回滚: " + hash) +
                               error("交易失败，继续下一笔..."))),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(plain(
      error("失败: 1 笔交易") + error("失败: 1 " + std::string(kWallet.address) + ": 交易已回滚: " + hash) +
      error("完成: 成功 0，失败 1"))))
      << run.out;
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(vault_holds(), "0x" + abi_word(0));
}

// Sepolia's node starts at a base fee of 100 gwei, so it asks between 50 and 101 gwei for gas
// while the test runs (the fee falls by at most an eighth per block), and a type-2 cap (twice
// the base fee and the tip) is above 100 gwei.
class CostlyGasTest : public SentAndMinedTest {
 protected:
  CostlyGasTest() : SentAndMinedTest(7, {"--block-base-fee-per-gas", "100000000000"}) {}
};

// The bounds judge the highest price a unit of gas may cost: a legacy transaction's price, a
// type-2 transaction's cap, so a bound its expected price would pass stops a cap above it.
TEST_F(CostlyGasTest, AFeeAboveABoundFailsBeforeSigningAndLeavesTheNonce) {
  const auto type2 = [](Json& c) { c["networks"]["sepolia"]["tx_type"] = "eip1559"; };
  struct TestCase {
    const char* name;
    std::function<void(Json&)> bound;
    std::string start, end;    // of the failure's reason; empty: the bridge goes out
    const char* type = "0x0";  // of the bridge that goes out
  } cases[] = {
      {"gas price above the network's bound",
       [](Json& c) { c["networks"]["sepolia"]["max_gas_price_gwei"] = 50; }, "节点给出的燃料价格 ",
       " gwei 高于配置项 networks.sepolia.max_gas_price_gwei 的 50.0 gwei，交易未签名"},
      {"gas × price above the fee bound", [](Json& c) { c["runtime"]["max_fee_eth"] = 0.001; },
       "交易的最高燃料费 0.", " ETH，交易未签名"},
      {"both bounds above what is asked",
       [](Json& c) {
         c["networks"]["sepolia"]["max_gas_price_gwei"] = 200;
         c["runtime"]["max_fee_eth"] = 1;
       },
       "", ""},
      {"type 2: the cap above the network's bound",
       [&](Json& c) {
         type2(c);
         c["networks"]["sepolia"]["max_gas_price_gwei"] = 99;
       },
       "交易的最高燃料价格 ",
       " gwei，小费 1 gwei）高于配置项 networks.sepolia.max_gas_price_gwei 的 99.0 gwei，交易未签名"},
      {"type 2: gas × cap above the fee bound",
       [&](Json& c) {
         type2(c);
         c["runtime"]["max_fee_eth"] = 0.001;
       },
       "交易的最高燃料费 0.", " ETH，交易未签名"},
      {"type 2: both bounds above the cap",
       [&](Json& c) {
         type2(c);
         c["networks"]["sepolia"]["max_gas_price_gwei"] = 250;
         c["runtime"]["max_fee_eth"] = 1;
       },
       "", "", "0x2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json settings = config;
    c.bound(settings);
    const std::uint64_t nonce = nonce_of(sepolia);
    const SplitRun run = this->run({"bridge", "0.01"}, settings);
    if (c.start.empty()) {
      EXPECT_EQ(nonce_of(sepolia), nonce + 1);
      EXPECT_EQ(run.exit_status, 0) << run.out;
      EXPECT_EQ(sent_by_wallet(sepolia).back()["type"], c.type);
      continue;
    }
    const std::size_t line = run.out.find("[✗] 桥接失败: " + c.start);
    ASSERT_NE(line, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.end + "\n", line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("交易已发送"), std::string::npos);
    EXPECT_EQ(nonce_of(sepolia, "pending"), nonce);
    EXPECT_EQ(run.exit_status, 3);
  }
}

}  // namespace
}  // namespace tarnwick::testing
