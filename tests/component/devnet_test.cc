// The local chains and test contracts that the chain tests stand on behave as those tests assume.
#include "support/devnet.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "support/child_process.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

// What `cast send` left on the chain: the receipt, or nothing when cast gave up before sending.
struct CastResult {
  // Exit status of the cast process, not the outcome on the chain: a call that was mined and
  // reverted still leaves 0 here, with "0x0" in the receipt.
  int status = -1;
  // Stays null when cast fails or prints no JSON object. Text that starts like an object but does
  // not parse leaves a discarded value instead, since parsing is told not to throw.
  nlohmann::json receipt;
  // Kept whole so that a failed assertion can show what cast said.
  std::string output;
};

// The entries of `call` go after the shared options, so they may hold the target, the signature
// and its arguments as well as more flags, such as --value or --gas-limit.
CastResult cast_send(const std::string& url, const DevAccount& sender, std::vector<std::string> call) {
  std::vector<std::string> argv = {cast_path(), "send", "--legacy",      "--json",
                                   "--rpc-url", url,    "--private-key", std::string(sender.private_key)};
  argv.insert(argv.end(), call.begin(), call.end());
  auto [status, output] = run_command(argv);
  CastResult result{status, nullptr, output};
  // Searching for the opening of an object skips anything printed ahead of the receipt. The parse
  // then runs to the end of the output, so text after the object would spoil it.
  if (auto start = output.find("{\""); status == 0 && start != std::string::npos) {
    result.receipt = nlohmann::json::parse(output.substr(start), nullptr, false);
  }
  return result;
}

// The node's message for a call that reverts; empty when the call went through.
std::string revert_message(const std::string& url, const std::string& to, const std::string& data,
                           std::string_view from) {
  // Only RpcError counts as a revert here. Any other exception passes through and fails the
  // calling test, so a dead node is not mistaken for a refused call.
  try {
    eth_call(url, to, data, std::string(from));
    return {};
  } catch (const RpcError& error) {
    return error.what();
  }
}

std::string keccak_of(const std::string& text) {
  auto [status, output] = run_command({cast_path(), "keccak", text});
  EXPECT_EQ(status, 0) << output;
  // A hash is "0x" and 64 hex digits, 66 characters in all; the cut drops the newline that
  // follows.
  return output.substr(0, 66);
}

TEST(AnvilChainTest, StartsChainsWithTheirIdsAndTheDevAccountsAndStops) {
  AnvilChain sepolia({.chain_id = kSepoliaChainId});
  AnvilChain sova({.chain_id = kSovaChainId});
  // Both chains are alive at once, so equal URLs would make every check below ask one node twice.
  ASSERT_NE(sepolia.rpc_url(), sova.rpc_url());
  for (AnvilChain* chain : {&sepolia, &sova}) {
    SCOPED_TRACE(chain->rpc_url());
    EXPECT_EQ(from_quantity(rpc_call(chain->rpc_url(), "eth_chainId")), chain->chain_id());
    nlohmann::json accounts = rpc_call(chain->rpc_url(), "eth_accounts");
    // Must stop the test on a mismatch, because the loop indexes `accounts` by the size of the
    // table.
    ASSERT_EQ(accounts.size(), kDevAccounts.size());
    for (std::size_t i = 0; i < kDevAccounts.size(); ++i) {
      // Hex addresses may carry checksum capitals, so both sides are lowered before they are
      // compared as text.
      EXPECT_EQ(lowered(accounts[i].get<std::string>()), lowered(kDevAccounts[i].address)) << "account " << i;
    }
    // 10000 ETH in wei.
    EXPECT_EQ(rpc_call(chain->rpc_url(), "eth_getBalance", {kDevAccounts[9].address, "latest"}),
              "0x21e19e0c9bab2400000");
  }
  // One chain is ended by each of the two ways, and the loop below expects the same from both: not
  // running, and no answer at a URL that can still be read.
  sepolia.stop();
  sova.kill();
  for (AnvilChain* chain : {&sepolia, &sova}) {
    EXPECT_FALSE(chain->running());
    EXPECT_THROW(rpc_call(chain->rpc_url(), "eth_chainId"), std::runtime_error);
  }
}

TEST(DevAccountsTest, EachKeyBelongsToItsAddress) {
  for (std::size_t i = 0; i < kDevAccounts.size(); ++i) {
    auto [status, output] = run_command(
        {cast_path(), "wallet", "address", "--private-key", std::string(kDevAccounts[i].private_key)});
    ASSERT_EQ(status, 0) << output;
    // Compared without lowering, so the table has to keep the exact capitals that cast prints. The
    // cut at 42 keeps "0x" and 40 digits and drops the newline.
    EXPECT_EQ(output.substr(0, 42), kDevAccounts[i].address) << "account " << i;
  }
}

TEST(AnvilChainTest, NoMiningLeavesASentTransactionWithoutReceiptUntilMined) {
  AnvilChain chain({.chain_id = kSovaChainId, .no_mining = true});
  // With --async cast prints the hash and returns. Without it cast would wait for a receipt, which
  // cannot come before the evm_mine below.
  auto [status, output] = run_command(
      {cast_path(), "send", "--legacy", "--async", "--rpc-url", chain.rpc_url(), "--private-key",
       std::string(kDevAccounts[1].private_key), "--value", "1", std::string(kDevAccounts[2].address)});
  ASSERT_EQ(status, 0) << output;
  // If the output held no "0x", substr would throw out_of_range, which also fails the test.
  std::string hash = output.substr(output.find("0x"), 66);
  EXPECT_TRUE(rpc_call(chain.rpc_url(), "eth_getTransactionReceipt", {hash}).is_null());
  // A transaction that is still pending must not be listed by all_transactions.
  EXPECT_TRUE(all_transactions(chain.rpc_url()).empty());

  rpc_call(chain.rpc_url(), "evm_mine");
  nlohmann::json receipt = rpc_call(chain.rpc_url(), "eth_getTransactionReceipt", {hash});
  ASSERT_TRUE(receipt.is_object());
  EXPECT_EQ(receipt["status"], "0x1");
  auto transactions = all_transactions(chain.rpc_url());
  ASSERT_EQ(transactions.size(), 1u);
  EXPECT_EQ(transactions[0]["hash"], hash);
  EXPECT_EQ(transactions[0]["type"], "0x0");
}

// One chain with the whole set of test contracts, shared by the tests below.
class DeployedDevnetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chain_ = std::make_unique<AnvilChain>(AnvilOptions{.chain_id = kSovaChainId});
    // The vault names its token by the key of another entry in this table, so renaming "wbtc"
    // means changing both places.
    contracts_ = deploy(chain_->rpc_url(), {{"portal", nlohmann::json::object()},
                                            {"revertingPortal", nlohmann::json::object()},
                                            {"wbtc", {{"decimals", 8}}},
                                            {"wbtc18", {{"decimals", 18}}},
                                            {"noDecimals", nlohmann::json::object()},
                                            {"vault", {{"token", "wbtc"}, {"accepted", 4}}}});
  }
  // Ends the node with the suite instead of leaving it to the destruction of statics at exit. The
  // addresses in contracts_ mean nothing after this.
  static void TearDownTestSuite() { chain_.reset(); }
  static const std::string& url() { return chain_->rpc_url(); }
  // Throws when the name is not in the deployed set, so a misspelt name fails the test at once.
  static std::string address(const char* name) { return contracts_.at(name).get<std::string>(); }

  // Static, so balances, allowances and nonces carry over from one test to the next. A new test
  // should use an account or contract whose state the others do not depend on.
  static inline std::unique_ptr<AnvilChain> chain_;
  static inline nlohmann::json contracts_;
};

TEST_F(DeployedDevnetTest, DeploysEveryContractAndTokensReportTheirDecimals) {
  ASSERT_EQ(contracts_.size(), 6u) << contracts_.dump();
  for (const auto& [name, deployed] : contracts_.items()) {
    // eth_getCode answers "0x" for an address that holds no code.
    EXPECT_NE(rpc_call(url(), "eth_getCode", {deployed, "latest"}), "0x") << name;
  }
  struct TestCase {
    const char* token;
    std::optional<std::uint64_t> decimals;  // none: the query reverts
  };
  for (const TestCase& test : {TestCase{"wbtc", 8}, TestCase{"wbtc18", 18}, TestCase{"noDecimals", {}}}) {
    SCOPED_TRACE(test.token);
    if (test.decimals) {
      // 0x313ce567 is the selector of decimals(). The answer is a full 32-byte word, so 8 comes
      // back as 63 zeros and an 8.
      EXPECT_EQ(eth_call(url(), address(test.token), "0x313ce567"), "0x" + abi_word(*test.decimals));
    } else {
      EXPECT_THROW(eth_call(url(), address(test.token), "0x313ce567"), RpcError);
    }
  }
}

TEST_F(DeployedDevnetTest, PortalRevertsOnAWrongValueAndRecordsARightOne) {
  const DevAccount& sender = kDevAccounts[1];
  const std::string signature = "depositTransaction(address,uint256,uint64,bool,bytes)";
  struct TestCase {
    const char* portal;
    const char* value;
    const char* status;
  };
  // A fixed gas limit skips cast's estimate, so a reverting call is mined, as a real one would be.
  for (const TestCase& test : {TestCase{"portal", "4", "0x0"}, TestCase{"portal", "5", "0x1"},
                               TestCase{"revertingPortal", "5", "0x0"}}) {
    SCOPED_TRACE(std::string(test.portal) + " value " + test.value);
    // The amount argument is 5 in each row and only the attached value varies. Value 4 therefore
    // reverts on the mismatch, while revertingPortal refuses even the matching 5.
    CastResult sent = cast_send(url(), sender,
                                {address(test.portal), signature, std::string(sender.address), "5", "21000",
                                 "false", "0x", "--value", test.value, "--gas-limit", "100000"});
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_EQ(sent.receipt["status"], test.status);
    EXPECT_EQ(sent.receipt["type"], "0x0");
    if (std::string(test.status) == "0x1") {
      ASSERT_EQ(sent.receipt["logs"].size(), 1u);
      const nlohmann::json& log = sent.receipt["logs"][0];
      // Topic 0 of an event is the keccak hash of its signature, computed here by cast rather than
      // written out.
      EXPECT_EQ(log["topics"][0],
                keccak_of("TransactionDeposited(address,address,uint256,uint64,bool,bytes)"));
      // Both indexed addresses are the sender's, because the call names the sender as its own
      // recipient.
      EXPECT_EQ(log["topics"][1], "0x" + abi_word(sender.address));
      EXPECT_EQ(log["topics"][2], "0x" + abi_word(sender.address));
      // Skips "0x" and takes two words of 64 digits each: the amount 5, then the gas limit 21000.
      EXPECT_EQ(log["data"].get<std::string>().substr(2, 128), abi_word(5) + abi_word(21000));
    } else {
      EXPECT_TRUE(sent.receipt["logs"].empty());
    }
  }
}

TEST_F(DeployedDevnetTest, VaultTakesOnlyItsShapeAndPullsTheApprovedTokens) {
  const DevAccount& owner = kDevAccounts[3];
  const std::string wbtc = address("wbtc");
  const std::string vault = address("vault");
  // The numbers to follow: 1000 minted, 600 approved, 250 deposited. That leaves the owner 750,
  // the vault 250 and the allowance 350.
  mint(url(), wbtc, std::string(owner.address), "1000");
  approve(url(), wbtc, std::string(owner.private_key), vault, "600");
  // allowance(address,address) takes the owner first and the spender second; the vault is the
  // spender.
  const std::string allowance_call = "0xdd62ed3e" + abi_word(owner.address) + abi_word(vault);
  EXPECT_EQ(eth_call(url(), wbtc, allowance_call), "0x" + abi_word(600));

  struct TestCase {
    const char* shape;
    std::string calldata;
    bool accepted;
  };
  const TestCase cases[] = {
      {"deposit(uint256,address)", "0x6e553f65" + abi_word(250) + abi_word(owner.address), false},
      {"deposit(uint256)", "0xb6b55f25" + abi_word(250), false},
      {"deposit(address,uint256)", "0x47e7ef24" + abi_word(owner.address) + abi_word(250), true},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.shape);
    if (test.accepted) {
      // eth_call keeps no state, so this trial deposit moves no tokens and the sums after the real
      // one still hold.
      EXPECT_EQ(eth_call(url(), vault, test.calldata, std::string(owner.address)), "0x" + abi_word(250));
    } else {
      std::string message = revert_message(url(), vault, test.calldata, owner.address);
      // The refusal names the shape that was tried, which shows that the selector was recognised
      // and turned down rather than unknown.
      EXPECT_NE(message.find(std::string(test.shape) + " not accepted"), std::string::npos) << message;
    }
  }

  // The same deposit as the accepted row, this time sent as a transaction so that its effects
  // stay.
  CastResult sent =
      cast_send(url(), owner, {vault, "deposit(address,uint256)", std::string(owner.address), "250"});
  ASSERT_EQ(sent.status, 0) << sent.output;
  EXPECT_EQ(sent.receipt["status"], "0x1");
  EXPECT_EQ(eth_call(url(), wbtc, "0x70a08231" + abi_word(vault)), "0x" + abi_word(250));
  EXPECT_EQ(eth_call(url(), wbtc, "0x70a08231" + abi_word(owner.address)), "0x" + abi_word(750));
  EXPECT_EQ(eth_call(url(), wbtc, allowance_call), "0x" + abi_word(350));
  // The rest of the allowance no longer covers 400 units.
  const std::string over_allowance = "0x47e7ef24" + abi_word(owner.address) + abi_word(400);
  // The owner still holds 750, more than the 400 asked for, so only the allowance of 350 can stop
  // this call.
  std::string message = revert_message(url(), vault, over_allowance, owner.address);
  EXPECT_NE(message.find("insufficient allowance"), std::string::npos) << message;
}

}  // namespace
}  // namespace tarnwick::testing
