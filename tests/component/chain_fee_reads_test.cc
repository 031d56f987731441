// The fee-market reads of a type-2 send against anvil in London and Berlin mode, with a relay
// in front of it refusing the tip methods or answering as no good node would.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chain/chain_client.h"
#include "chain/fee_reads.h"
#include "chain/fees.h"
#include "chain/receipt_wait.h"
#include "eth/account.h"
#include "eth/transaction.h"
#include "support/address.h"
#include "support/devnet.h"
#include "support/rpc_relay.h"

namespace tarnwick {
namespace {

using testing::AnvilChain;
using testing::kDevAccounts;
using testing::RpcRelay;

const eth::uint256 kGwei = 1'000'000'000;

// Ten seconds as the time limit and no proxy, so the client reaches the node or the relay
// directly.
RequestOptions direct() { return RequestOptions{10, std::nullopt}; }

// London is the fork that brought the base fee and type-2 transactions, both of which these tests
// need.
AnvilChain london_chain() { return AnvilChain({.extra_args = {"--hardfork", "london"}}); }

// Turns a raw rpc_call answer into a number, so that expected values come from the node itself and
// not from the client under test. A JSON value that is not a string makes get throw.
eth::uint256 quantity(const nlohmann::json& value) {
  return eth::parse_quantity(value.get<std::string>()).value();
}

// One type-2 transfer per block, each paying `tip`, so the blocks' rewards are known.
void mine_transfers_with_tips(ChainClient& client, std::uint64_t chain_id,
                              const std::vector<eth::uint256>& tips) {
  // Nonces start at 0, so the chain must hold no earlier transaction of this account: a second
  // call on the same chain would reuse them.
  const eth::Account sender = eth::account_from_key(kDevAccounts[3].private_key);
  for (std::size_t nonce = 0; nonce < tips.size(); ++nonce) {
    // A block pays the smaller of the tip and what the fee cap leaves above the base fee. With a
    // cap of 100 gwei, a 5 gwei tip is paid in full while the base fee is at most 95 gwei.
    const eth::Eip1559Transaction tx{chain_id,    nonce, tips[nonce],
                                     100 * kGwei, 21000, testing::to_address(kDevAccounts[4].address),
                                     1,           {}};
    // Waiting for the receipt before the next send keeps two transfers out of one block, where
    // their tips would merge into a single reward figure.
    wait_for_receipt(client, client.send_raw_transaction(eth::sign_eip1559(tx, sender.secret)).hash,
                     std::chrono::seconds(30));
  }
}

// The JSON-RPC refusal for an unknown method, code -32601. The {id} is not JSON as it stands: the
// relay puts the request's own id there, without which the client would reject the reply for
// another reason.
std::string method_not_found(const char* method) {
  return std::string(R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32601,"message":"the method )") + method +
         R"( does not exist/is not available"}})";
}

TEST(FeeReadsTest, ReadALondonNodeAsItAnswers) {
  AnvilChain chain = london_chain();
  ChainClient client(chain.rpc_url(), direct());
  mine_transfers_with_tips(client, chain.chain_id(), {1 * kGwei, 5 * kGwei, 3 * kGwei});

  // The false asks for transaction hashes instead of whole transactions. Nothing is sent after the
  // transfers, so this read and the client's see the same latest block.
  const nlohmann::json latest =
      testing::rpc_call(chain.rpc_url(), "eth_getBlockByNumber", nlohmann::json::array({"latest", false}));
  EXPECT_EQ(client.latest_base_fee(), quantity(latest.at("baseFeePerGas")));
  EXPECT_EQ(client.max_priority_fee_per_gas(),
            quantity(testing::rpc_call(chain.rpc_url(), "eth_maxPriorityFeePerGas")));

  // The genesis block and the three transfers' blocks: fewer than asked for.
  const std::vector<FeeHistoryBlock> history = client.fee_history(10, 50);
  ASSERT_EQ(history.size(), 4u);
  // The genesis block holds no transaction, so it has neither a reward nor gas used.
  EXPECT_EQ(history[0].reward, 0);
  EXPECT_EQ(history[0].gas_used_ratio, 0);
  // With one transaction to a block, the 50th percentile is simply that transaction's tip, and the
  // order 1, 5, 3 shows that the history runs from the oldest block to the newest.
  EXPECT_EQ(history[1].reward, 1 * kGwei);
  EXPECT_EQ(history[2].reward, 5 * kGwei);
  EXPECT_EQ(history[3].reward, 3 * kGwei);
  for (std::size_t i = 1; i < history.size(); ++i) EXPECT_GT(history[i].gas_used_ratio, 0) << i;
}

TEST(FeeReadsTest, EachTipSourceInTurnAsTheNodeRefusesTheOneBefore) {
  AnvilChain chain = london_chain();
  {
    // Mines straight on the node, before there is a relay, so the transfers' own requests never
    // show up in the method lists compared below.
    ChainClient miner(chain.rpc_url(), direct());
    mine_transfers_with_tips(miner, chain.chain_id(), {1 * kGwei, 5 * kGwei, 3 * kGwei});
  }
  // Read once for all the cases: they only read the chain, so the latest block and its base fee
  // stay the same.
  const eth::uint256 base_fee = quantity(
      testing::rpc_call(chain.rpc_url(), "eth_getBlockByNumber", nlohmann::json::array({"latest", false}))
          .at("baseFeePerGas"));
  const eth::uint256 node_tip = quantity(testing::rpc_call(chain.rpc_url(), "eth_maxPriorityFeePerGas"));
  struct TestCase {
    const char* name;
    std::vector<const char*> refused;
    // In the history case the rewards 1, 5 and 3 sort to 1, 3, 5, and the middle one is 3 gwei.
    // With the genesis block's 0 counted there would be four, with 1 and 3 in the middle.
    eth::uint256 tip;
    TipSource source;
    // What the relay must have been asked, in order. The list ends at the first source that
    // answers, so a request for a later source fails the case as well.
    std::vector<std::string> asked;
  } cases[] = {
      {"the node's tip",
       {},
       node_tip,
       TipSource::kNode,
       {"eth_getBlockByNumber", "eth_maxPriorityFeePerGas"}},
      {"the median of the history (1, 5 and 3 gwei; the empty genesis block left out)",
       {"eth_maxPriorityFeePerGas"},
       3 * kGwei,
       TipSource::kFeeHistory,
       {"eth_getBlockByNumber", "eth_maxPriorityFeePerGas", "eth_feeHistory"}},
      {"1 gwei",
       {"eth_maxPriorityFeePerGas", "eth_feeHistory"},
       kGwei,
       TipSource::kDefault,
       {"eth_getBlockByNumber", "eth_maxPriorityFeePerGas", "eth_feeHistory"}},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new relay for each case, so neither the refusals nor the record of requests carry over.
    // Methods without a set answer go through to anvil.
    RpcRelay relay(chain.rpc_url());
    for (const char* method : c.refused) relay.answer(method, method_not_found(method));
    ChainClient client(relay.url(), direct());
    const auto chosen = choose_eip1559_fees(read_fee_market(client));
    // Stops the test here when no fees were chosen, since std::get below would throw on the other
    // alternative.
    ASSERT_TRUE(std::holds_alternative<Eip1559Fees>(chosen));
    const Eip1559Fees& fees = std::get<Eip1559Fees>(chosen);
    EXPECT_EQ(fees.max_priority_fee_per_gas, c.tip);
    EXPECT_EQ(fees.tip_source, c.source);
    EXPECT_EQ(fees.base_fee, base_fee);
    // With a base fee of 1 gwei and a tip of 3, the cap is 5 gwei. The base fee rises by at most
    // an eighth a block, so twice its value still covers five full blocks in a row (1.125^5 is
    // about 1.8).
    EXPECT_EQ(fees.max_fee_per_gas, 2 * base_fee + c.tip);
    EXPECT_EQ(relay.method_runs(), c.asked);
  }
}

TEST(FeeReadsTest, ANodeBeforeLondonHasNoBaseFeeAndIsAskedNoTip) {
  AnvilChain chain({.extra_args = {"--hardfork", "berlin"}});
  RpcRelay relay(chain.rpc_url());
  ChainClient client(relay.url(), direct());
  // A block without a base fee is an answer, not a failure: nullopt comes back and nothing is
  // thrown.
  EXPECT_EQ(client.latest_base_fee(), std::nullopt);
  const auto chosen = choose_eip1559_fees(read_fee_market(client));
  ASSERT_TRUE(std::holds_alternative<NoEip1559Fees>(chosen));
  EXPECT_EQ(std::get<NoEip1559Fees>(chosen), NoEip1559Fees::kNoBaseFee);
  // The base fee is asked for twice above, yet one name is expected: this shows that no tip method
  // was asked and does not count requests.
  EXPECT_EQ(relay.method_runs(), std::vector<std::string>{"eth_getBlockByNumber"});
}

TEST(FeeReadsTest, EachFaultyAnswerIsAFailureNamingTheMethod) {
  AnvilChain chain = london_chain();
  struct TestCase {
    // Chooses both the answer the relay replaces and, further down, the client call that must meet
    // it.
    const char* method;
    std::string result;  // the result member's JSON text
    std::string message;
  } cases[] = {
      {"eth_getBlockByNumber", "null", "eth_getBlockByNumber: 最新区块不是 JSON 对象: null"},
      {"eth_getBlockByNumber", R"({"number":"0x1","baseFeePerGas":"0x01"})",
       R"(eth_getBlockByNumber: 结果不是有效的十六进制数量: "0x01")"},
      {"eth_maxPriorityFeePerGas", "12", "eth_maxPriorityFeePerGas: 结果不是有效的十六进制数量: 12"},
      {"eth_feeHistory", "[]", "eth_feeHistory: 结果不是 JSON 对象: []"},
      {"eth_feeHistory", R"({"gasUsedRatio":[0.5]})",
       R"(eth_feeHistory: 回复的 reward 缺失，或不是与区块数相符的数组: {"gasUsedRatio":[0.5]})"},
      {"eth_feeHistory", R"({"gasUsedRatio":[0.5],"reward":[["0x1","0x2"]]})",
       R"(eth_feeHistory: 第 1 个区块的 reward 或 gasUsedRatio 无效: {"gasUsedRatio":[0.5],"reward":[["0x1","0x2"]]})"},
      {"eth_feeHistory", R"({"gasUsedRatio":["full"],"reward":[["0x1"]]})",
       R"(eth_feeHistory: 第 1 个区块的 reward 或 gasUsedRatio 无效: {"gasUsedRatio":["full"],"reward":[["0x1"]]})"},
      {"eth_feeHistory", R"({"gasUsedRatio":[0.5,0.5,0.5],"reward":[["0x1"],["0x1"],["0x1"]]})",
       "eth_feeHistory: 回复的区块多于请求的 2 个"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.result);
    RpcRelay relay(chain.rpc_url());
    // The reply around the result is well-formed, so the failure can come only from how the client
    // reads the result itself.
    relay.answer(c.method, R"({"jsonrpc":"2.0","id":{id},"result":)" + c.result + "}");
    ChainClient client(relay.url(), direct());
    // Stays empty when nothing is thrown, so a faulty answer that is accepted fails the comparison
    // below.
    std::string failure;
    try {
      if (std::string(c.method) == "eth_getBlockByNumber") client.latest_base_fee();
      if (std::string(c.method) == "eth_maxPriorityFeePerGas") client.max_priority_fee_per_gas();
      // Two blocks are asked for, which the last case exceeds with three. The one-block replies
      // are within the bound, so they get as far as the checks of their members.
      if (std::string(c.method) == "eth_feeHistory") client.fee_history(2, 50);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // The whole message is compared, with the JSON it quotes, so a change of wording in the client
    // has to be made here too.
    EXPECT_EQ(failure, c.message);
  }
}

TEST(FeeReadsTest, AFailedBaseFeeReadFailsTheWhole) {
  AnvilChain chain = london_chain();
  RpcRelay relay(chain.rpc_url());
  // The same refusal that only moves a tip read on to its next source has no fallback when it
  // meets the base fee.
  relay.answer("eth_getBlockByNumber", method_not_found("eth_getBlockByNumber"));
  ChainClient client(relay.url(), direct());
  try {
    read_fee_market(client);
    // Reached only when read_fee_market returns. An exception of another type is not caught below
    // and fails the test too.
    ADD_FAILURE() << "a price made without the base fee";
  } catch (const JsonRpcError& e) {
    EXPECT_EQ(e.code(), -32601) << e.what();
  }
  // The failure ends the reading at once: no tip method is asked after it.
  EXPECT_EQ(relay.method_runs(), std::vector<std::string>{"eth_getBlockByNumber"});
}

}  // namespace
}  // namespace tarnwick
