// runtime.batch_reads against anvil: the same transactions, lines and chain state with it on
// and off, and with it on the reads before each send reach the node as one JSON-RPC batch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

const DevAccount& kWallet = kDevAccounts[1];

// What a run came to: its exit status and lines (hashes masked), and per chain the wallet's
// transactions as the chain holds them, without what differs from run to run.
struct Outcome {
  int exit_status = -1;
  std::string out;
  std::vector<std::string> transactions;
  bool operator==(const Outcome&) const = default;
};

std::vector<std::string> mined_by_wallet(const AnvilChain& chain) {
  std::vector<std::string> mined;
  for (const nlohmann::json& tx : all_transactions(chain.rpc_url())) {
    if (lowered(tx["from"]) != lowered(std::string(kWallet.address))) continue;
    const nlohmann::json receipt = rpc_call(chain.rpc_url(), "eth_getTransactionReceipt", {tx["hash"]});
    mined.push_back(nlohmann::json{{"to", lowered(tx["to"])},
                                   {"nonce", tx["nonce"]},
                                   {"type", tx["type"]},
                                   {"chainId", tx["chainId"]},
                                   {"value", tx["value"]},
                                   {"input", tx["input"]},
                                   {"gas", tx["gas"]},
                                   {"status", receipt["status"]}}
                        .dump());
  }
  return mined;
}

// One run on two fresh chains with the test contracts (the wallet holds 10 wBTC, no
// allowance), each behind a relay that logs what reaches it.
struct RunOf {
  Outcome outcome;
  std::vector<RelayedRequest> sepolia_requests;
  std::vector<RelayedRequest> sova_requests;
};

RunOf run_on_fresh_chains(const std::vector<std::string>& args, const char* tx_type, bool batch_reads) {
  AnvilChain sepolia({.chain_id = kSepoliaChainId});
  AnvilChain sova({.chain_id = kSovaChainId});
  RpcRelay sepolia_relay(sepolia.rpc_url());
  RpcRelay sova_relay(sova.rpc_url());
  Json config = base_config("http://127.0.0.1:9", sepolia_relay.url(), sova_relay.url());
  config["networks"]["sepolia"]["bridge"] = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
  const Json on_sova =
      deploy(sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}, {"accepted", 7}}}});
  config["networks"]["sova"]["wbtc"] = on_sova["wbtc"];
  config["networks"]["sova"]["deposit"] = on_sova["vault"];
  mint(sova.rpc_url(), on_sova["wbtc"], std::string(kWallet.address), "1000000000");
  for (const char* network : {"sepolia", "sova"}) config["networks"][network]["tx_type"] = tx_type;
  config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
  config["runtime"]["batch_reads"] = batch_reads;
  TempDir dir;
  dir.write("accounts.txt", std::string(kWallet.private_key) + "\n");
  dir.write("config/config.json", config.dump(2));
  const SplitRun split = run_split(dir.path(), args);
  RunOf run;
  run.outcome = {split.exit_status, masked_hashes(split.out), mined_by_wallet(sepolia)};
  for (const std::string& tx : mined_by_wallet(sova)) run.outcome.transactions.push_back(tx);
  run.sepolia_requests = sepolia_relay.requests();
  run.sova_requests = sova_relay.requests();
  return run;
}

// The requests of a relay's log, one line per HTTP request: its methods, a batch's in brackets;
// runs of the same line collapsed, as a receipt may be asked more than once.
std::vector<std::string> messages(const std::vector<RelayedRequest>& requests) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < requests.size();) {
    std::string line = requests[i].method;
    std::size_t next = i + 1;
    for (; next < requests.size() && requests[next].message == requests[i].message; ++next)
      line += " " + requests[next].method;
    if (requests[i].batched) line = "[" + line + "]";
    if (lines.empty() || lines.back() != line) lines.push_back(line);
    i = next;
  }
  return lines;
}

// For each command and transaction type: the run with batch_reads equals the run without
// (exit status, every line, the chain's transactions), and the relays' logs show the reads of
// each transaction in one batch, in the order a sequence asks them, the chain id only the
// first time an endpoint is asked, and every send alone.
TEST(BatchReads, SameOutcomesWithTheReadsOfEachSendInOneBatch) {
  const std::string legacy = "eth_getTransactionCount eth_gasPrice";
  const std::string type2 = "eth_getTransactionCount eth_getBlockByNumber eth_maxPriorityFeePerGas";
  struct TestCase {
    std::vector<std::string> args;
    const char* tx_type;
    bool on_sova;
    std::vector<std::string> batched_messages;  // the log of that chain's relay with batch_reads
  } cases[] = {
      {{"bridge", "0.01", "2"},
       "legacy",
       false,
       {"[" + legacy + " eth_chainId eth_estimateGas]", "eth_sendRawTransaction", "eth_getTransactionReceipt",
        "[" + legacy + " eth_estimateGas]", "eth_sendRawTransaction", "eth_getTransactionReceipt"}},
      {{"bridge", "0.01"},
       "eip1559",
       false,
       {"[" + type2 + " eth_chainId eth_estimateGas]", "eth_sendRawTransaction",
        "eth_getTransactionReceipt"}},
      // The calls that look at the token go alone; the approval and the deposit batch their reads.
      {{"deposit", "1"},
       "legacy",
       true,
       {"eth_call", "[" + legacy + " eth_chainId eth_estimateGas]", "eth_sendRawTransaction",
        "eth_getTransactionReceipt", "eth_call", "[" + legacy + " eth_estimateGas]", "eth_sendRawTransaction",
        "eth_getTransactionReceipt"}},
      {{"mint", "1"},
       "eip1559",
       true,
       {"[" + type2 + " eth_chainId eth_estimateGas]", "eth_sendRawTransaction",
        "eth_getTransactionReceipt"}},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.tx_type);
    const RunOf off = run_on_fresh_chains(c.args, c.tx_type, false);
    const RunOf on = run_on_fresh_chains(c.args, c.tx_type, true);
    ASSERT_EQ(off.outcome.exit_status, 0) << off.outcome.out;
    EXPECT_FALSE(off.outcome.transactions.empty());
    EXPECT_EQ(on.outcome, off.outcome) << on.outcome.out;
    const std::vector<RelayedRequest>& batched = c.on_sova ? on.sova_requests : on.sepolia_requests;
    EXPECT_EQ(messages(batched), c.batched_messages);
    for (const RelayedRequest& request : c.on_sova ? off.sova_requests : off.sepolia_requests)
      EXPECT_FALSE(request.batched) << request.method;
  }
}

}  // namespace
}  // namespace tarnwick::testing
