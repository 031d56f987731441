// Menu choice 1 on two local chains: the transcript, and what the chains recorded.
#include <gtest/gtest.h>

#include <regex>

#include "eth/abi.h"
#include "eth/account.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/pty_session.h"

namespace tarnwick::testing {
namespace {

const std::string kRule(50, '=');
constexpr const char* kAmountPrompt = "请输入桥接 ETH 数量: ";
constexpr const char* kCountPrompt = "请输入每个钱包交易次数: ";

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string masked_hashes(const std::string& text) {
  return std::regex_replace(text, std::regex("0x[0-9a-f]{64}"), "0x<hash>");
}

std::vector<std::string> hashes_in(const std::string& text, const std::string& after) {
  std::vector<std::string> hashes;
  std::regex pattern(after + "(0x[0-9a-f]{64})");
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    hashes.push_back((*it)[1]);
  return hashes;
}

std::string wallet_header(int i, int n) {
  return info(kRule) + info("处理钱包 " + std::to_string(i) + "/" + std::to_string(n)) + info(kRule);
}

std::string run_start(int wallets, int count) {
  return banner() + menu() + kAmountPrompt + kCountPrompt +
         info("找到 " + std::to_string(wallets) + " 个钱包") +
         info("开始执行 bridge，每个钱包 " + std::to_string(count) + " 笔\n");
}

const std::string kRunEnd = success("全部交易已完成！") + "\n\n" + kAgainPrompt + info("再见！👋");

// The transactions that the wallets sent, leaving out the deployment of the test contracts.
std::vector<nlohmann::json> wallet_transactions(const AnvilChain& chain) {
  std::vector<nlohmann::json> sent;
  for (auto& tx : all_transactions(chain.rpc_url()))
    if (lower(tx["from"]) != lower(std::string(kDevAccounts[0].address))) sent.push_back(tx);
  return sent;
}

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
    EXPECT_TRUE(session.expect(kChoicePrompt));
    session.send_line("1");
    EXPECT_TRUE(session.expect(kAmountPrompt));
    session.send_line(amount);
    EXPECT_TRUE(session.expect(kCountPrompt));
    session.send_line(count);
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

  auto bridge = [](const DevAccount& wallet, int j) {
    return info("第 " + std::to_string(j) + "/2 笔交易") + info("桥接 0.01 ETH 从 Sepolia 到 Sova") +
           info("钱包: " + std::string(wallet.address)) + loading("交易已发送: 0x<hash>") +
           success("桥接成功！TX: 0x<hash>");
  };
  const std::string pause = info("等待 0.0s 后继续...");
  EXPECT_EQ(masked_hashes(result.transcript),
            run_start(2, 2) + wallet_header(1, 2) + bridge(wallets[0], 1) + pause + bridge(wallets[0], 2) +
                info("\n等待 0.0s 后处理下一个钱包...") + wallet_header(2, 2) + bridge(wallets[1], 1) +
                pause + bridge(wallets[1], 2) + kRunEnd);
  EXPECT_EQ(result.exit_status, 0);

  const std::vector<std::string> announced = hashes_in(result.transcript, "交易已发送: ");
  EXPECT_EQ(hashes_in(result.transcript, "桥接成功！TX: "), announced);
  const std::vector<nlohmann::json> sent = wallet_transactions(sepolia);
  ASSERT_EQ(sent.size(), 4u);
  ASSERT_EQ(announced.size(), 4u);
  const std::string wei = "0x2386f26fc10000";  // 10^16
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const DevAccount& wallet = wallets[i / 2];
    const nlohmann::json& tx = sent[i];
    SCOPED_TRACE(tx.dump());
    EXPECT_EQ(tx["hash"], announced[i]);
    EXPECT_EQ(lower(tx["from"]), lower(std::string(wallet.address)));
    EXPECT_EQ(lower(tx["to"]), lower(portal));
    EXPECT_EQ(tx["value"], wei);
    EXPECT_EQ(from_quantity(tx["nonce"]), i % 2);
    const eth::Bytes calldata =
        eth::encode_call("depositTransaction(address,uint256,uint64,bool,bytes)",
                         {*eth::parse_address(wallet.address), *eth::parse_quantity(wei), eth::uint256(21000),
                          false, eth::Bytes{}});
    EXPECT_EQ(tx["input"], eth::to_hex_prefixed(calldata));
    const std::uint64_t v = from_quantity(tx["v"]);  // EIP-155: 35 + 2 * chain id + parity
    EXPECT_TRUE(v == 35 + 2 * kSepoliaChainId || v == 36 + 2 * kSepoliaChainId) << v;
    EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {tx["hash"]})["status"], "0x1");
  }
  EXPECT_TRUE(all_transactions(sova.rpc_url()).empty());
}

TEST_F(BridgeTest, ABadKeyFailsAfterTheProbeAndBeforeAnyRequest) {
  const std::string bad_key = "0x" + std::string(63, 'a') + "g";
  std::string key_message;
  try {
    eth::account_from_key(bad_key);
  } catch (const std::exception& e) {
    key_message = e.what();
  }
  ASSERT_FALSE(key_message.empty());
  write_settings("0x0000000000000000000000000000000000000001", {bad_key});
  // A proxy that is not there: both probes fail, and the warn line shows they were made.
  dir.write("proxy.txt", "http://127.0.0.1:" + std::to_string(free_port()) + "\n");
  RunResult result = run_choice_one("", "");

  EXPECT_EQ(result.transcript, run_start(1, 1) + wallet_header(1, 1) + info("第 1/1 笔交易") +
                                   warn("代理不可用或被限制，已回退直连") +
                                   error("桥接失败: " + key_message) + error("交易失败，继续下一笔...") +
                                   kRunEnd);
  EXPECT_EQ(result.transcript.find(bad_key.substr(2, 40)), std::string::npos);
  // anvil logs every method it is asked; nothing but the test's own look came.
  EXPECT_EQ(sepolia.log().find("eth_"), std::string::npos) << sepolia.log();
  EXPECT_TRUE(wallet_transactions(sepolia).empty());
}

TEST_F(BridgeTest, ARevertingPortalIsAFailureAndTheRunGoesOn) {
  const std::string portal =
      deploy(sepolia.rpc_url(), {{"revertingPortal", nlohmann::json::object()}})["revertingPortal"];
  write_settings(portal, {std::string(kDevAccounts[3].private_key)});
  RunResult result = run_choice_one("0", "2");

  auto failed_bridge = [](int j) {
    return info("第 " + std::to_string(j) + "/2 笔交易") + info("桥接 0.0 ETH 从 Sepolia 到 Sova") +
           info("钱包: " + std::string(kDevAccounts[3].address)) + loading("交易已发送: 0x<hash>") +
           error("桥接失败: 交易已回滚: 0x<hash>") + error("交易失败，继续下一笔...");
  };
  // No pause follows a failed transaction.
  EXPECT_EQ(masked_hashes(result.transcript),
            run_start(1, 2) + wallet_header(1, 1) + failed_bridge(1) + failed_bridge(2) + kRunEnd);
  const std::vector<std::string> announced = hashes_in(result.transcript, "交易已发送: ");
  EXPECT_EQ(hashes_in(result.transcript, "交易已回滚: "), announced);
  const std::vector<nlohmann::json> sent = wallet_transactions(sepolia);
  ASSERT_EQ(sent.size(), 2u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i]["hash"], announced.at(i));
    EXPECT_EQ(rpc_call(sepolia.rpc_url(), "eth_getTransactionReceipt", {sent[i]["hash"]})["status"], "0x0");
  }
}

}  // namespace
}  // namespace tarnwick::testing
