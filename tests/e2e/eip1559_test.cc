// Type-2 (EIP-1559) transactions on a network whose tx_type says so, against anvil in London
// mode: what the chain holds of each, the requests that price them, the dry run's line, a node
// before London, and the check's line. (The fee bounds on the cap are among the bounds of
// send_once_test.)
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "chain/units.h"
#include "eth/hex.h"
#include "eth/uint256.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const DevAccount& kWallet = kDevAccounts[1];

eth::uint256 wei(const nlohmann::json& quantity) {
  return eth::parse_quantity(quantity.get<std::string>()).value();
}

eth::uint256 base_fee_at(const std::string& url, std::uint64_t block) {
  return wei(rpc_call(url, "eth_getBlockByNumber", {to_quantity(block), false})["baseFeePerGas"]);
}

eth::uint256 latest_base_fee(const std::string& url) {
  return wei(rpc_call(url, "eth_getBlockByNumber", {"latest", false})["baseFeePerGas"]);
}

std::uint64_t nonce_of(const AnvilChain& chain, const char* tag = "latest") {
  return from_quantity(rpc_call(chain.rpc_url(), "eth_getTransactionCount", {kWallet.address, tag}));
}

std::vector<nlohmann::json> sent_by_wallet(const AnvilChain& chain) {
  std::vector<nlohmann::json> sent;
  for (auto& tx : all_transactions(chain.rpc_url()))
    if (lowered(tx["from"]) == lowered(std::string(kWallet.address))) sent.push_back(tx);
  return sent;
}

// Both chains with the test contracts, mining each transaction at once; the wallet holds 10
// wBTC and no allowance, so a deposit approves first. Both networks send type 2.
class Eip1559Test : public ::testing::Test {
 protected:
  explicit Eip1559Test(std::vector<std::string> sepolia_args = {"--hardfork", "london"})
      : sepolia({.chain_id = kSepoliaChainId, .extra_args = std::move(sepolia_args)}),
        sova({.chain_id = kSovaChainId, .extra_args = {"--hardfork", "london"}}) {
    config = base_config("http://127.0.0.1:9", sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] =
        deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    const Json on_sova = deploy(
        sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}, {"accepted", 7}}}});
    config["networks"]["sova"]["wbtc"] = on_sova["wbtc"];
    config["networks"]["sova"]["deposit"] = on_sova["vault"];
    mint(sova.rpc_url(), on_sova["wbtc"], std::string(kWallet.address), "1000000000");
    for (const char* network : {"sepolia", "sova"}) config["networks"][network]["tx_type"] = "eip1559";
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("accounts.txt", std::string(kWallet.private_key) + "\n");
  }
  SplitRun run(const std::vector<std::string>& args, const Json& settings) {
    dir.write("config/config.json", settings.dump(2));
    return run_split(dir.path(), args);
  }
  AnvilChain sepolia;
  AnvilChain sova;
  TempDir dir;
  Json config;
};

// Each transaction is type 2 with anvil's tip, its cap twice the base fee of the block it was
// priced at (the one before its own) and the tip; it pays its own block's base fee and the
// tip. The requests of a bridge price it from the latest block and the tip, and its estimate
// carries the two fee fields.
TEST_F(Eip1559Test, BridgesMintsAndDepositsAreType2WithTheCapOfTheBlockBefore) {
  RpcRelay relay(sepolia.rpc_url());
  Json settings = config;
  settings["networks"]["sepolia"]["rpc"] = relay.url();
  struct TestCase {
    std::vector<std::string> args;
    const AnvilChain& chain;
    std::size_t transactions;  // the deposit approves first
  } cases[] = {
      {{"bridge", "0.01"}, sepolia, 1},
      {{"mint", "1"}, sova, 1},
      {{"deposit", "1"}, sova, 2},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::size_t before = sent_by_wallet(c.chain).size();
    const SplitRun run = this->run(c.args, settings);
    ASSERT_EQ(run.exit_status, 0) << run.out;
    const std::vector<nlohmann::json> sent = sent_by_wallet(c.chain);
    ASSERT_EQ(sent.size() - before, c.transactions) << run.out;
    const eth::uint256 tip = wei(rpc_call(c.chain.rpc_url(), "eth_maxPriorityFeePerGas"));
    for (std::size_t i = before; i < sent.size(); ++i) {
      const nlohmann::json tx = rpc_call(c.chain.rpc_url(), "eth_getTransactionByHash", {sent[i]["hash"]});
      SCOPED_TRACE(tx.dump());
      const std::uint64_t block = from_quantity(tx["blockNumber"]);
      EXPECT_EQ(tx["type"], "0x2");
      EXPECT_EQ(from_quantity(tx["chainId"]), c.chain.chain_id());
      EXPECT_EQ(wei(tx["maxPriorityFeePerGas"]), tip);
      EXPECT_EQ(wei(tx["maxFeePerGas"]), 2 * base_fee_at(c.chain.rpc_url(), block - 1) + tip);
      const nlohmann::json receipt = rpc_call(c.chain.rpc_url(), "eth_getTransactionReceipt", {tx["hash"]});
      EXPECT_EQ(receipt["status"], "0x1");
      EXPECT_EQ(wei(receipt["effectiveGasPrice"]), base_fee_at(c.chain.rpc_url(), block) + tip);
    }
  }
  std::vector<std::string> methods = relay.method_runs();
  EXPECT_EQ(methods, (std::vector<std::string>{"eth_getTransactionCount", "eth_getBlockByNumber",
                                               "eth_maxPriorityFeePerGas", "eth_chainId", "eth_estimateGas",
                                               "eth_sendRawTransaction", "eth_getTransactionReceipt"}));
  for (const RelayedRequest& request : relay.requests()) {
    if (request.method != "eth_estimateGas") continue;
    const nlohmann::json& fields = request.params[0];
    EXPECT_TRUE(fields.contains("maxFeePerGas") && fields.contains("maxPriorityFeePerGas")) << fields.dump();
    EXPECT_FALSE(fields.contains("gasPrice")) << fields.dump();
  }
}

// A legacy network beside a type-2 one keeps its transactions as they were: type 0, one gas
// price, asked with eth_gasPrice.
TEST_F(Eip1559Test, ALegacyNetworkBesideKeepsItsGasPriceTransactions) {
  RpcRelay relay(sepolia.rpc_url());
  Json settings = config;
  settings["networks"]["sepolia"]["rpc"] = relay.url();
  settings["networks"]["sepolia"]["tx_type"] = "legacy";
  const SplitRun run = this->run({"bridge", "0.01"}, settings);
  ASSERT_EQ(run.exit_status, 0) << run.out;
  const nlohmann::json tx = sent_by_wallet(sepolia).back();
  EXPECT_EQ(tx["type"], "0x0");
  EXPECT_FALSE(tx.contains("maxFeePerGas")) << tx.dump();
  EXPECT_EQ(
      relay.method_runs(),
      (std::vector<std::string>{"eth_getTransactionCount", "eth_gasPrice", "eth_chainId", "eth_estimateGas",
                                "eth_sendRawTransaction", "eth_getTransactionReceipt"}));
}

// The dry run shows the base fee and the tip, what they come to, and the most the cap lets
// the transaction cost; the total counts what they come to. Nothing is signed.
TEST_F(Eip1559Test, ADryRunShowsTheBaseFeeTheTipAndTheCap) {
  const eth::uint256 base = latest_base_fee(sepolia.rpc_url());
  const eth::uint256 tip = wei(rpc_call(sepolia.rpc_url(), "eth_maxPriorityFeePerGas"));
  const SplitRun run = this->run({"bridge", "0.01", "--dry-run"}, config);
  ASSERT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(nonce_of(sepolia, "pending"), 0u);
  std::smatch line;
  ASSERT_TRUE(
      std::regex_search(run.out, line,
                        std::regex(R"(\[✓\] 将发送: (0x[0-9a-fA-F]{40}) 数额 0\.01 燃料 )"
                                   R"(([0-9]+) × \(基础费用 ([0-9.]+) \+ 小费 ([0-9.]+)\) )"
                                   R"(gwei ≈ ([0-9.]+) ETH（最高 ([0-9.]+) gwei，([0-9.]+) ETH）\n)")))
      << run.out;
  EXPECT_EQ(lowered(std::string(line[1])), lowered(config["networks"]["sepolia"]["bridge"]));
  const eth::uint256 gas{line[2].str()};
  EXPECT_GT(gas, 21000u);
  EXPECT_EQ(line[3], gwei_text(base));
  EXPECT_EQ(line[4], gwei_text(tip));
  EXPECT_EQ(line[5], exact_decimal(gas * (base + tip), 18));
  EXPECT_EQ(line[6], gwei_text(2 * base + tip));
  EXPECT_EQ(line[7], exact_decimal(gas * (2 * base + tip), 18));
  EXPECT_NE(run.out.find("演练合计: 1 笔交易，数额 0.01 ETH，燃料费 ≈ " + std::string(line[5]) +
                         " ETH（未签名，未发送）\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("交易已发送"), std::string::npos);
}

// The check shows a type-2 network's base fee and tip, and a legacy one's gas price as before.
TEST_F(Eip1559Test, TheCheckShowsTheBaseFeeAndTipOfAType2Network) {
  Json settings = config;
  settings["networks"]["sova"]["tx_type"] = "legacy";
  settings["networks"]["sepolia"]["max_gas_price_gwei"] = 1000;
  const std::string base = gwei_text(latest_base_fee(sepolia.rpc_url()));
  const eth::uint256 cap = 2 * latest_base_fee(sepolia.rpc_url()) + 1'000'000'000;
  const SplitRun run = this->run({"check"}, settings);
  EXPECT_NE(run.out.find("[✓] Sepolia 基础费用 " + base + " gwei，小费 1 gwei，最高燃料价格 " +
                         gwei_text(cap) + " gwei\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("[✓] Sova 燃料价格 "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Sova 基础费用"), std::string::npos) << run.out;

  // A cap above the bound is a warning; a node that gives no tip, its recent blocks' median.
  RpcRelay relay(sepolia.rpc_url());
  relay.answer("eth_maxPriorityFeePerGas",
               R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32601,"message":"method not found"}})");
  settings["networks"]["sepolia"]["rpc"] = relay.url();
  settings["networks"]["sepolia"]["max_gas_price_gwei"] = 0.5;
  const SplitRun bounded = this->run({"check"}, settings);
  EXPECT_NE(bounded.out.find("[⚠] Sepolia 基础费用 " + base + " gwei，小费 "), std::string::npos)
      << bounded.out;
  EXPECT_NE(bounded.out.find("（取自近期区块）"), std::string::npos) << bounded.out;
  EXPECT_NE(
      bounded.out.find("，高于配置项 networks.sepolia.max_gas_price_gwei 的 0.5 gwei：交易会在签名前失败\n"),
      std::string::npos)
      << bounded.out;
}

// A node before London has no base fee: every type-2 transaction fails before it is signed,
// with the line that says what to set, and the check fails on it.
class BerlinNodeTest : public Eip1559Test {
 protected:
  BerlinNodeTest() : Eip1559Test({"--hardfork", "berlin"}) {}
};

TEST_F(BerlinNodeTest, AType2TransactionOnANodeWithoutBaseFeeFailsBeforeSigning) {
  const std::string refusal =
      "节点不支持 EIP-1559（最新区块没有 baseFeePerGas），请把配置项 networks.sepolia.tx_type 设为 "
      "\"legacy\"";
  const SplitRun run = this->run({"bridge", "0.01"}, config);
  EXPECT_NE(
      run.out.find(plain(error("桥接失败: " + refusal + "，交易未签名") + error("交易失败，继续下一笔..."))),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("交易已发送"), std::string::npos);
  EXPECT_EQ(nonce_of(sepolia, "pending"), 0u);
  EXPECT_EQ(run.exit_status, 3);

  const SplitRun check = this->run({"check"}, config);
  EXPECT_NE(check.out.find(plain(error("Sepolia " + refusal))), std::string::npos) << check.out;
  EXPECT_EQ(check.exit_status, 3);

  Json legacy = config;
  legacy["networks"]["sepolia"]["tx_type"] = "legacy";
  EXPECT_EQ(this->run({"bridge", "0.01"}, legacy).exit_status, 0);
  EXPECT_EQ(nonce_of(sepolia), 1u);
}

}  // namespace
}  // namespace tarnwick::testing
