// The transaction pipeline against anvil: what it asks, what it sends, and how it fails.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

#include "chain/pipeline.h"
#include "eth/address.h"
#include "eth/hex.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "runs/run_settings.h"
#include "settings/config.h"
#include "support/address.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick {
namespace {

using testing::AnvilChain;
using testing::from_quantity;
using testing::kDevAccounts;
using testing::lowered;
using testing::rpc_call;

// The tests put this same text into the call and into the input bytes they expect, so the input
// check holds the pipeline to eth::encode_call and not to an encoding worked out independently.
constexpr const char* kDeposit = "depositTransaction(address,uint256,uint64,bool,bytes)";
// Tests compare the gas of the recorded transaction with this number to tell which path was taken:
// equal means the fallback went out, different means an estimate was used.
constexpr std::uint64_t kFallback = 123457;  // no estimate ever gives this

// The bounds the settings of the test in hand give, and what its transactions share.
TransactionRules rules;
// SetUp replaces it before each test, so the nonces remembered for one test's chain do not carry
// over to the next test.
std::unique_ptr<ChainRun> chain_run;

// Rebuilds the shared rules from the base configuration on each call, so a second call replaces
// the additions of the first and does not add to them. A key in runtime_extra overrides the same
// key under "runtime".
void use_settings(nlohmann::json runtime_extra = nlohmann::json::object()) {
  Json config = testing::base_config();
  for (auto& [key, value] : runtime_extra.items()) config["runtime"][key] = value;
  const RunSettings settings = run_settings_from(config);
  rules = transaction_rules(settings.chain, settings.chain.sepolia);
}

// Account 1 is the default. The test that expects exactly two transactions with nonces 0 and 1
// from this sender relies on the portal being deployed by some other account.
eth::Account sender(std::size_t index = 1) { return eth::account_from_key(kDevAccounts[index].private_key); }

// Here wei only becomes the uint256 argument of the call. The value sent along with the
// transaction is a separate parameter of send_transaction, so callers give the same number twice.
ContractCall deposit_call(const std::string& portal, const eth::Account& account, std::uint64_t wei) {
  return {testing::to_address(portal),
          kDeposit,
          {account.address, eth::uint256(wei), eth::uint256(21000), false, eth::Bytes{}}};
}

// The one transaction waiting in a node that does not mine, once it is there.
void wait_until_pending(const std::string& url) {
  // Asks every 10 ms and has no time limit, so a caller must be sure that a transaction is on its
  // way to this node.
  while (from_quantity(rpc_call(url, "txpool_status")["pending"]) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The tests share rules and chain_run through the globals above, and SetUp resets both before each
// test. A test that needs other bounds calls use_settings again before it sends.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chain_run = std::make_unique<ChainRun>();
    use_settings();
  }
  // The kind serves twice: as the key of the one-entry plan, with an empty object for its options,
  // and as the key under which deploy gives back the address.
  std::string deploy_portal(AnvilChain& chain, const char* kind = "portal") {
    return testing::deploy(chain.rpc_url(), {{kind, nlohmann::json::object()}})[kind].get<std::string>();
  }
};

// Sends twice with one client and one run, then compares three records of it: the captured output,
// the methods the relay saw, and the transactions the chain holds.
TEST_F(PipelineTest, EachTransactionAsksAnewInOrderAndIsSentAsBuilt) {
  AnvilChain chain;
  const std::string portal = deploy_portal(chain);
  // The client talks to the node through the relay, which records the methods asked. The checks
  // further down ask the node directly, so they do not add to that record.
  testing::RpcRelay relay(chain.rpc_url());
  ChainClient client(relay.url(), {10, std::nullopt});
  const eth::Account account = sender();

  ::testing::internal::CaptureStdout();
  // Only this send is given SentLine::kWrite, so the captured output must hold the line for this
  // hash and nothing for the second one.
  const std::string first =
      eth::to_hex_prefixed(send_transaction(client, *chain_run, account, deposit_call(portal, account, 10),
                                            eth::uint256(10), kFallback, SentLine::kWrite, rules)
                               .value());
  const std::string second =
      eth::to_hex_prefixed(send_transaction(client, *chain_run, account, deposit_call(portal, account, 0),
                                            eth::uint256(0), kFallback, SentLine::kOmit, rules)
                               .value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), testing::loading("交易已发送: " + first));
  // The run keeps the last nonce it sent from the wallet on that chain.
  EXPECT_EQ(chain_run->nonces.last(client.chain(), account.address), std::optional<eth::uint256>(1));
  // Account 2 has sent nothing in this run. The answer must be an empty optional and not zero,
  // since zero is a real nonce.
  EXPECT_EQ(chain_run->nonces.last(client.chain(), sender(2).address), std::nullopt);

  // The second send must go through this whole list again: nonce, gas price, chain id and estimate
  // are not kept from the first send.
  const std::vector<std::string> one = {
      "eth_getTransactionCount", "eth_gasPrice",           "eth_chainId",
      "eth_estimateGas",         "eth_sendRawTransaction", "eth_getTransactionReceipt"};
  std::vector<std::string> both = one;
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(relay.method_runs(), both);

  std::vector<nlohmann::json> sent;
  // The chain also holds the portal's deployment, so the list is narrowed to the sender. Both
  // addresses are lowered because a checksum address mixes upper and lower case.
  for (auto& tx : testing::all_transactions(chain.rpc_url()))
    if (lowered(tx["from"]) == lowered(eth::checksum_address(account.address))) sent.push_back(tx);
  // An ASSERT and not an EXPECT, because the loop below indexes sent[0] and sent[1].
  ASSERT_EQ(sent.size(), 2u);
  const std::string hashes[] = {first, second};
  const std::uint64_t values[] = {10, 0};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i]["hash"], hashes[i]);
    // The sender starts on a new chain, so its two transactions carry nonces 0 and 1, the same as
    // their positions in the list.
    EXPECT_EQ(from_quantity(sent[i]["nonce"]), i);
    EXPECT_EQ(lowered(sent[i]["to"]), lowered(portal));
    EXPECT_EQ(from_quantity(sent[i]["value"]), values[i]);
    EXPECT_EQ(sent[i]["input"], eth::to_hex_prefixed(eth::encode_call(
                                    kDeposit, deposit_call(portal, account, values[i]).args)));
    // Type 0 is a legacy transaction, which has one gas price and no fee cap.
    EXPECT_EQ(from_quantity(sent[i]["type"]), 0u);
    const std::uint64_t v = from_quantity(sent[i]["v"]);
    // A legacy signature bound to a chain has v equal to 35 or 36 plus twice the chain id; for
    // chain id 1 that would be 37 or 38. The plain values 27 and 28 would mean the signature names
    // no chain.
    EXPECT_TRUE(v == 35 + 2 * testing::kSepoliaChainId || v == 36 + 2 * testing::kSepoliaChainId) << v;
    EXPECT_NE(from_quantity(sent[i]["gas"]), kFallback);
    EXPECT_EQ(rpc_call(chain.rpc_url(), "eth_getTransactionReceipt", {hashes[i]})["status"], "0x1");
  }
}

// Only the estimate is made to fail. The nonce, price, chain id, send and receipt still have to
// reach the node, since the transaction is looked up there and must have succeeded.
TEST_F(PipelineTest, AFailedEstimateGivesTheFallbackAndTheTransactionStillGoes) {
  AnvilChain chain;
  const std::string portal = deploy_portal(chain);
  testing::RpcRelay relay(chain.rpc_url());
  relay.answer("eth_estimateGas",
               R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32000,"message":"cannot estimate"}})");
  ChainClient client(relay.url(), {10, std::nullopt});
  const eth::Account account = sender();
  const std::string hash =
      eth::to_hex_prefixed(send_transaction(client, *chain_run, account, deposit_call(portal, account, 5),
                                            eth::uint256(5), kFallback, SentLine::kOmit, rules)
                               .value());
  const nlohmann::json tx = rpc_call(chain.rpc_url(), "eth_getTransactionByHash", {hash});
  // The fallback must arrive unchanged as the gas limit. It is also enough for this deposit, as
  // the status below shows.
  EXPECT_EQ(from_quantity(tx["gas"]), kFallback);
  EXPECT_EQ(rpc_call(chain.rpc_url(), "eth_getTransactionReceipt", {hash})["status"], "0x1");
}

// With batch_reads, a node that refuses the batch is said once, then asked one read at a time,
// and the transaction goes as it would without the setting.
TEST_F(PipelineTest, ARefusedBatchIsSaidOnceAndTheReadsGoOneByOne) {
  use_settings({{"batch_reads", true}});
  AnvilChain chain;
  const std::string portal = deploy_portal(chain);
  testing::RpcRelay relay(chain.rpc_url());
  // The refusal is a single error object with a null id, not an array with one answer per read.
  // Its code and message must both turn up in the warning.
  relay.answer_batches(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"batches disabled"}})");
  ChainClient client(relay.url(), {10, std::nullopt});
  const eth::Account account = sender();
  ::testing::internal::CaptureStdout();
  // Both sends use the same client and the same run, so the second one shows whether the refusal
  // is remembered.
  std::string hashes[2];
  for (std::string& hash : hashes)
    hash =
        eth::to_hex_prefixed(send_transaction(client, *chain_run, account, deposit_call(portal, account, 5),
                                              eth::uint256(5), kFallback, SentLine::kOmit, rules)
                                 .value());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            testing::warn("节点 " + relay.url() +
                          " 不支持批量请求（错误 -32600: batches disabled），本次运行改为逐个请求"));
  // Runs of one method collapsed, as a receipt may be asked more than once.
  std::vector<std::string> methods;
  // A "[]" prefix keeps a read asked inside a batch apart from the same read asked alone. Only
  // neighbours are collapsed, so a method that comes back for the second transaction is listed
  // again.
  for (const testing::RelayedRequest& request : relay.requests())
    if (const std::string method = (request.batched ? "[]" : "") + request.method;
        methods.empty() || methods.back() != method)
      methods.push_back(method);
  const std::vector<std::string> batch = {"[]eth_getTransactionCount", "[]eth_gasPrice", "[]eth_chainId",
                                          "[]eth_estimateGas"};
  const std::vector<std::string> one = {
      "eth_getTransactionCount", "eth_gasPrice",           "eth_chainId",
      "eth_estimateGas",         "eth_sendRawTransaction", "eth_getTransactionReceipt"};
  // Four batched entries, then six single ones for each of the two transactions, 16 in all. A
  // second attempt at a batch would show up between the two groups of six.
  std::vector<std::string> expected = batch;
  expected.insert(expected.end(), one.begin(), one.end());
  expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(methods, expected);
  for (const std::string& hash : hashes) {
    const nlohmann::json tx = rpc_call(chain.rpc_url(), "eth_getTransactionByHash", {hash});
    // A refused batch is not a failed estimate: the estimate is asked again on its own, and its
    // answer is used in place of the fallback.
    EXPECT_NE(from_quantity(tx["gas"]), kFallback);
    EXPECT_EQ(rpc_call(chain.rpc_url(), "eth_getTransactionReceipt", {hash})["status"], "0x1");
  }
}

TEST_F(PipelineTest, AMinedButRevertedTransactionIsAFailureNamingItsHash) {
  AnvilChain chain;
  const std::string portal = deploy_portal(chain, "revertingPortal");
  ChainClient client(chain.rpc_url(), {10, std::nullopt});
  const eth::Account account = sender();
  std::string message;
  try {
    send_transaction(client, *chain_run, account, deposit_call(portal, account, 1), eth::uint256(1),
                     kFallback, SentLine::kOmit, rules);
    // ADD_FAILURE records the failure without throwing, so the catch below does not see it and the
    // remaining checks still run.
    ADD_FAILURE() << "a reverted transaction passed";
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  // The send threw, so it gave back no hash. The chain's own record supplies the one the message
  // must name, and the deposit is the last transaction in it.
  auto sent = testing::all_transactions(chain.rpc_url());
  // Calling back() on an empty vector is undefined, so the test stops here if nothing was
  // recorded.
  ASSERT_FALSE(sent.empty());
  const nlohmann::json& tx = sent.back();
  EXPECT_EQ(message, "交易已回滚: " + tx["hash"].get<std::string>());
  // The estimate failed on the revert, so the fallback went out.
  EXPECT_EQ(from_quantity(tx["gas"]), kFallback);
}

TEST_F(PipelineTest, ANodeThatNeverMinesRunsTheWaitOut) {
  use_settings({{"receipt_timeout_s", 1}});
  // The node accepts the transaction but leaves it in the pool, so no receipt comes and the wait
  // runs to its limit of one second.
  AnvilChain chain({.no_mining = true});
  ChainClient client(chain.rpc_url(), {10, std::nullopt});
  const eth::Account account = sender();
  // The target is a plain dev account, so nothing has to be deployed first on a node that would
  // not mine the deployment.
  const ContractCall transfer{testing::to_address(kDevAccounts[2].address),
                              "mint(address,uint256)",
                              {account.address, eth::uint256(1)}};
  std::string message;
  try {
    send_transaction(client, *chain_run, account, transfer, std::nullopt, 60000, SentLine::kOmit, rules);
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  // The false asks for transaction hashes and not whole transactions, which is why the entry can
  // be read as a string below.
  const nlohmann::json pending = rpc_call(chain.rpc_url(), "eth_getBlockByNumber", {"pending", false});
  ASSERT_EQ(pending["transactions"].size(), 1u);
  EXPECT_EQ(message, "等待交易回执超时（1.0 秒）: " + pending["transactions"][0].get<std::string>());
}

TEST_F(PipelineTest, ABadReceiptLimitFailsBeforeAnythingIsAsked) {
  testing::RpcRelay relay;
  for (const nlohmann::json& bad : {nlohmann::json(-1), nlohmann::json("soon"), nlohmann::json::object()}) {
    // This call stands outside EXPECT_THROW, so reading the settings and making the rules must let
    // a bad limit through. The error has to come from the send.
    use_settings({{"receipt_timeout_s", bad}});
    ChainClient client(relay.url(), {10, std::nullopt});
    EXPECT_THROW(send_transaction(client, *chain_run, sender(),
                                  {testing::to_address(kDevAccounts[2].address),
                                   "mint(address,uint256)",
                                   {testing::to_address(kDevAccounts[1].address), eth::uint256(1)}},
                                  std::nullopt, 60000, SentLine::kOmit, rules),
                 std::exception)
        << bad.dump();
  }
  // Covers all three bad values: the limit is checked before even the first read, the nonce, is
  // asked.
  EXPECT_TRUE(relay.requests().empty());
}

// A node that goes away after the send, and Ctrl+C, both end the receipt wait at once.
TEST_F(PipelineTest, TheReceiptWaitEndsWhenTheNodeDiesOrCtrlCIsPressed) {
  // Without a handler, the SIGINT raised below would end the whole test process by its default
  // action.
  ASSERT_FALSE(platform::install_interrupt_handler());
  for (bool kill_node : {true, false}) {
    SCOPED_TRACE(kill_node ? "node killed" : "Ctrl+C");
    AnvilChain chain({.no_mining = true});
    ChainClient client(chain.rpc_url(), {10, std::nullopt});  // default limit: 180 s
    const eth::Account account = sender();
    const std::string url = chain.rpc_url();
    // send_transaction blocks this thread until the wait ends, so the break comes from another
    // one. It waits for the transaction to be in the pool, which puts the break after the node has
    // taken the send.
    std::thread breaker([&] {
      wait_until_pending(url);
      if (kill_node)
        chain.kill();
      else
        ::kill(::getpid(), SIGINT);
    });
    const ContractCall transfer{testing::to_address(kDevAccounts[2].address),
                                "mint(address,uint256)",
                                {account.address, eth::uint256(1)}};
    bool interrupted = false;
    std::string message;
    // An interrupt gets its own handler ahead of the general one, so that it is told apart from an
    // ordinary failure.
    try {
      send_transaction(client, *chain_run, account, transfer, std::nullopt, 60000, SentLine::kOmit, rules);
    } catch (const platform::Interrupted&) {
      interrupted = true;
    } catch (const std::exception& e) {
      message = e.what();
    }
    // The thread uses chain and url by reference and must finish before they go out of scope.
    // Destroying a std::thread that was not joined would also terminate the process.
    breaker.join();
    // Clears the interrupt so that it does not reach the sends of later tests in the same process.
    platform::clear_interrupt();
    EXPECT_EQ(interrupted, !kill_node);
    if (kill_node) {
      // A rfind from position 0 that gives 0 means the message starts with this text. Only the
      // method name is fixed, as the rest depends on how the connection broke.
      EXPECT_EQ(message.rfind("eth_getTransactionReceipt: ", 0), 0u) << message;
    }
  }
}

}  // namespace
}  // namespace tarnwick
