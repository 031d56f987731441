// Mint and deposit with contract addresses that must not be sent to, and a Sova node of another
// chain id than the settings require: what each writes, and that nothing reaches the chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/deposit.h"
#include "chain/mint.h"
#include "eth/account.h"
#include "runs/run_settings.h"
#include "settings/config.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/rpc_relay.h"
#include "support/test_run.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const DevAccount& kWallet = kDevAccounts[3];
// A text that is not 0x and 40 hex digits, so it has to draw the not_an_address message and not
// the zero-address one.
const std::string kPlaceholder = "填写存入合约地址 0x…";
// Well formed and not zero, so it passes the address checks. No contract has to exist there,
// because the tests that keep it stop before any request.
const std::string kSomeContract = "0x00000000000000000000000000000000000000aa";

std::string not_an_address(const std::string& name) {
  return "配置项 " + name + " 不是合约地址（应为 0x 加 40 位十六进制数字），请填写实际的合约地址";
}
std::string zero(const std::string& name) { return "配置项 " + name + " 是零地址，请填写实际的合约地址"; }

// Keeps what was written apart from what was thrown, because the two differ: some failures reach
// the caller without a line of their own.
struct Outcome {
  std::string output;
  std::string failure;
};

// Builds a new TestRun from config and hands action its settings and wallet 1. A std::exception
// becomes part of the result, so a test can compare the message and the output together.
template <typename Action>
Outcome run(const Json& config, Action action) {
  testing::TestRun test(config);
  Outcome outcome;
  ::testing::internal::CaptureStdout();
  try {
    action(test.settings, test.wallet(1));
    // Marks a call that returned normally, so it cannot be mistaken for an exception with an empty
    // message.
    outcome.failure = "none";
  } catch (const std::exception& e) {
    outcome.failure = e.what();
  }
  // The capture is ended on both paths, returned or thrown. GoogleTest allows one stdout capture
  // at a time, so one left open would break the next round of a loop.
  outcome.output = ::testing::internal::GetCapturedStdout();
  return outcome;
}

// Both contract settings start as a usable address, so each case changes only the setting it is
// about and an error can be traced to that setting.
Json settings(const std::string& sova_rpc) {
  Json config = base_config("http://127.0.0.1:9", "http://127.0.0.1:9", sova_rpc);
  config["networks"]["sova"]["wbtc"] = kSomeContract;
  config["networks"]["sova"]["deposit"] = kSomeContract;
  return config;
}

// These lines come out before the address is checked, so they stand in front of the error even
// when nothing is sent.
const std::string kMintHeads =
    info("在 Sova 测试网铸造 0.5 wBTC") + info("钱包: " + std::string(kWallet.address));
const std::string kDepositHeads = info("存入 0.5 wBTC") + info("钱包: " + std::string(kWallet.address));

TEST(ContractGuardsTest, AMintToAZeroOrPlaceholderTokenFailsNamingTheSettingWithoutARequest) {
  RpcRelay relay;  // no node behind it: any request would be answered with HTTP 500
  for (const std::string& wbtc : {std::string("0x") + std::string(40, '0'), kPlaceholder}) {
    Json config = settings(relay.url());
    config["networks"]["sova"]["wbtc"] = wbtc;
    const std::string reason =
        wbtc == kPlaceholder ? not_an_address("networks.sova.wbtc") : zero("networks.sova.wbtc");
    const Outcome outcome = run(config, [](const RunSettings& s, const WalletView& wallet) {
      mint_wbtc(s.chain, wallet.chain(), eth::account_from_key(kWallet.private_key), 0.5);
    });
    // The reason shows up twice: in the written line after its prefix, and bare as the text of the
    // exception.
    EXPECT_EQ(outcome.output, kMintHeads + error("铸造失败: " + reason)) << wbtc;
    EXPECT_EQ(outcome.failure, reason) << wbtc;
  }
  EXPECT_TRUE(relay.requests().empty());
}

TEST(ContractGuardsTest, EveryAddressADepositMaySendToIsCheckedBeforeAnyRequestWhateverTheSilence) {
  RpcRelay relay;
  const std::string zero_address = "0x" + std::string(40, '0');
  // The settings are a list because one case changes two at once: with contracts.deposit.address
  // overridden, networks.sova.deposit is no longer the target but is still the spender, so a zero
  // there must still be refused.
  struct TestCase {
    const char* name;
    std::vector<std::pair<std::vector<std::string>, std::string>> set;  // path, value
    std::string reason;
  } cases[] = {
      {"token zero", {{{"networks", "sova", "wbtc"}, zero_address}}, zero("networks.sova.wbtc")},
      {"token placeholder",
       {{{"networks", "sova", "wbtc"}, kPlaceholder}},
       not_an_address("networks.sova.wbtc")},
      {"deposit zero", {{{"networks", "sova", "deposit"}, zero_address}}, zero("networks.sova.deposit")},
      {"deposit placeholder",
       {{{"networks", "sova", "deposit"}, kPlaceholder}},
       not_an_address("networks.sova.deposit")},
      {"spender override zero",
       {{{"contracts", "deposit", "spender"}, zero_address}},
       zero("contracts.deposit.spender")},
      {"address override placeholder",
       {{{"contracts", "deposit", "address"}, kPlaceholder}},
       not_an_address("contracts.deposit.address")},
      {"deposit zero under an address override: still the spender",
       {{{"networks", "sova", "deposit"}, zero_address},
        {{"contracts", "deposit", "address"}, kSomeContract}},
       zero("networks.sova.deposit")},
      {"receiver override zero",
       {{{"contracts", "deposit", "receiver"}, zero_address}},
       "配置项 contracts.deposit.receiver 是零地址，请填写接收地址或删除此项"},
  };
  // Runs the eight cases under both settings, 16 deposits in all, against the same relay, whose
  // record must still be empty at the end.
  for (const bool silent : {true, false}) {
    for (const auto& c : cases) {
      Json config = settings(relay.url());
      config["runtime"]["silent_deposit_errors"] = silent;
      for (const auto& [path, value] : c.set) {
        // Walks down one key at a time. On a mutable JSON object, operator[] creates a key that is
        // not there, so contracts.deposit.spender can be set even if the configuration has no
        // contracts section.
        Json* node = &config;
        for (const std::string& key : path) node = &(*node)[key];
        *node = value;
      }
      const Outcome outcome = run(config, [](const RunSettings& s, const WalletView& wallet) {
        deposit_wbtc(s.chain, wallet.chain(), s.deposit, eth::account_from_key(kWallet.private_key), 0.5);
      });
      // The silence holds back only this closing line. The line with the reason itself is written
      // either way.
      const std::string loud = silent ? "" : error("存入失败: " + c.reason);
      EXPECT_EQ(outcome.output, kDepositHeads + error(c.reason) + loud) << c.name << (silent ? "" : ", loud");
      EXPECT_EQ(outcome.failure, c.reason) << c.name;
    }
  }
  EXPECT_TRUE(relay.requests().empty());
}

TEST(ContractGuardsTest, ASovaNodeOfAnotherChainIdGetsNoMintAndNoApprovalSigned) {
  // A real node is used here, because the deposit gets as far as reading the token before it is
  // stopped.
  AnvilChain chain({.chain_id = kSovaChainId});
  const nlohmann::json deployed = deploy(chain.rpc_url(), {{"token", {{"kind", "wbtc"}, {"decimals", 8}}}});
  const std::string token = deployed["token"];
  // At 8 decimals this is 1 wBTC, so the balance covers the deposit of 0.5 and cannot be what
  // stops it.
  mint(chain.rpc_url(), token, std::string(kWallet.address), "100000000");
  Json config = settings(chain.rpc_url());
  config["networks"]["sova"]["wbtc"] = token;
  // The node reports kSovaChainId, so requiring 7 makes the two disagree.
  config["networks"]["sova"]["chain_id"] = 7;
  const std::string reason =
      "节点的链 ID 为 " + std::to_string(kSovaChainId) + "，配置项 networks.sova.chain_id 要求 7，交易未签名";
  // Counted after the token is deployed and funded, so any increase by the end would come from the
  // mint or the deposit.
  const std::size_t before = all_transactions(chain.rpc_url()).size();

  const Outcome minted = run(config, [](const RunSettings& s, const WalletView& wallet) {
    mint_wbtc(s.chain, wallet.chain(), eth::account_from_key(kWallet.private_key), 0.5);
  });
  EXPECT_EQ(minted.output, kMintHeads + error("铸造失败: " + reason));
  EXPECT_EQ(minted.failure, reason);
  // The deposit reads first (no signature needed) and stops at the approval.
  const Outcome deposited = run(config, [](const RunSettings& s, const WalletView& wallet) {
    deposit_wbtc(s.chain, wallet.chain(), s.deposit, eth::account_from_key(kWallet.private_key), 0.5);
  });
  // The approval line is already out when the chain ids are compared. No failure line follows it,
  // as this configuration does not turn the silence off.
  EXPECT_EQ(deposited.output, kDepositHeads + loading("授权 wBTC 中..."));
  EXPECT_EQ(deposited.failure, reason);

  EXPECT_EQ(all_transactions(chain.rpc_url()).size(), before);
}

}  // namespace
}  // namespace tarnwick::testing
