// How a receipt is read when a node writes it in an unusual way: the status in its other plain
// forms, a status that cannot be read, and a receipt that belongs to another transaction.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "chain/deposit.h"
#include "chain/pipeline.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "runs/run_settings.h"
#include "settings/config.h"
#include "support/address.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/rpc_relay.h"
#include "support/test_run.h"
#include "support/text.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using testing::AnvilChain;
using testing::kDevAccounts;
using testing::RpcRelay;

constexpr const char* kReceipt = "eth_getTransactionReceipt";

// The bounds the settings of the test in hand give, and what its transactions share.
TransactionRules rules;
std::unique_ptr<ChainRun> chain_run;

void use_settings(const json& runtime = json::object(), const std::string& sova_rpc = "http://127.0.0.1:9") {
  Json config = testing::base_config("http://127.0.0.1:9", "http://127.0.0.1:9", sova_rpc);
  for (auto& [key, value] : runtime.items()) config["runtime"][key] = value;
  const RunSettings settings = run_settings_from(config);
  rules = transaction_rules(settings.chain, settings.chain.sepolia);
}

// The outcome of one transaction through the pipeline: "ok" or the failure's message.
std::string bridge_once(const std::string& rpc, const std::string& portal, std::string* hash = nullptr) {
  ChainClient client(rpc, {10, std::nullopt});
  const eth::Account account = eth::account_from_key(kDevAccounts[1].private_key);
  const ContractCall call{testing::to_address(portal),
                          "depositTransaction(address,uint256,uint64,bool,bytes)",
                          {account.address, eth::uint256(1), eth::uint256(21000), false, eth::Bytes{}}};
  try {
    const eth::Hash sent =
        send_transaction(client, *chain_run, account, call, eth::uint256(1), 100000, SentLine::kOmit, rules)
            .value();
    if (hash != nullptr) *hash = eth::to_hex_prefixed(sent);
    return "ok";
  } catch (const std::exception& e) {
    return e.what();
  }
}

class ReceiptReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chain_run = std::make_unique<ChainRun>();
    use_settings();
  }
  AnvilChain chain;
  std::string portal = testing::deploy(chain.rpc_url(), {{"portal", json::object()}})["portal"];
  RpcRelay relay{chain.rpc_url()};
};

TEST_F(ReceiptReadingTest, StatusZeroInAnyPlainFormIsARevertAndEveryOtherStatusCountsAsMined) {
  struct TestCase {
    json status;  // discarded: the member is removed
    bool reverted;
  } cases[] = {
      {"0x1", false},
      {1, false},
      {"0x01", false},
      {"1", false},
      {1.0, false},
      {"0x0", true},
      {0, true},
      {"0x00", true},
      {"0", true},
      {0.0, true},
      {"0X0", true},
      {"0x2", false},
      {2, false},
      {"yes", false},
      {true, false},
      {false, false},
      {"", false},
      {"0x", false},
      {nullptr, false},
      {json::object(), false},
      {json::value_t::discarded, false},
  };
  for (const auto& c : cases) {
    relay.rewrite(kReceipt, [status = c.status](json reply) {
      if (reply["result"].is_object()) {
        if (status.is_discarded())
          reply["result"].erase("status");
        else
          reply["result"]["status"] = status;
      }
      return reply;
    });
    std::string hash;
    const std::string outcome = bridge_once(relay.url(), portal, &hash);
    const std::vector<json> sent = testing::all_transactions(chain.rpc_url());
    const std::string expected = c.reverted ? "交易已回滚: " + sent.back()["hash"].get<std::string>() : "ok";
    EXPECT_EQ(outcome, expected) << c.status.dump();
    if (!c.reverted) {
      EXPECT_EQ(hash, sent.back()["hash"]) << c.status.dump();
    }
  }
}

TEST_F(ReceiptReadingTest, AReceiptOfAnotherTransactionIsNoAnswerAndTheWaitGoesOn) {
  const std::string other = "0x" + std::string(64, 'a');
  struct TestCase {
    const char* name;
    int foreign_replies;  // how many receipts first carry another hash; -1: every one
    bool upper_case;      // the node writes the own hash in capitals
    bool done;
  } cases[] = {
      {"three foreign receipts, then the own one", 3, false, true},
      {"the own hash in capitals", 0, true, true},
      {"only foreign receipts until the limit", -1, false, false},
  };
  use_settings({{"receipt_timeout_s", 0.3}});
  for (const auto& c : cases) {
    auto left = std::make_shared<std::atomic<int>>(c.foreign_replies);
    // Receipts given, not queries made: a query the node answers with null (not yet mined)
    // depends on how fast the chain seals, and says nothing about the hash check.
    auto receipts = std::make_shared<std::atomic<std::size_t>>(0);
    relay.rewrite(kReceipt, [left, receipts, other, c](json reply) {
      if (!reply["result"].is_object()) return reply;
      ++*receipts;
      if (c.foreign_replies < 0 || (*left)-- > 0) {
        reply["result"]["transactionHash"] = other;
      } else if (c.upper_case) {
        std::string hash = reply["result"]["transactionHash"];
        for (std::size_t i = 2; i < hash.size(); ++i) hash[i] = static_cast<char>(std::toupper(hash[i]));
        reply["result"]["transactionHash"] = hash;
      }
      return reply;
    });
    std::string hash;
    const std::string outcome = bridge_once(relay.url(), portal, &hash);
    const std::size_t asked = *receipts;
    const std::string mined = testing::all_transactions(chain.rpc_url()).back()["hash"];
    if (c.done) {
      EXPECT_EQ(outcome, "ok") << c.name;
      EXPECT_EQ(hash, mined) << c.name;
      EXPECT_EQ(asked, static_cast<std::size_t>(c.foreign_replies) + 1) << c.name;
    } else {
      EXPECT_EQ(outcome, "等待交易回执超时（0.3 秒）: " + mined + "（节点给出的回执属于另一笔交易）")
          << c.name;
      EXPECT_GT(asked, 1u) << c.name;
    }
  }
}

// A deposit whose receipt comes in another plain form of success is one deposit: the sweep
// must not take it for a failure and deposit again through the next call shape. A revert
// ends it after one deposit too, as a failure.
TEST(ReceiptDepositTest, AnyStatusEndsTheSweepAfterOneDepositAndOnlyZeroIsAFailure) {
  AnvilChain chain({.chain_id = testing::kSovaChainId});
  const testing::DevAccount& wallet = kDevAccounts[2];
  const json deployed = testing::deploy(chain.rpc_url(), {{"token", {{"kind", "wbtc"}, {"decimals", 8}}},
                                                          {"vault", {{"token", "token"}, {"accepted", 7}}}});
  const std::string token = deployed["token"];
  const std::string vault = deployed["vault"];
  testing::mint(chain.rpc_url(), token, std::string(wallet.address), "1000000000");
  testing::approve(chain.rpc_url(), token, std::string(wallet.private_key), vault, "1000000000");
  RpcRelay relay(chain.rpc_url());
  Json config = testing::base_config("http://127.0.0.1:9", "http://127.0.0.1:9", relay.url());
  config["networks"]["sova"]["wbtc"] = token;
  config["networks"]["sova"]["deposit"] = vault;
  testing::TestRun test(config);
  const RunSettings& settings = test.settings;

  struct TestCase {
    json status;
    std::size_t deposits;
    std::string result;
  } cases[] = {
      {1, 1, "hash"}, {"0x01", 1, "hash"}, {"1", 1, "hash"}, {"mined", 1, "hash"}, {0, 1, "reverted"},
  };
  for (const auto& c : cases) {
    relay.rewrite(kReceipt, [status = c.status](json reply) {
      if (reply["result"].is_object()) reply["result"]["status"] = status;
      return reply;
    });
    const std::size_t before = testing::all_transactions(chain.rpc_url()).size();
    std::string result;
    ::testing::internal::CaptureStdout();
    try {
      result = eth::to_hex_prefixed(deposit_wbtc(settings.chain, test.wallet().chain(), settings.deposit,
                                                 eth::account_from_key(wallet.private_key), 0.5)
                                        .value());
    } catch (const std::exception& e) {
      result = e.what();
    }
    ::testing::internal::GetCapturedStdout();
    const std::vector<json> all = testing::all_transactions(chain.rpc_url());
    ASSERT_EQ(all.size() - before, c.deposits) << c.status.dump();
    for (std::size_t i = before; i < all.size(); ++i)
      EXPECT_EQ(testing::lowered(all[i]["to"]), testing::lowered(vault)) << c.status.dump();
    const std::string hash = all.back()["hash"];
    EXPECT_EQ(result, c.result == "hash" ? hash : "交易已回滚: " + hash) << c.status.dump();
  }
}

}  // namespace
}  // namespace tarnwick
