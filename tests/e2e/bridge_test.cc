// Menu choice 1 on two local chains: the transcript, and what the chains recorded.
#include <gtest/gtest.h>

#include "eth/abi.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/menu_steps.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

// The transactions that the wallets sent, leaving out the deployment of the test contracts.
std::vector<nlohmann::json> wallet_transactions(const AnvilChain& chain) {
  // Account 0 is taken to be the deployer, so a test must not use it as a wallet. Addresses are
  // lowered first because the same address may be written with checksum capitals or without.
  std::vector<nlohmann::json> sent;
  for (auto& tx : all_transactions(chain.rpc_url()))
    if (lowered(tx["from"]) != lowered(std::string(kDevAccounts[0].address))) sent.push_back(tx);
  return sent;
}

// GoogleTest builds a new fixture for each test, so each has two new chains and its own folder:
// nonces start at 0 and the history holds nothing from other tests.
class BridgeTest : public ::testing::Test {
 protected:
  void write_settings(const std::string& portal, const std::vector<std::string>& keys) {
    auto config = base_config("http://127.0.0.1:9", sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/?format=json";
    dir.write("config/config.json", config.dump(2));
    std::string lines;
    for (const auto& key : keys) lines += key + "\n";
    dir.write("accounts.txt", lines);
  }
  // Choice 1 with the two answers, then "n" at the question; the whole run's result.
  RunResult run_choice_one(const std::string& amount, const std::string& count) {
    PtySession session(dir.path());
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(
        answer_prompts(session, {{kChoicePrompt, "1"}, {kAmountPrompt, amount}, {kCountPrompt, count}}));
    // The question comes after all transactions, so this one wait has to cover the whole run.
    EXPECT_TRUE(session.expect(kAgainPrompt, std::chrono::seconds(120))) << session.transcript();
    session.send_line("n");
    return session.wait();
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  AnvilChain sova{{.chain_id = kSovaChainId}};
  TempDir dir;
};

TEST_F(BridgeTest, TwoWalletsBridgeTwiceEach) {
  const std::string portal = deploy(sepolia.rpc_url(), {{"portal", nlohmann::json::object()}})["portal"];
  const DevAccount wallets[] = {kDevAccounts[1], kDevAccounts[2]};
  write_settings(portal, {std::string(wallets[0].private_key), std::string(wallets[1].private_key)});
  RunResult result = run_choice_one("0.01", "2");

  // The lines expected for one successful transfer, j counting from 1. Hashes differ from run to
  // run, so the transcript is compared with 0x<hash> in their place.
  auto bridge = [](const DevAccount& wallet, int j) {
    return info("第 " + std::to_string(j) + "/2 笔交易") + info("桥接 0.01 ETH 从 Sepolia 到 Sova") +
           info("钱包: " + std::string(wallet.address)) + loading("交易已发送: 0x<hash>") +
           success("桥接成功！TX: 0x<hash>");
  };
  // Stands between the two transactions of a wallet, not after its last; between wallets the other
  // waiting line takes its place.
  const std::string pause = info("等待 0.0s 后继续...");
  EXPECT_EQ(masked_hashes(result.transcript),
            bridge_run_start(2, 2) + wallet_header(1, 2) + bridge(wallets[0], 1) + pause +
                bridge(wallets[0], 2) + info("\n等待 0.0s 后处理下一个钱包...") + wallet_header(2, 2) +
                bridge(wallets[1], 1) + pause + bridge(wallets[1], 2) + bridge_run_end());
  EXPECT_EQ(result.exit_status, 0);

  // Read from the unmasked transcript, so the real hashes can be matched with those on the chain.
  const std::vector<std::string> announced = hashes_after(result.transcript, "交易已发送: ");
  EXPECT_EQ(hashes_after(result.transcript, "桥接成功！TX: "), announced);
  const std::vector<nlohmann::json> sent = wallet_transactions(sepolia);
  ASSERT_EQ(sent.size(), 4u);
  // Guards the indexing of announced in the loop below.
  ASSERT_EQ(announced.size(), 4u);
  // 0.01 ETH is 0.01 * 10^18 wei. Nodes write quantities without leading zeros, so comparing the
  // text is enough.
  const std::string wei = "0x2386f26fc10000";  // 10^16
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Wallets are handled one after the other: i = 0 and 1 belong to the first, 2 and 3 to the
    // second.
    const DevAccount& wallet = wallets[i / 2];
    const nlohmann::json& tx = sent[i];
    SCOPED_TRACE(tx.dump());
    EXPECT_EQ(tx["hash"], announced[i]);
    EXPECT_EQ(lowered(tx["from"]), lowered(std::string(wallet.address)));
    EXPECT_EQ(lowered(tx["to"]), lowered(portal));
    EXPECT_EQ(tx["value"], wei);
    // Each wallet counts from 0 on the new chain, so i = 2 is nonce 0 of the second wallet and i =
    // 3 its nonce 1.
    EXPECT_EQ(from_quantity(tx["nonce"]), i % 2);
    // The recipient is the sending wallet itself, and the amount argument repeats the wei sent as
    // the transaction's value.
    const eth::Bytes calldata =
        eth::encode_call("depositTransaction(address,uint256,uint64,bool,bytes)",
                         {*eth::parse_address(wallet.address), *eth::parse_quantity(wei), eth::uint256(21000),
                          false, eth::Bytes{}});
    EXPECT_EQ(tx["input"], eth::to_hex_prefixed(calldata));
    // With Sepolia's chain id, 11155111, this gives 22310257 or 22310258. A typed transaction
    // would carry a bare parity of 0 or 1 instead.
    const std::uint64_t v = from_quantity(tx["v"]);  // EIP-155: 35 + 2 * chain id + parity
    EXPECT_TRUE(v == 35 + 2 * kSepoliaChainId || v == 36 + 2 * kSepoliaChainId) << v;
    EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {tx["hash"]})["status"], "0x1");
  }
  EXPECT_TRUE(all_transactions(sova.rpc_url()).empty());
}

TEST_F(BridgeTest, ABadKeyFailsAfterTheProbeAndBeforeAnyRequest) {
  // The right length, 64 characters after 0x, with just the last one not hexadecimal.
  const std::string bad_key = "0x" + std::string(63, 'a') + "g";
  write_settings("0x0000000000000000000000000000000000000001", {bad_key});
  // A proxy that is not there: both probes fail, and the warn line shows they were made.
  dir.write("proxy.txt", "http://127.0.0.1:" + std::to_string(free_port()) + "\n");
  // Empty answers take the defaults; the expected header and the 1/1 line show a count of one.
  RunResult result = run_choice_one("", "");

  EXPECT_EQ(result.transcript, bridge_run_start(1, 1) + wallet_header(1, 1) + info("第 1/1 笔交易") +
                                   warn("代理不可用或被限制，已回退直连") +
                                   error("桥接失败: 无法从私钥导出地址（accounts.txt 第 1 行）: "
                                         "私钥格式无效（需要 64 位十六进制）") +
                                   error("交易失败，继续下一笔...") + bridge_run_end(1));
  // Skips the 0x and looks for forty characters of the key, so a shortened quote of it would be
  // found too.
  EXPECT_EQ(result.transcript.find(bad_key.substr(2, 40)), std::string::npos);
  // anvil logs every method it is asked; nothing but the test's own look came.
  EXPECT_EQ(sepolia.log().find("eth_"), std::string::npos) << sepolia.log();
  // Has to follow the log check, because this lookup itself sends requests that the node would
  // log.
  EXPECT_TRUE(wallet_transactions(sepolia).empty());
}

TEST_F(BridgeTest, ARevertingPortalIsAFailureAndTheRunGoesOn) {
  const std::string portal =
      deploy(sepolia.rpc_url(), {{"revertingPortal", nlohmann::json::object()}})["revertingPortal"];
  write_settings(portal, {std::string(kDevAccounts[3].private_key)});
  RunResult result = run_choice_one("0", "2");

  // A reverted transaction was still sent and mined, so its hash appears twice: when announced and
  // again in the failure line. An amount entered as 0 is shown as 0.0.
  auto failed_bridge = [](int j) {
    return info("第 " + std::to_string(j) + "/2 笔交易") + info("桥接 0.0 ETH 从 Sepolia 到 Sova") +
           info("钱包: " + std::string(kDevAccounts[3].address)) + loading("交易已发送: 0x<hash>") +
           error("桥接失败: 交易已回滚: 0x<hash>") + error("交易失败，继续下一笔...");
  };
  // No pause follows a failed transaction.
  EXPECT_EQ(masked_hashes(result.transcript), bridge_run_start(1, 2) + wallet_header(1, 1) +
                                                  failed_bridge(1) + failed_bridge(2) + bridge_run_end(2));
  const std::vector<std::string> announced = hashes_after(result.transcript, "交易已发送: ");
  EXPECT_EQ(hashes_after(result.transcript, "交易已回滚: "), announced);
  const std::vector<nlohmann::json> sent = wallet_transactions(sepolia);
  ASSERT_EQ(sent.size(), 2u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // at() throws if fewer hashes were announced than transactions found, as the size of announced
    // is not asserted here.
    EXPECT_EQ(sent[i]["hash"], announced.at(i));
    // Status 0x0 means mined and reverted, so both attempts reached the chain and the first
    // failure did not stop the second.
    EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {sent[i]["hash"]})["status"], "0x0");
  }
}

}  // namespace
}  // namespace tarnwick::testing
