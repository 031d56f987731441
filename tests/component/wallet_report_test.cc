// The wallet report against real peers: balances from an anvil node, points from the
// stand-in service, and a Sova node that does not answer.
#include "runs/wallet_report.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "runs/run_settings.h"
#include "settings/config.h"
#include "support/address.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/test_run.h"
#include "support/text.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using testing::AnvilChain;
using testing::kDevAccounts;
using testing::lowered;
using testing::PointsStandin;
using testing::TempDir;

// One node and one stand-in for the whole suite; each test uses its own dev accounts where it
// changes balances. The settings point Sova at a port where nothing listens.
class WalletReportTest : public ::testing::Test {
 protected:
  // The node and the service live as long as the suite, so a balance changed by one test is still
  // changed in the next.
  static void SetUpTestSuite() {
    chain_ = std::make_unique<AnvilChain>();
    standin_ = std::make_unique<PointsStandin>();
    // Picked after the other two are running, so it cannot be a port that one of them is using.
    dead_rpc_ = "http://127.0.0.1:" + std::to_string(testing::free_port());
  }
  // Stops both while gtest is still running instead of leaving it to the destruction of static
  // objects at program exit.
  static void TearDownTestSuite() {
    chain_.reset();
    standin_.reset();
  }
  void SetUp() override {
    standin_->control("reset");
    use(testing::base_config(standin_->base_url(), chain_->rpc_url(), dead_rpc_));
    // Keys in the environment would be reported as wallets next to those of the accounts file.
    for (int n = 1; n <= 9; ++n) unsetenv(("PRIVATE_KEY_" + std::to_string(n)).c_str());
  }

  // A run with the settings of `config`, its files (the accounts file) in the test's folder.
  void use(const Json& config) { run_.emplace(config, dir_.path()); }

  // Takes the amount in wei as a 0x-prefixed hex quantity. The node overwrites the balance
  // directly, so no transaction or gas cost disturbs the exact amounts.
  static void set_balance(std::string_view address, const std::string& wei_quantity) {
    testing::rpc_call(chain_->rpc_url(), "anvil_setBalance", {std::string(address), wei_quantity});
  }

  static std::unique_ptr<AnvilChain> chain_;
  static std::unique_ptr<PointsStandin> standin_;
  static std::string dead_rpc_;
  TempDir dir_;
  // Optional so that a test can replace the run from SetUp by calling use again with other
  // settings.
  std::optional<testing::TestRun> run_;
};

std::unique_ptr<AnvilChain> WalletReportTest::chain_;
std::unique_ptr<PointsStandin> WalletReportTest::standin_;
std::string WalletReportTest::dead_rpc_;

TEST_F(WalletReportTest, BalanceIsExactEthTextOrZeroOnAnyFailure) {
  set_balance(kDevAccounts[1].address, "0x14d1120d7b160000");  // 1.5 ETH
  set_balance(kDevAccounts[2].address, "0x2386f26fc10000");    // 0.01 ETH
  set_balance(kDevAccounts[3].address, "0x0");
  set_balance(kDevAccounts[4].address, "0x1bc16d674ec80001");  // 2 ETH and 1 wei
  const Json node = {{"rpc", chain_->rpc_url()}};
  // The text has at least one decimal place and no needless zeros after it. The case of 2 ETH and
  // 1 wei needs 19 digits, more than a double can hold, so the conversion must not pass through
  // floating point.
  struct TestCase {
    const char* name;
    eth::Address address;
    Json network;
    const char* text;
  } cases[] = {
      {"dev account", testing::to_address(kDevAccounts[0].address), node, "10000.0"},
      {"one and a half", testing::to_address(kDevAccounts[1].address), node, "1.5"},
      {"a hundredth", testing::to_address(kDevAccounts[2].address), node, "0.01"},
      {"nothing", testing::to_address(kDevAccounts[3].address), node, "0.0"},
      {"two ETH and one wei", testing::to_address(kDevAccounts[4].address), node, "2.000000000000000001"},
      {"node not listening", testing::to_address(kDevAccounts[0].address), {{"rpc", dead_rpc_}}, "0.0"},
      {"not a JSON-RPC node",
       testing::to_address(kDevAccounts[0].address),
       {{"rpc", standin_->base_url()}},
       "0.0"},
      {"no rpc setting", testing::to_address(kDevAccounts[0].address), Json::object(), "0.0"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    Json config = testing::base_config();
    // Replaces the whole network entry, so in the case without an rpc setting no address is left
    // over from the base config.
    config["networks"]["sepolia"] = c.network;
    testing::TestRun test(config);
    // A failure gives the same "0.0" as an empty wallet, so a caller cannot tell the two apart.
    EXPECT_EQ(get_balance(c.address, test.settings.chain.sepolia, test.wallet().calls()), c.text) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
  }
}

TEST_F(WalletReportTest, PointsStandingFromTheStatusAnswer) {
  // A streak of null spoils the whole answer, so its 320 points become "0" with the error flag
  // set, while a missing streak merely counts as "0". Numbers are cut to whole ones, 99.9 to "99",
  // and true counts as "1". The HTTP code does not decide: a 500 with a readable object is still
  // used.
  struct TestCase {
    const char* name;
    const char* control;  // switches for the stand-in, or nullptr
    const char* answer;   // the preset status answer, or nullptr for the service's own
    bool can_check_in;
    const char* streak;
    const char* total;
    bool error;
  } cases[] = {
      {"a new wallet", nullptr, nullptr, true, "0", "0", false},
      {"plain numbers", nullptr, R"({"canCheckIn":true,"streak":5,"totalPoints":320})", true, "5", "320",
       false},
      {"streak null", nullptr, R"({"canCheckIn":true,"streak":null,"totalPoints":320})", false, "0", "0",
       true},
      {"points as text, no streak", nullptr, R"({"canCheckIn":false,"totalPoints":"40"})", false, "0", "40",
       false},
      {"fraction and true", nullptr, R"({"canCheckIn":1,"streak":true,"totalPoints":99.9})", true, "1", "99",
       false},
      {"status 500 with an object", "status_status=500", R"({"canCheckIn":true,"streak":2})", true, "2", "0",
       false},
      {"an HTML page", "status_body=html", nullptr, false, "0", "0", true},
      {"a JSON array", "status_body=array", nullptr, false, "0", "0", true},
  };
  const std::string address(kDevAccounts[5].address);
  for (const auto& c : cases) {
    // Starts each case with an empty request log and no preset from the case before, so exactly
    // one request can be expected below.
    standin_->control("reset");
    if (c.control) standin_->control(c.control);
    // The preset is stored under the lower-case address because that is the form in which the
    // query carries it.
    if (c.answer) standin_->preset_status(lowered(address), c.answer);
    ::testing::internal::CaptureStdout();
    const PointsStatus record = get_points_and_status(address, run_->settings.points, run_->wallet().calls());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(record.can_check_in, c.can_check_in) << c.name;
    EXPECT_EQ(record.streak, c.streak) << c.name;
    EXPECT_EQ(record.total_points, c.total) << c.name;
    EXPECT_EQ(record.error, c.error) << c.name;
    // Filled whenever the answer could be read, even for the presets, which have no such member;
    // it is missing only on an error.
    EXPECT_EQ(record.last_check_in.has_value(), !c.error) << c.name;
    const Json seen = standin_->requests();
    // One request per case also means no retry after a 500 or an unreadable body. The assertion
    // must stop the test here, since the next check reads the first entry.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0]["query"], "wallet_address=" + lowered(address)) << c.name;
  }
  use(testing::base_config(dead_rpc_, chain_->rpc_url(), dead_rpc_));
  // A refused connection is reported through the error flag and does not throw.
  EXPECT_TRUE(get_points_and_status(address, run_->settings.points, run_->wallet().calls()).error)
      << "service not listening";
}

TEST_F(WalletReportTest, ReportShowsEachWalletAndSovaDownOnlyZeroesSova) {
  set_balance(kDevAccounts[7].address, "0x14d1120d7b160000");
  // The empty line and the indented key test the reading of the file: the block numbers below run
  // 1, 2, 3, so the empty line does not count as a wallet and the spaces are dropped.
  dir_.write("accounts.txt", std::string(kDevAccounts[6].private_key) + "\n\n  " +
                                 std::string(kDevAccounts[7].private_key) + "\n" +
                                 std::string(kDevAccounts[8].private_key) + "\n");
  standin_->preset_status(lowered(kDevAccounts[6].address),
                          R"({"canCheckIn":true,"streak":5,"totalPoints":320})");
  // The null streak makes this answer unreadable, so the report shows 0 points and not 7.
  standin_->preset_status(lowered(kDevAccounts[7].address),
                          R"({"canCheckIn":true,"streak":null,"totalPoints":7})");
  standin_->preset_status(lowered(kDevAccounts[8].address), R"({"canCheckIn":"", "totalPoints":"40"})");
  ::testing::internal::CaptureStdout();
  display_wallet_info(run_->run);
  const std::string out = ::testing::internal::GetCapturedStdout();

  // Builds the full text expected for one wallet, from its loading line to the closing empty line.
  // The Sova balance is fixed at 0.0 because no node answers there in this fixture.
  auto block = [](int i, std::string_view address, const char* sepolia, const char* points,
                  const char* streak, const char* open) {
    return testing::loading("正在加载钱包 " + std::to_string(i) + ": " + std::string(address)) +
           "地址: " + std::string(address) + "\nETH Sepolia: " + sepolia +
           "\nETH Sova: 0.0\n积分: " + points + " 分\n连续打卡: " + streak + " 天\n今日可打卡: " + open +
           "\n\n";
  };
  // Accounts 6 and 8 still have the dev chain's 10000 ETH, so other tests in this suite must leave
  // their balances alone. Wallet 2 keeps its 1.5 ETH although its points answer is unusable: each
  // source fails on its own.
  EXPECT_EQ(out, block(1, kDevAccounts[6].address, "10000.0", "320", "5", "是") +
                     block(2, kDevAccounts[7].address, "1.5", "0", "0", "否") +
                     block(3, kDevAccounts[8].address, "10000.0", "40", "0", "否"));
  std::vector<std::string> queries;
  for (const Json& request : standin_->requests()) queries.push_back(request["query"].get<std::string>());
  // One status request per wallet, in the order of the file.
  EXPECT_EQ(queries, (std::vector<std::string>{"wallet_address=" + lowered(kDevAccounts[6].address),
                                               "wallet_address=" + lowered(kDevAccounts[7].address),
                                               "wallet_address=" + lowered(kDevAccounts[8].address)}));
}

TEST_F(WalletReportTest, NoKeysGiveOnlyTheWarnLine) {
  ::testing::internal::CaptureStdout();
  // This test writes no accounts file and SetUp removed the environment keys, so there is no
  // source of keys left.
  display_wallet_info(run_->run);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            testing::warn("未找到私钥（请在 accounts.txt 或环境变量 PRIVATE_KEY_1..N 中配置）"));
  EXPECT_EQ(standin_->requests().size(), 0u);
}

TEST_F(WalletReportTest, AKeyWithoutAnAddressStopsTheReportThere) {
  // The bad key stands between two good ones, to show both that the wallet before it is reported
  // and that the one after it is not reached.
  dir_.write("accounts.txt", std::string(kDevAccounts[6].private_key) + "\nnot-a-key\n" +
                                 std::string(kDevAccounts[7].private_key) + "\n");
  ::testing::internal::CaptureStdout();
  std::string message;
  try {
    display_wallet_info(run_->run);
  } catch (const std::runtime_error& e) {
    // Kept for the checks below, which run after the capture has ended.
    message = e.what();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Named by its line, never shown.
  EXPECT_NE(message.find("无法从私钥导出地址（accounts.txt 第 2 行）: "), std::string::npos) << message;
  EXPECT_EQ(message.find("not-a-key"), std::string::npos) << message;
  EXPECT_NE(out.find("正在加载钱包 1: "), std::string::npos) << out;
  // The address is derived before the loading line is printed, so wallet 2 leaves no trace in the
  // output.
  EXPECT_EQ(out.find("正在加载钱包 2: "), std::string::npos) << out;
  // Only wallet 1 was asked about; the stop comes before any request for the second or third.
  EXPECT_EQ(standin_->requests().size(), 1u);
}

TEST_F(WalletReportTest, ABadPauseSettingStopsTheReportAfterTheFirstWallet) {
  Json settings = testing::base_config(standin_->base_url(), chain_->rpc_url(), dead_rpc_);
  // Text in place of a range is accepted when the run is built and refused only when the pause is
  // due.
  settings["runtime"]["delay_info_ms"] = "soon";
  use(settings);
  dir_.write("accounts.txt", std::string(kDevAccounts[6].private_key) + "\n" +
                                 std::string(kDevAccounts[7].private_key) + "\n");
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(display_wallet_info(run_->run), std::runtime_error);
  const std::string out = ::testing::internal::GetCapturedStdout();
  // This label belongs to the last line of a wallet's block, so the first wallet was reported in
  // full before the pause failed.
  EXPECT_NE(out.find("今日可打卡: "), std::string::npos) << out;
  EXPECT_EQ(out.find("正在加载钱包 2: "), std::string::npos) << out;
}

}  // namespace
}  // namespace tarnwick
