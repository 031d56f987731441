// Menu 1 with settings that must not lead to a transaction: a contract address that is zero or
// still the example's placeholder, and a node of another chain than the settings name. Each is
// one failed bridge with a line naming the setting, and the wallet's nonce stays where it was.
#include <gtest/gtest.h>

#include <string>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/menu_steps.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const DevAccount& kWallet = kDevAccounts[1];

// The example settings as shipped, pointed at local peers, with delays the test can wait for.
Json example_settings(const std::string& sepolia_rpc) {
  Json config = Json::parse(read_file(source_path("config/config.example.json")));
  config["api_base"] = "http://127.0.0.1:9";
  config["networks"]["sepolia"]["rpc"] = sepolia_rpc;
  return config;
}

// One bridge of 0.01 ETH from the one wallet through menu 1, up to its outcome lines.
std::string one_bridge(const std::string& outcome, int failed = 0) {
  return bridge_run_start(1, 1) + wallet_header(1, 1) + info("第 1/1 笔交易") +
         info("桥接 0.01 ETH 从 Sepolia 到 Sova") + info("钱包: " + std::string(kWallet.address)) + outcome +
         bridge_run_end(failed);
}

std::string failed(const std::string& reason) {
  return error("桥接失败: " + reason) + error("交易失败，继续下一笔...");
}

RunResult run_menu_one(const TempDir& dir, const Json& config) {
  dir.write("config/config.json", config.dump(2));
  dir.write("accounts.txt", std::string(kWallet.private_key) + "\n");
  PtySession session(dir.path());
  EXPECT_TRUE(answer_prompts(session, {{kChoicePrompt, "1"}, {kAmountPrompt, "0.01"}, {kCountPrompt, "1"}}));
  return leave_at_question(session, std::chrono::seconds(60));
}

std::uint64_t nonce_of(const AnvilChain& chain) {
  return from_quantity(rpc_call(chain.rpc_url(), "eth_getTransactionCount", {kWallet.address, "latest"}));
}

TEST(ChainGuardsTest, AZeroOrPlaceholderBridgeAddressFailsNamingTheSettingAndAsksTheNodeNothing) {
  AnvilChain chain;
  RpcRelay relay(chain.rpc_url());
  const std::string not_an_address =
      "配置项 networks.sepolia.bridge 不是合约地址（应为 0x 加 40 位十六进制数字），请填写实际的合约地址";
  const std::string zero = "配置项 networks.sepolia.bridge 是零地址，请填写实际的合约地址";
  struct TestCase {
    const char* name;
    Json bridge;  // null: the example's own placeholder
    std::string reason;
  } cases[] = {
      {"the example's placeholder", nullptr, not_an_address},
      {"zero", "0x0000000000000000000000000000000000000000", zero},
      {"zero, capital prefix, no checksum", "0X0000000000000000000000000000000000000000", zero},
      {"zero without a prefix", std::string(40, '0'), zero},
      {"39 digits", "0x000000000000000000000000000000000000001", not_an_address},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Json config = example_settings(relay.url());
    if (!c.bridge.is_null()) config["networks"]["sepolia"]["bridge"] = c.bridge;
    const RunResult result = run_menu_one(dir, config);
    EXPECT_EQ(result.transcript, one_bridge(failed(c.reason), 1)) << c.name;
    EXPECT_EQ(result.exit_status, 0) << c.name;
  }
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_EQ(nonce_of(chain), 0u);
}

TEST(ChainGuardsTest, ANodeOfAnotherChainIdThanTheSettingGetsNothingSigned) {
  struct TestCase {
    const char* name;
    std::uint64_t node_chain;
    Json setting;  // networks.sepolia.chain_id; the example sets 11155111
    bool refused;
  } cases[] = {
      {"mainnet behind a Sepolia address", 1, 11155111, true},
      {"another test chain", kSovaChainId, 11155111, true},
      {"Sepolia as required", kSepoliaChainId, 11155111, false},
      {"no requirement", 1, nullptr, false},
  };
  for (const auto& c : cases) {
    AnvilChain chain({.chain_id = c.node_chain});
    const std::string portal = deploy(chain.rpc_url(), {{"portal", nlohmann::json::object()}})["portal"];
    RpcRelay relay(chain.rpc_url());
    TempDir dir;
    Json config = example_settings(relay.url());
    config["networks"]["sepolia"]["bridge"] = portal;
    config["networks"]["sepolia"]["chain_id"] = c.setting;
    const RunResult result = run_menu_one(dir, config);

    if (c.refused) {
      EXPECT_EQ(result.transcript,
                one_bridge(failed("节点的链 ID 为 " + std::to_string(c.node_chain) +
                                  "，配置项 networks.sepolia.chain_id 要求 11155111，交易未签名"),
                           1))
          << c.name;
      // Asked up to the chain id, and no further.
      EXPECT_EQ(relay.method_runs(),
                (std::vector<std::string>{"eth_getTransactionCount", "eth_gasPrice", "eth_chainId"}))
          << c.name;
      EXPECT_EQ(nonce_of(chain), 0u) << c.name;
    } else {
      // Exactly what a run without the setting writes.
      EXPECT_EQ(masked_hashes(result.transcript),
                one_bridge(loading("交易已发送: 0x<hash>") + success("桥接成功！TX: 0x<hash>")))
          << c.name;
      EXPECT_EQ(nonce_of(chain), 1u) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
