// The wBTC deposit against a local chain: what it writes, line for line, and exactly which
// approvals and deposit transactions anvil records, in order.
#include "chain/deposit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "eth/account.h"
#include "eth/hex.h"
#include "platform/interrupt.h"
#include "runs/run_settings.h"
#include "runs/runner.h"
#include "settings/config.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/test_run.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// Published selectors, so the expectations do not lean on the encoder under test.
constexpr const char* kApprove = "0x095ea7b3";
// A selector is the first four bytes of the Keccak-256 hash of the signature. The three deposit
// shapes stand here in the order the tests below expect them to be tried by default.
constexpr const char* kAmountReceiver = "0x6e553f65";  // deposit(uint256,address)
constexpr const char* kAmount = "0xb6b55f25";          // deposit(uint256)
constexpr const char* kReceiverAmount = "0x47e7ef24";  // deposit(address,uint256)

// Reads until the end of the stream and closes fd, so the caller must not use or close it
// afterwards.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  // Zero means end of file, which a pipe gives only once every write end is closed. A read broken
  // off by a signal is repeated; any other error ends the loop with what has arrived so far.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(fd);
  return text;
}

// What one deposit_wbtc call wrote to standard output, and how it ended: "hash <h>",
// "failure <message>" or "interrupted".
struct DepositRun {
  std::string output;
  std::string result;
};

// Runs `body` in a forked child, so its standard output can be taken whole through a pipe and
// the run it is given has exactly `config`, its files in `folder`; `body` returns how it ended.
DepositRun run_forked(const Json& config, const std::string& folder,
                      const std::function<std::string(testing::TestRun&)>& body) {
  // Text still in the stdio buffers would be copied into the child by fork and then written a
  // second time, into the captured output.
  std::fflush(nullptr);
  // The outcome has a pipe of its own, so it cannot be mixed up with what the deposit prints.
  int out[2];
  int result[2];
  if (pipe(out) != 0 || pipe(result) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child keeps only the write ends. Once stdout points at the pipe, the original descriptor
    // is closed too, which leaves stdout as the child's one write end for the output.
    close(out[0]);
    close(result[0]);
    dup2(out[1], STDOUT_FILENO);
    close(out[1]);
    std::string outcome;
    try {
      // Made inside the child, so whatever it sets up stays out of the test process. A
      // std::exception thrown while it is being made is reported as a failure like one from body.
      testing::TestRun test(config, folder);
      outcome = body(test);
    } catch (const std::exception& e) {
      outcome = std::string("failure ") + e.what();
    } catch (const platform::Interrupted&) {
      outcome = "interrupted";
    }
    // _exit does not flush stdio, so without this the text still in the buffer would be lost.
    std::fflush(stdout);
    const ssize_t written = write(result[1], outcome.data(), outcome.size());
    // Leaves without running exit handlers or static destructors. The child holds a copy of
    // chain_, and the node behind it belongs to the parent and has to outlive the child. A short
    // write gives status 1, which the parent reports.
    _exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  // With its own copies of the write ends open, the parent would wait for an end of file that
  // cannot come.
  close(out[1]);
  close(result[1]);
  DepositRun run;
  // The output is read to its end before the result is looked at. The child writes the result
  // while its stdout is still open, so the result has to fit in the pipe's buffer; otherwise each
  // side would wait for the other.
  run.output = read_all(out[0]);
  run.result = read_all(result[0]);
  int status = 0;
  // Collects the child so that it does not stay behind as a zombie, and shows whether it crashed,
  // which an empty result alone would not explain.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return run;
}

// The hash goes back as text because the deposit runs in another process, and only bytes come
// through the pipe.
DepositRun run_deposit(const Json& config, const std::string& folder, std::string_view key, double amount) {
  return run_forked(config, folder, [&](testing::TestRun& test) {
    const RunSettings& settings = test.settings;
    return "hash " + eth::to_hex_prefixed(deposit_wbtc(settings.chain, test.wallet(1).chain(),
                                                       settings.deposit, eth::account_from_key(key), amount)
                                              .value());
  });
}

// One recorded transaction, in a form that reads well in a failure: "<to> <input> <status>".
std::string summary(const std::string& to, const std::string& input, const char* status) {
  // Both the expected and the recorded side pass through here, so a difference in letter case
  // between two forms of one address does not matter.
  return lowered(to) + " " + lowered(input) + " " + status;
}

// The tests share one chain, so its transactions pile up, and seen_ marks where the current test's
// own begin. Each test works with a different dev account and a token and vault of its own, so
// balances and allowances do not mix.
class DepositTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chain_ = std::make_unique<AnvilChain>(AnvilOptions{.chain_id = kSovaChainId});
  }
  static void TearDownTestSuite() { chain_.reset(); }
  static const std::string& url() { return chain_->rpc_url(); }

  void SetUp() override { seen_ = all_transactions(url()).size(); }

  // Deploys a token of `token_options` and a vault over it that accepts `accepted` (shape bits),
  // mints `minted` units to `wallet` and lets the vault spend `allowed` of them (no approval
  // when empty); all of it is setup, left out of new_transactions().
  void deploy_and_fund(const DevAccount& wallet, const nlohmann::json& token_options, int accepted,
                       const std::string& minted, const std::string& allowed = "") {
    // The vault's "token" names the other entry of this plan and is not an address. In accepted,
    // the tests use 1 for deposit(uint256,address), 4 for deposit(address,uint256), 7 for every
    // shape and 0 for none.
    nlohmann::json plan = {{"token", token_options}, {"vault", {{"token", "token"}, {"accepted", accepted}}}};
    const nlohmann::json deployed = deploy(url(), plan);
    token = deployed.at("token").get<std::string>();
    vault = deployed.at("vault").get<std::string>();
    mint(url(), token, std::string(wallet.address), minted);
    // The approval is signed with the wallet's own key, so it would look just like one the deposit
    // had sent if it were not marked as seen afterwards.
    if (!allowed.empty()) approve(url(), token, std::string(wallet.private_key), vault, allowed);
    mark();
  }

  // The settings of a test: the chain, the token and the vault, and `runtime` additions.
  Json config(const Json& runtime = Json::object(), const Json& top = Json::object()) const {
    Json document = base_config("http://127.0.0.1:9", "http://127.0.0.1:9", url());
    document["networks"]["sova"]["wbtc"] = token;
    document["networks"]["sova"]["deposit"] = vault;
    // Runtime additions are merged key by key, so the rest of the runtime section stays as the
    // base configuration has it.
    for (const auto& [key, value] : runtime.items()) document["runtime"][key] = value;
    // These replace a whole top-level section. Passing "networks" here would drop the token and
    // the vault set above.
    for (const auto& [key, value] : top.items()) document[key] = value;
    return document;
  }

  // Transactions mined since the test began (its own setup excluded by `skip`), as summaries
  // with their hashes, each checked to come from `sender`.
  std::vector<std::string> new_transactions(const DevAccount& sender,
                                            std::vector<std::string>* hashes = nullptr) {
    std::vector<std::string> result;
    const std::vector<nlohmann::json> all = all_transactions(url());
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const nlohmann::json& tx = all[i];
      // Checked for each transaction, so one sent by another account is reported and not counted
      // as the deposit's.
      EXPECT_EQ(lowered(tx.at("from").get<std::string>()), lowered(std::string(sender.address)));
      const std::string hash = tx.at("hash").get<std::string>();
      const nlohmann::json receipt = rpc_call(url(), "eth_getTransactionReceipt", {hash});
      const bool ok = receipt.at("status") == "0x1";
      // A reverted call cannot be estimated, so it goes out with the fallback gas.
      if (!ok) {
        // 0x30d40 is 200000.
        EXPECT_EQ(tx.at("gas"), "0x30d40") << hash;
      }
      result.push_back(
          summary(tx.at("to").get<std::string>(), tx.at("input").get<std::string>(), ok ? "ok" : "reverted"));
      if (hashes != nullptr) hashes->push_back(hash);
    }
    // Moves the mark forward, so a second call returns only what came after the first. The loops
    // over cases rely on this to see one case at a time.
    seen_ = all.size();
    return result;
  }

  // Records what setup transactions did, so new_transactions() sees only the deposit's.
  void mark() { seen_ = all_transactions(url()).size(); }

  static inline std::unique_ptr<AnvilChain> chain_;
  TempDir dir;
  std::string token;
  std::string vault;
  std::size_t seen_ = 0;
};

std::string approve_input(const std::string& spender, std::uint64_t amount) {
  // The input is the 4-byte selector followed by two 32-byte words. An amount of 50000000 ends its
  // word in 2faf080, with zeros in front.
  return std::string(kApprove) + abi_word(spender) + abi_word(amount);
}

// The two lines a deposit of 0.5 wBTC from `address` opens with.
std::string opening(const std::string& address) { return info("存入 0.5 wBTC") + info("钱包: " + address); }

// What follows the opening when the allowance was raised first: the approval, then the deposit.
std::string approved_then_deposited(const std::string& approval_hash, const std::string& deposit_hash) {
  // The deposit hash is expected twice, once when the transaction is sent and once when it has
  // succeeded. The approval is reported only after its success.
  return loading("授权 wBTC 中...") + success("授权成功！TX: " + approval_hash) +
         loading("交易已发送: " + deposit_hash) + success("存入成功！TX: " + deposit_hash);
}

TEST_F(DepositTest, DefaultsApproveExactlyThenFindTheOnlyAcceptedShapeSilently) {
  const DevAccount& wallet = kDevAccounts[1];
  // With 4 the vault takes only deposit(address,uint256), the last shape in the default order, and
  // with no allowance given an approval has to come first.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 4, "100000000");

  const DepositRun run = run_deposit(config(), dir.path(), wallet.private_key, 0.5);

  std::vector<std::string> hashes;
  const std::vector<std::string> txs = new_transactions(wallet, &hashes);
  const std::string w = std::string(wallet.address);
  // 0.5 wBTC at 8 decimals is 50000000 units, and the approval is for just that. The two shapes
  // refused before leave no transaction, because they are only simulated.
  EXPECT_EQ(txs, (std::vector<std::string>{
                     summary(token, approve_input(vault, 50000000), "ok"),
                     summary(vault, kReceiverAmount + abi_word(w) + abi_word(50000000), "ok"),
                 }));
  // Stops here if a transaction did not go out, as the lines below index both hashes.
  ASSERT_EQ(hashes.size(), 2u) << run.output;
  // The two refused simulations leave no warning in the output, since the silence is on when the
  // setting is absent.
  EXPECT_EQ(run.output, opening(w) + approved_then_deposited(hashes[0], hashes[1]));
  EXPECT_EQ(run.result, "hash " + hashes[1]);
}

TEST_F(DepositTest, AnAllowanceOneUnitShortIsRaisedToExactlyTheAmountForTheOverriddenSpender) {
  const DevAccount& wallet = kDevAccounts[2];
  // The allowance of 49999999 is one unit below the 50000000 needed. The new approval must be for
  // the full 50000000, not for the one unit lacking. With 7 every shape is accepted, so the first
  // one tried is the one sent.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 7, "100000000", "49999999");
  // The default deposit address has no code; the overrides name the vault for both roles.
  Json settings = config(Json::object(),
                         {{"contracts", {{"deposit", {{"spender", lowered(vault)}, {"address", vault}}}}}});
  // Set after config() has put the vault here. An approval or a deposit that ignored its override
  // would go to this address and show up in the summaries.
  settings["networks"]["sova"]["deposit"] = "0x0000000000000000000000000000000000000003";

  const DepositRun run = run_deposit(settings, dir.path(), wallet.private_key, 0.5);

  std::vector<std::string> hashes;
  const std::string w = std::string(wallet.address);
  EXPECT_EQ(new_transactions(wallet, &hashes),
            (std::vector<std::string>{
                summary(token, approve_input(vault, 50000000), "ok"),
                summary(vault, kAmountReceiver + abi_word(50000000) + abi_word(w), "ok"),
            }));
  ASSERT_EQ(hashes.size(), 2u) << run.output;
  EXPECT_EQ(run.output, opening(w) + approved_then_deposited(hashes[0], hashes[1]));
  EXPECT_EQ(run.result, "hash " + hashes[1]);
}

TEST_F(DepositTest, EveryShapeRefusedFailsAfterBothSweepsWithTheLinesTheSilenceAllows) {
  const DevAccount& wallet = kDevAccounts[3];
  // At 18 decimals the second sweep repeats the first one's amount.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 18}}, 0, "1000000000000000000",
                  "500000000000000000");
  const std::string heads = opening(std::string(wallet.address));
  // One sweep tries the three shapes in turn, and each refused simulation writes one warning.
  const std::string sweep = warn("模拟调用回退") + warn("模拟调用回退") + warn("模拟调用回退");
  // Two sweeps give six warnings with the retry line between them. 0.5 at 18 decimals is
  // 500000000000000000, which is also the allowance, so no approval appears here either.
  const std::string loud = heads + sweep + warn("按代币精度存入失败，尝试使用 18 位精度重试...") + sweep +
                           error(
                               "存入仍失败。上下文: allowance=500000000000000000, token_decimals=18, "
                               "amount_scaled=500000000000000000, amount18=500000000000000000") +
                           error("存入失败: DEPOSIT_FAILED_ALL_VARIANTS");
  // The setting goes by its truth value: null and 0 turn the silence off just as false does, while
  // the text "false" is not empty and so leaves it on.
  struct TestCase {
    const char* name;
    Json runtime;
    std::string expected;
  } cases[] = {
      {"absent", Json::object(), heads},
      {"false", {{"silent_deposit_errors", false}}, loud},
      {"null", {{"silent_deposit_errors", nullptr}}, loud},
      {"zero", {{"silent_deposit_errors", 0}}, loud},
      {"text false", {{"silent_deposit_errors", "false"}}, heads},
  };
  for (const auto& c : cases) {
    const DepositRun run = run_deposit(config(c.runtime), dir.path(), wallet.private_key, 0.5);
    // The silence changes only the output. The result below is the same failure in all five cases.
    EXPECT_EQ(run.output, c.expected) << c.name;
    EXPECT_EQ(run.result, "failure DEPOSIT_FAILED_ALL_VARIANTS") << c.name;
  }
  // Read once after all the cases: a shape refused in simulation is not sent, so ten sweeps leave
  // the chain as it was.
  EXPECT_EQ(new_transactions(wallet), std::vector<std::string>{});
}

TEST_F(DepositTest, ATokenWithoutDecimalsIsTakenAsEightDecimals) {
  const DevAccount& wallet = kDevAccounts[4];
  // The vault refuses every shape on purpose, because the closing error line is where the decimals
  // that were used can be read.
  deploy_and_fund(wallet, {{"kind", "noDecimals"}}, 0, "100000000", "50000000");

  const DepositRun run =
      run_deposit(config({{"silent_deposit_errors", false}}), dir.path(), wallet.private_key, 0.5);

  // With 8 decimals, 0.5 becomes 50000000, equal to the allowance. The second amount still uses 18
  // decimals, so here the two sweeps try different amounts.
  EXPECT_NE(run.output.find(error("存入仍失败。上下文: allowance=50000000, token_decimals=8, "
                                  "amount_scaled=50000000, amount18=500000000000000000")),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.result, "failure DEPOSIT_FAILED_ALL_VARIANTS");
  EXPECT_EQ(new_transactions(wallet), std::vector<std::string>{});
}

TEST_F(DepositTest, APreferredShapeIsReadWithoutSpacesAndTriedFirstAndAgainInItsPlace) {
  const DevAccount& wallet = kDevAccounts[5];
  // 10 wBTC are minted and allowed, and the seven cases deposit 0.5 each, 3.5 together, so neither
  // an approval nor a short balance gets in the way.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 4, "1000000000", "1000000000");
  const std::string w = std::string(wallet.address);
  // One refused simulated call per shape tried before deposit(address,uint256), the only one taken.
  struct TestCase {
    Json signature;
    // A preferred shape goes in front of the default order and keeps its usual place too.
    // "uint256" gives deposit(uint256), deposit(uint256,address) and deposit(uint256) again before
    // the accepted one, so 3 are refused. A tab, a full signature or capitals are not recognized,
    // which leaves the default order with 2.
    int refused;
  } cases[] = {
      {" uint256 , address ", 3},
      {"uint256", 3},
      {"address,uint256", 0},
      {"uint256,\taddress", 2},
      {"deposit(uint256,address)", 2},
      {"UINT256", 2},
      {"", 2},
  };
  for (const auto& c : cases) {
    const Json contracts = {{"deposit", {{"signature", c.signature}}}};
    // The silence is turned off so that each refused shape writes a warning that can be counted.
    const DepositRun run = run_deposit(config({{"silent_deposit_errors", false}}, {{"contracts", contracts}}),
                                       dir.path(), wallet.private_key, 0.5);
    std::vector<std::string> hashes;
    // Each case must add one transaction and no more, since the refused shapes were only
    // simulated.
    EXPECT_EQ(
        new_transactions(wallet, &hashes),
        std::vector<std::string>{summary(vault, kReceiverAmount + abi_word(w) + abi_word(50000000), "ok")})
        << c.signature;
    ASSERT_EQ(hashes.size(), 1u) << run.output;
    std::string expected = opening(w);
    for (int i = 0; i < c.refused; ++i) expected += warn("模拟调用回退");
    expected += loading("交易已发送: " + hashes[0]) + success("存入成功！TX: " + hashes[0]);
    EXPECT_EQ(run.output, expected) << c.signature;
  }
}

// A sent deposit ends the deposit whatever came of it: a reverted one is a failure, and no
// further shape is sent after it (each would cost gas, and one that lands deposits again).
TEST_F(DepositTest, WithTheCallSkippedTheFirstRevertedDepositEndsTheDepositAsAFailure) {
  const DevAccount& wallet = kDevAccounts[6];
  // The vault accepts only deposit(address,uint256), so whichever shape these cases send first is
  // bound to revert. The allowance is large enough that no approval is sent.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 4, "1000000000", "1000000000");
  const std::string w = std::string(wallet.address);
  // The receiver is the wallet itself, as no override is set in the case that sends this shape.
  const std::string amount_receiver =
      summary(vault, kAmountReceiver + abi_word(50000000) + abi_word(w), "reverted");
  const std::string amount = summary(vault, kAmount + abi_word(50000000), "reverted");
  struct TestCase {
    Json skip;  // taken by its truth value: the text "false" skips too
    Json silent;
    Json contracts;
    // The one transaction expected. The second case prefers "uint256", which shows that the
    // preference decides the first shape when simulation is skipped too.
    std::string sent;
  } cases[] = {
      {true, false, Json::object(), amount_receiver},
      {"false", true, {{"deposit", {{"signature", "uint256"}}}}, amount},
  };
  for (const auto& c : cases) {
    const Json runtime = {{"skip_call_on_deposit", c.skip}, {"silent_deposit_errors", c.silent}};
    const DepositRun run =
        run_deposit(config(runtime, {{"contracts", c.contracts}}), dir.path(), wallet.private_key, 0.5);
    std::vector<std::string> hashes;
    // Only one transaction may appear, although the vault would have accepted the third shape if
    // the deposit had gone on.
    EXPECT_EQ(new_transactions(wallet, &hashes), std::vector<std::string>{c.sent}) << c.contracts;
    ASSERT_EQ(hashes.size(), 1u) << run.output;
    // Gas was spent on it, so its line shows whatever the silence.
    EXPECT_EQ(run.output,
              opening(w) + loading("交易已发送: " + hashes[0]) + error("存入失败: 交易已回滚: " + hashes[0]))
        << c.contracts;
    // The result carries the pipeline's own message with the hash, and not
    // DEPOSIT_FAILED_ALL_VARIANTS, which stands for shapes that were all refused.
    EXPECT_EQ(run.result, "failure 交易已回滚: " + hashes[0]);
  }
}

TEST_F(DepositTest, TheReceiverOverrideIsUsedWhenItIsAnAddressAndIgnoredOtherwise) {
  const DevAccount& wallet = kDevAccounts[7];
  // With 1 the vault takes deposit(uint256,address), a shape that carries the receiver, so the
  // address chosen can be read from the input.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 1, "1000000000", "1000000000");
  const std::string other = std::string(kDevAccounts[9].address);
  // An address that is too short, a number and an empty text all fall back to the wallet without
  // an error.
  struct TestCase {
    Json receiver;
    std::string expected;
  } cases[] = {
      {lowered(other), other},
      {"0x1234", std::string(wallet.address)},
      {12345, std::string(wallet.address)},
      {"", std::string(wallet.address)},
  };
  for (const auto& c : cases) {
    const Json contracts = {{"deposit", {{"receiver", c.receiver}}}};
    const DepositRun run =
        run_deposit(config({}, {{"contracts", contracts}}), dir.path(), wallet.private_key, 0.5);
    EXPECT_EQ(new_transactions(wallet),
              std::vector<std::string>{
                  summary(vault, kAmountReceiver + abi_word(50000000) + abi_word(c.expected), "ok")})
        << c.receiver << "\n"
        << run.output;
    // Only the start is compared, because the hash is not known in advance.
    EXPECT_EQ(run.result.rfind("hash 0x", 0), 0u) << run.result;
  }
}

TEST_F(DepositTest, FailuresBeforeAnyDepositWriteTheirLinesAndSendNothing) {
  const DevAccount& wallet = kDevAccounts[8];
  // The wallet holds 1.5 wBTC and lets the vault spend 1. That makes a deposit of 2 fail on the
  // balance, while in the cases with 1 only the bad setting can be the cause.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 7, "150000000", "100000000");
  const std::string w = std::string(wallet.address);
  const Json loud = {{"silent_deposit_errors", false}};
  // The amount is given as text because its written form is part of the check: 0.00005 is shown as
  // 5e-05 and 2 as 2.0.
  const auto heads = [&](const char* amount) {
    return info(std::string("存入 ") + amount + " wBTC") + info("钱包: " + w);
  };
  const std::string below_min = error("小于最小存入限制：要求 ≥ 0.0001 wBTC。请增大数量或调整配置。");
  const std::string short_balance = error("wBTC 余额不足：当前 1.5，需要 2.0。请先铸造或减少存入数量。");
  // The lines for the minimum and for the balance are written even under the silence, and turning
  // it off adds one more with the failure code. A setting of the wrong type has no line of its
  // own, so under the silence, as in the last case, only the result tells.
  struct TestCase {
    const char* name;
    double amount;
    Json runtime;
    Json top;
    std::string expected;
    std::string result;
  } cases[] = {
      {"below minimum", 0.00005, Json::object(), Json::object(), heads("5e-05") + below_min,
       "failure DEPOSIT_BELOW_MIN"},
      {"below minimum, loud", 0.00005, loud, Json::object(),
       heads("5e-05") + below_min + error("存入失败: DEPOSIT_BELOW_MIN"), "failure DEPOSIT_BELOW_MIN"},
      {"balance short", 2, Json::object(), Json::object(), heads("2.0") + short_balance,
       "failure INSUFFICIENT_WBTC_BALANCE"},
      {"balance short, loud", 2, loud, Json::object(),
       heads("2.0") + short_balance + error("存入失败: INSUFFICIENT_WBTC_BALANCE"),
       "failure INSUFFICIENT_WBTC_BALANCE"},
      {"contracts not an object",
       1,
       loud,
       {{"contracts", Json::array()}},
       heads("1.0") + error("存入失败: 配置项 contracts 应为对象，实际为 array"),
       "failure 配置项 contracts 应为对象，实际为 array"},
      {"contracts.deposit null",
       1,
       loud,
       {{"contracts", {{"deposit", nullptr}}}},
       heads("1.0") + error("存入失败: 配置项 contracts.deposit 应为对象，实际为 null"),
       "failure 配置项 contracts.deposit 应为对象，实际为 null"},
      {"signature not a text",
       1,
       loud,
       {{"contracts", {{"deposit", {{"signature", 5}}}}}},
       heads("1.0") + error("存入失败: 配置项 contracts.deposit.signature 应为文本，实际为 number"),
       "failure 配置项 contracts.deposit.signature 应为文本，实际为 number"},
      {"minimum not a number",
       1,
       {{"min_deposit_wbtc", "abc"}},
       Json::object(),
       heads("1.0"),
       "failure 配置项 runtime.min_deposit_wbtc 不是数字: \"abc\""},
  };
  for (const auto& c : cases) {
    const DepositRun run = run_deposit(config(c.runtime, c.top), dir.path(), wallet.private_key, c.amount);
    EXPECT_EQ(run.output, c.expected) << c.name;
    EXPECT_EQ(run.result, c.result) << c.name;
  }
  // None of the eight cases may leave even an approval behind, so each check has to come before
  // the first send.
  EXPECT_EQ(new_transactions(wallet), std::vector<std::string>{});
}

TEST_F(DepositTest, TheRunnersDepositActionAddsItsLineToEachFailureAndGoesOn) {
  const DevAccount& wallet = kDevAccounts[0];
  // The vault refuses every shape while balance and allowance are sufficient, so each attempt
  // fails only after both sweeps.
  deploy_and_fund(wallet, {{"kind", "wbtc"}, {"decimals", 8}}, 0, "100000000", "100000000");
  // The runner takes its wallets from this file in the run's folder, so it has to be written
  // before the child starts.
  dir.write("accounts.txt", std::string(wallet.private_key) + "\n");

  const DepositRun run = run_forked(config(), dir.path(), [](testing::TestRun& test) {
    // Asks for two transactions per wallet, so the second shows that the runner goes on after a
    // failure.
    execute_transactions(test.run, "deposit", 0.5, 2);
    return std::string("returned");
  });

  // The silence is on by default, so the deposit itself adds only its two opening lines, and the
  // last line comes from the runner.
  const std::string attempt = opening(std::string(wallet.address)) + error("交易失败，继续下一笔...");
  // The closing line that all transactions are done appears even though both failed; the failures
  // are counted in a line after it.
  EXPECT_EQ(run.output, info("找到 1 个钱包") + info("开始执行 deposit，每个钱包 2 笔\n") +
                            wallet_header(1, 1) + info("第 1/2 笔交易") + attempt + info("第 2/2 笔交易") +
                            attempt + success("全部交易已完成！") + error("失败: 2 笔交易"));
  // This text is produced only if execute_transactions returns normally, so failed deposits must
  // not leave it as an exception.
  EXPECT_EQ(run.result, "returned");
  EXPECT_EQ(new_transactions(wallet), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarnwick::testing
