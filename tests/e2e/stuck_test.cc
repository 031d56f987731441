// Stuck transactions against anvil without automatic mining: pending lists what waits at each
// wallet's nonces with what the journal and the node know of it, and replace takes a waiting
// transaction's place with a transfer to the wallet itself that pays more, after which the
// next transaction goes through.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "chain/units.h"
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
const std::string kAddress(kWallet.address);

eth::uint256 wei(const nlohmann::json& quantity) {
  return eth::parse_quantity(quantity.get<std::string>()).value();
}

// ⌈value × 1.125⌉.
eth::uint256 an_eighth_more(const eth::uint256& value) { return (value * 9 + 7) / 8; }

std::string fee_text(const nlohmann::json& tx) {
  if (tx["type"] == "0x2")
    return "最高燃料价格 " + gwei_text(wei(tx["maxFeePerGas"])) + " gwei，小费 " +
           gwei_text(wei(tx["maxPriorityFeePerGas"])) + " gwei";
  return "燃料价格 " + gwei_text(wei(tx["gasPrice"])) + " gwei";
}

std::uint64_t nonce_of(const AnvilChain& chain, const char* tag = "latest") {
  return from_quantity(rpc_call(chain.rpc_url(), "eth_getTransactionCount", {kAddress, tag}));
}

nlohmann::json transaction(const AnvilChain& chain, const std::string& hash) {
  return rpc_call(chain.rpc_url(), "eth_getTransactionByHash", {hash});
}

// Both chains with the test contracts; after the setup they mine only when the test says so.
// Sova sends type-2 transactions.
class StuckTest : public ::testing::Test {
 protected:
  StuckTest() {
    config = base_config("http://127.0.0.1:9", sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] =
        deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    config["networks"]["sova"]["wbtc"] = deploy(sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}})["wbtc"];
    config["networks"]["sova"]["tx_type"] = "eip1559";
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    config["runtime"]["receipt_timeout_s"] = 1;
    for (const AnvilChain* chain : {&sepolia, &sova}) rpc_call(chain->rpc_url(), "evm_setAutomine", {false});
    dir.write("accounts.txt", std::string(kWallet.private_key) + "\n");
    dir.write("config/config.json", config.dump(2));
  }
  SplitRun run(const std::vector<std::string>& args) { return run_split(dir.path(), args); }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  AnvilChain sova{{.chain_id = kSovaChainId}};
  TempDir dir;
  Json config;
};

// A bridge (legacy) and a mint (type 2) left waiting; pending names each with its hash, fee
// and age; replace's dry run shows the raised fee and sends nothing; replace sends the
// transfer to the wallet itself at that nonce, the one it replaces leaves the pool, and once
// mined the next transaction of the wallet goes through.
TEST_F(StuckTest, AStuckTransactionIsListedReplacedAndTheNextOneMined) {
  struct TestCase {
    std::vector<std::string> stuck;  // the command that leaves a transaction waiting
    const AnvilChain& chain;
    const char* network;
    const char* label;
    const char* type;
  } cases[] = {
      {{"bridge", "0.01"}, sepolia, "sepolia", "Sepolia", "0x0"},
      {{"mint", "1"}, sova, "sova", "Sova", "0x2"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.label);
    const SplitRun stuck = run(c.stuck);
    ASSERT_EQ(stuck.exit_status, 4) << stuck.out;
    const std::vector<std::string> sent = hashes_after(stuck.out, "交易已发送: ");
    ASSERT_EQ(sent.size(), 1u) << stuck.out;
    const nlohmann::json first = transaction(c.chain, sent[0]);
    EXPECT_EQ(first["type"], c.type);

    const SplitRun pending = run({"pending"});
    const std::string other = std::string(c.label) == "Sepolia" ? "Sova" : "Sepolia";
    EXPECT_EQ(pending.out.find(plain(info("找到 1 个钱包") + info("钱包 1/1: " + kAddress))), 0u)
        << pending.out;
    EXPECT_NE(pending.out.find(plain(warn(std::string(c.label) + ": 1 笔交易待确认（nonce 0）"))),
              std::string::npos)
        << pending.out;
    EXPECT_TRUE(std::regex_search(
        pending.out, std::regex(std::string(R"(\[⚠\] )") + c.label + " nonce 0: " + sent[0] + "，" +
                                fee_text(first) + R"(，已等待 \d+ 秒\n)")))
        << pending.out;
    EXPECT_NE(pending.out.find("[✓] " + other + ": 没有待确认的交易（下一个 nonce 为 "), std::string::npos)
        << pending.out;
    EXPECT_TRUE(pending.out.ends_with(plain(warn("未确认: 1 笔交易") + warn("完成: 成功 1，失败 0"))))
        << pending.out;
    EXPECT_EQ(pending.exit_status, 4);

    // The dry run: the transfer, priced an eighth above what waits.
    const eth::uint256 floor =
        an_eighth_more(wei(first[std::string(c.type) == "0x2" ? "maxFeePerGas" : "gasPrice"]));
    const SplitRun dry = run({"replace", "1", c.network, "0", "--dry-run"});
    EXPECT_EQ(dry.exit_status, 0) << dry.out;
    EXPECT_NE(dry.out.find(plain(info("替换 " + std::string(c.label) + " 上 nonce 0 的交易") +
                                 info("钱包: " + kAddress))),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("[✓] 待替换: " + sent[0] + "，" + fee_text(first) + "，已等待 "),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("[✓] 将发送: " + kAddress + " 数额 0 燃料 21000 × "), std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find(std::string(c.type) == "0x2" ? "（最高 " + gwei_text(floor) + " gwei，"
                                                        : " × " + gwei_text(floor) + " gwei ≈ "),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(dry.out.find("交易已发送"), std::string::npos) << dry.out;
    EXPECT_TRUE(transaction(c.chain, sent[0]).is_object());

    const SplitRun replaced = run({"replace", "1", c.network, "0"});
    EXPECT_EQ(replaced.exit_status, 4) << replaced.out;
    const std::vector<std::string> replacement = hashes_after(replaced.out, "交易已发送: ");
    ASSERT_EQ(replacement.size(), 1u) << replaced.out;
    const nlohmann::json second = transaction(c.chain, replacement[0]);
    ASSERT_TRUE(second.is_object()) << replaced.out;
    EXPECT_EQ(second["type"], c.type);
    EXPECT_EQ(second["nonce"], "0x0");
    EXPECT_EQ(lowered(second["to"]), lowered(kAddress));
    EXPECT_EQ(second["value"], "0x0");
    EXPECT_EQ(second["input"], "0x");
    if (std::string(c.type) == "0x2") {
      EXPECT_GE(wei(second["maxFeePerGas"]), an_eighth_more(wei(first["maxFeePerGas"])));
      EXPECT_GE(wei(second["maxPriorityFeePerGas"]), an_eighth_more(wei(first["maxPriorityFeePerGas"])));
    } else {
      EXPECT_GE(wei(second["gasPrice"]), an_eighth_more(wei(first["gasPrice"])));
    }
    EXPECT_TRUE(transaction(c.chain, sent[0]).is_null()) << "the replaced one left the pool";

    rpc_call(c.chain.rpc_url(), "evm_mine");
    EXPECT_EQ(rpc_call(c.chain.rpc_url(), "eth_getTransactionReceipt", {replacement[0]})["status"], "0x1");
    EXPECT_TRUE(transaction(c.chain, sent[0]).is_null());
    rpc_call(c.chain.rpc_url(), "evm_setAutomine", {true});
    const SplitRun next = run(c.stuck);
    EXPECT_EQ(next.exit_status, 0) << next.out;
    EXPECT_EQ(nonce_of(c.chain), 2u);
    rpc_call(c.chain.rpc_url(), "evm_setAutomine", {false});
  }
}

// What pending says of a transaction it did not send: the node's pool gives its hash and fee,
// not its age; a node that keeps its pool to itself gives neither.
TEST_F(StuckTest, ATransactionSentElsewhereIsKnownByThePoolAlone) {
  const std::string hash = rpc_call(sepolia.rpc_url(), "eth_sendTransaction",
                                    {{{"from", kAddress}, {"to", kAddress}, {"value", "0x1"}}});
  RpcRelay private_pool(sepolia.rpc_url());
  for (const char* method : {"txpool_contentFrom", "txpool_content"})
    private_pool.answer(method,
                        R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32601,"message":"not found"}})");
  struct TestCase {
    const char* name;
    std::string rpc;
    std::string line;
  } cases[] = {
      {"a node that shows its pool", sepolia.rpc_url(),
       "Sepolia nonce 0: " + hash + "，" + fee_text(transaction(sepolia, hash)) + "，发送时间未知"},
      {"a node that does not", private_pool.url(),
       "Sepolia nonce 0: 哈希未知（节点没有公开它的交易池，本程序也没有它的记录）"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    Json settings = config;
    settings["networks"]["sepolia"]["rpc"] = c.rpc;
    dir.write("config/config.json", settings.dump(2));
    const SplitRun pending = run({"pending", "sepolia"});
    EXPECT_NE(pending.out.find(plain(warn("Sepolia: 1 笔交易待确认（nonce 0）") + warn(c.line))),
              std::string::npos)
        << pending.out;
    EXPECT_EQ(pending.out.find("Sova"), std::string::npos) << pending.out;
    EXPECT_EQ(pending.exit_status, 4);
  }
}

// The wallet options choose whom pending asks about; replace takes the POSITION of the whole
// list, and a wallet's key file fault or a position beyond the list stops it.
TEST_F(StuckTest, PendingListsTheChosenWalletsAndReplaceTakesTheWholeListsPosition) {
  const DevAccount& second = kDevAccounts[2];
  dir.write("accounts.txt", std::string(kWallet.private_key) + "\n" + std::string(second.private_key) + "\n");
  const std::string hash =
      rpc_call(sepolia.rpc_url(), "eth_sendTransaction",
               {{{"from", std::string(second.address)}, {"to", kAddress}, {"value", "0x1"}}});
  const SplitRun chosen = run({"--wallets", "2", "pending", "sepolia"});
  EXPECT_EQ(chosen.out.find(plain(info("找到 2 个钱包") + info("本次处理 2 个钱包中的 1 个（--wallets 2）"))),
            0u)
      << chosen.out;
  EXPECT_NE(chosen.out.find(plain(info("钱包 2/2: " + std::string(second.address)) +
                                  warn("Sepolia: 1 笔交易待确认（nonce 0）"))),
            std::string::npos)
      << chosen.out;
  EXPECT_EQ(chosen.out.find("钱包 1/2"), std::string::npos) << chosen.out;
  EXPECT_EQ(chosen.exit_status, 4);

  const SplitRun replaced = run({"replace", "2", "sepolia", "0", "--dry-run"});
  EXPECT_NE(replaced.out.find(plain(info("钱包: " + std::string(second.address)))), std::string::npos)
      << replaced.out;
  EXPECT_NE(replaced.out.find("待替换: " + hash + "，"), std::string::npos) << replaced.out;
  EXPECT_EQ(replaced.exit_status, 0);
}

// Only a nonce that waits can be replaced; anything else fails before a thing is signed, and
// a position beyond the wallets is a usage error.
TEST_F(StuckTest, ANonceThatDoesNotWaitIsRefusedAndNothingIsSent) {
  rpc_call(sepolia.rpc_url(), "evm_setAutomine", {true});
  ASSERT_EQ(run({"bridge", "0.01"}).exit_status, 0);  // nonce 0 mined
  rpc_call(sepolia.rpc_url(), "evm_setAutomine", {false});
  struct TestCase {
    std::string nonce;
    std::string reason;
  } cases[] = {
      {"0", "nonce 0 的交易已上链（Sepolia 上已确认 1 笔），无可替换"},
      {"1", "nonce 1 没有待确认的交易（该钱包在 Sepolia 上没有待确认的交易）"},
      {"18446744073709551615",
       "nonce 18446744073709551615 没有待确认的交易（该钱包在 Sepolia 上没有待确认的交易）"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.nonce);
    const SplitRun replaced = run({"replace", "1", "sepolia", c.nonce});
    EXPECT_NE(replaced.out.find(plain(error("替换失败: " + c.reason))), std::string::npos) << replaced.out;
    EXPECT_TRUE(replaced.out.ends_with(plain(error("失败: 1 笔交易") +
                                             error("失败: 1 " + kAddress + ": " + c.reason) +
                                             error("完成: 成功 0，失败 1"))))
        << replaced.out;
    EXPECT_EQ(replaced.exit_status, 3);
  }
  // One waiting now, at nonce 1: a nonce beyond it names the one that waits.
  ASSERT_EQ(run({"bridge", "0.01"}).exit_status, 4);
  const SplitRun beyond = run({"replace", "1", "sepolia", "2"});
  EXPECT_NE(beyond.out.find("替换失败: nonce 2 没有待确认的交易（Sepolia 上待确认的 nonce 为 1 至 1）\n"),
            std::string::npos)
      << beyond.out;
  EXPECT_EQ(nonce_of(sepolia, "pending"), 2u);

  // The fee bound judges the raised price: a bound the waiting one's price passes stops the
  // replacement before it is signed.
  const std::string waiting = hashes_after(run({"pending"}).out, "Sepolia nonce 1: ").at(0);
  const eth::uint256 price = wei(transaction(sepolia, waiting)["gasPrice"]);
  Json bounded = config;
  bounded["networks"]["sepolia"]["max_gas_price_gwei"] = std::stod(gwei_text(price)) + 0.0625;
  dir.write("config/config.json", bounded.dump(2));
  const SplitRun guarded = run({"replace", "1", "sepolia", "1"});
  EXPECT_NE(guarded.out.find("[✗] 替换失败: 替换交易所需的燃料价格 " + gwei_text(an_eighth_more(price)) +
                             " gwei 高于配置项 networks.sepolia.max_gas_price_gwei 的 "),
            std::string::npos)
      << guarded.out;
  EXPECT_EQ(guarded.out.find("交易已发送"), std::string::npos) << guarded.out;
  EXPECT_EQ(guarded.exit_status, 3);
  EXPECT_TRUE(transaction(sepolia, waiting).is_object());
  dir.write("config/config.json", config.dump(2));

  const SplitRun usage = run({"replace", "2", "sepolia", "1"});
  EXPECT_EQ(usage.exit_status, 2);
  EXPECT_EQ(usage.err, "tarnwick: POSITION 为 2，但只有 1 个钱包（用法见 tarnwick --help）\n");
  EXPECT_EQ(usage.out.find("替换"), std::string::npos) << usage.out;
  EXPECT_EQ(nonce_of(sepolia, "pending"), 2u);
}

}  // namespace
}  // namespace tarnwick::testing
