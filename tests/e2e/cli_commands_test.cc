// The commands on two local chains with the test contracts and the stand-in points service:
// what each leaves on the chains and at the service, its summary line and its exit status.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>

#include "eth/uint256.h"
#include "runs/report_values.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// The transactions the wallets sent to `to`, leaving out the deployment and the funding.
std::size_t sent_to(const AnvilChain& chain, const std::string& to) {
  std::size_t count = 0;
  for (auto& tx : all_transactions(chain.rpc_url()))
    if (lowered(tx["from"]) != lowered(std::string(kDevAccounts[0].address)) && !tx["to"].is_null() &&
        lowered(tx["to"]) == lowered(to))
      ++count;
  return count;
}

class CliCommandsTest : public ::testing::Test {
 protected:
  CliCommandsTest() {
    const Json on_sova = deploy(
        sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}, {"accepted", 7}}}});
    portal = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    wbtc = on_sova["wbtc"];
    vault = on_sova["vault"];
    write_config(portal);
    dir.write("accounts.txt", std::string(kDevAccounts[1].private_key) + "\n" +
                                  std::string(kDevAccounts[2].private_key) + "\n");
  }
  void write_config(const std::string& bridge) {
    Json config = base_config(service.base_url(), sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] = bridge;
    config["networks"]["sova"]["wbtc"] = wbtc;
    config["networks"]["sova"]["deposit"] = vault;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("config/config.json", config.dump(2));
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  AnvilChain sova{{.chain_id = kSovaChainId}};
  PointsStandin service;
  TempDir dir;
  std::string portal, wbtc, vault;
};

TEST_F(CliCommandsTest, EachCommandDoesItsWorkAndEndsWithItsSummary) {
  struct TestCase {
    std::vector<std::string> args;
    std::string summary;
    std::size_t to_portal, to_wbtc, to_vault, service_calls;  // totals after the step
  };
  // In this order: the deposit spends what the mint made; run-all meets the day's check-ins.
  const TestCase steps[] = {
      {{"bridge", "0.01", "2"}, success("完成: 成功 4，失败 0"), 4, 0, 0, 0},
      {{"mint", "1"}, success("完成: 成功 2，失败 0"), 4, 2, 0, 0},
      {{"deposit", "0.001"}, success("完成: 成功 2，失败 0"), 4, 4, 2, 0},
      {{"checkin"}, success("完成: 成功 2，失败 0"), 4, 4, 2, 4},
      {{"run-all", "0.01"}, success("完成: 成功 4，失败 0"), 6, 4, 2, 6},
  };
  for (const TestCase& step : steps) {
    SCOPED_TRACE(step.args[0]);
    const SplitRun run = run_split(dir.path(), step.args);
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(plain(step.summary))) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sent_to(sepolia, portal), step.to_portal);
    // The deposit approves at the token, then deposits at the vault.
    EXPECT_EQ(sent_to(sova, wbtc), step.to_wbtc);
    EXPECT_EQ(sent_to(sova, vault), step.to_vault);
    EXPECT_EQ(service.requests().size(), step.service_calls) << service.requests().dump();
  }
}

TEST_F(CliCommandsTest, CreateStoresTheWalletsAndChecksThemIn) {
  const SplitRun run = run_split(dir.path(), {"create", "2"});
  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_TRUE(run.out.ends_with(plain(success("完成: 成功 2，失败 0")))) << run.out;
  const Json stored = Json::parse(dir.read("wallets.json"));
  ASSERT_EQ(stored.size(), 2u);
  // One status and one check-in call for each new address.
  const Json requests = service.requests();
  ASSERT_EQ(requests.size(), 4u) << requests.dump();
  EXPECT_NE(requests[1]["query"].dump().find(lowered(stored[0]["address"])), std::string::npos);
  EXPECT_NE(requests[3]["query"].dump().find(lowered(stored[1]["address"])), std::string::npos);
}

TEST_F(CliCommandsTest, ReportJsonHoldsTheNodesBalancesAndTheServiceAnswer) {
  service.preset_status(lowered(std::string(kDevAccounts[2].address)),
                        R"({"canCheckIn":false,"streak":3,"totalPoints":150})");
  ASSERT_EQ(run_split(dir.path(), {"bridge", "0.5"}).exit_status, 0);
  const SplitRun run = run_split(dir.path(), {"report", "--json"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const Json report = Json::parse(run.out);  // standard output holds the array and nothing else
  ASSERT_EQ(report.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string address(kDevAccounts[i + 1].address);
    SCOPED_TRACE(address);
    EXPECT_EQ(report[i]["address"], address);
    const auto balance = [&](const AnvilChain& chain) {
      return eth::to_decimal(*eth::parse_quantity(
          rpc_call(chain.rpc_url(), "eth_getBalance", {address, "latest"}).get<std::string>()));
    };
    EXPECT_EQ(report[i]["sepolia_wei"], balance(sepolia));
    EXPECT_EQ(report[i]["sova_wei"], balance(sova));
    EXPECT_TRUE(report[i]["points"].is_object());
    EXPECT_TRUE(report[i]["error"].is_null());
  }
  EXPECT_EQ(report[1]["points"], Json::parse(R"({"canCheckIn":false,"streak":3,"totalPoints":150})"));
  // The lines a person reads went to standard error, the summary last.
  EXPECT_NE(run.err.find("地址: " + std::string(kDevAccounts[1].address) + "\n"), std::string::npos);
  EXPECT_NE(run.err.find("积分: 150 分\n"), std::string::npos);
  EXPECT_TRUE(run.err.ends_with(plain(success("完成: 成功 2，失败 0")))) << run.err;

  // A node that is down leaves that balance null and names the failure.
  sova.stop();
  const SplitRun down = run_split(dir.path(), {"report", "--json"});
  EXPECT_EQ(down.exit_status, 3);
  const Json partial = Json::parse(down.out);
  EXPECT_TRUE(partial[0]["sova_wei"].is_null());
  EXPECT_FALSE(partial[0]["sepolia_wei"].is_null());
  // In the program's words, as its lines would say it; never libcurl's.
  EXPECT_EQ(partial[0]["error"],
            "Sova 余额读取失败: eth_getBalance: 无法连接 127.0.0.1:" + std::to_string(sova.port()));
}

TEST_F(CliCommandsTest, NumbersOfAnySizeFromTheServiceShowInDigits) {
  const std::string first = lowered(std::string(kDevAccounts[1].address));
  const std::string second = lowered(std::string(kDevAccounts[2].address));
  service.preset_status(first, R"({"canCheckIn":false,"streak":99999999999999999999,)"
                               R"("totalPoints":12345678901234567890123,"nextCheckIn":4.9e-325})");
  service.preset_status(second, R"({"canCheckIn":true,"streak":-9223372036854775809,"totalPoints":1e400})");
  service.preset_checkin(second, R"({"success":true,"pointsAwarded":1.50,"totalPoints":1e400,)"
                                 R"("streak":99999999999999999999})");
  const SplitRun checkin = run_split(dir.path(), {"checkin"});
  EXPECT_EQ(checkin.exit_status, 0) << checkin.out;
  for (const char* line :
       {"[✓] 下次可打卡时间: 4.9e-325\n",
        "[✓] 连续: 99999999999999999999 天 | 总积分: 12345678901234567890123\n", "[✓] 本次获得积分: 1.5\n",
        "[✓] 总积分: 1e+400\n", "[✓] 连续天数: 99999999999999999999\n"})
    EXPECT_NE(checkin.out.find(line), std::string::npos) << line << "\n" << checkin.out;

  const SplitRun report = run_split(dir.path(), {"report", "--json"});
  EXPECT_EQ(report.exit_status, 0) << report.err;
  for (const char* line : {"积分: 12345678901234567890123 分\n", "连续打卡: 99999999999999999999 天\n",
                           "连续打卡: -9223372036854775809 天\n"})
    EXPECT_NE(report.err.find(line), std::string::npos) << line << "\n" << report.err;
  // The answers go on as the service wrote them, numbers and all.
  for (const char* member :
       {"\"streak\": 99999999999999999999,", "\"totalPoints\": 12345678901234567890123,",
        "\"nextCheckIn\": 4.9e-325\n", "\"streak\": -9223372036854775809,", "\"totalPoints\": 1e400\n"})
    EXPECT_NE(report.out.find(member), std::string::npos) << member << "\n" << report.out;
}

// The rows of a CSV file as Python's csv module reads them; strict, so a stray quote fails.
Json csv_rows(const std::string& path) {
  const auto [status, out] = run_command({"python3", "-c",
                                          "import csv, json, sys\n"
                                          "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                          "    print(json.dumps(list(csv.reader(f, strict=True))))\n",
                                          path});
  EXPECT_EQ(status, 0) << out;
  return Json::parse(out);
}

TEST_F(CliCommandsTest, ReportCsvIsASpreadsheetThatPythonsCsvReadsBack) {
  ASSERT_EQ(run_split(dir.path(), {"mint", "1.5"}).exit_status, 0);
  const std::string hostile = R"x(=HYPERLINK("http://evil.example/?a=1,2","点我"))x";
  service.preset_status(
      lowered(std::string(kDevAccounts[1].address)),
      R"({"canCheckIn":false,"streak":99999999999999999999,"totalPoints":12.9,"lastCheckIn":)" +
          Json(hostile).dump() + "}");
  service.preset_status(
      lowered(std::string(kDevAccounts[2].address)),
      R"({"canCheckIn":true,"streak":3,"totalPoints":150,"lastCheckIn":"2025-01-01T08:00:00Z"})");
  const auto eth = [](const AnvilChain& chain, std::size_t k) {
    return eth_text(*eth::parse_quantity(
        rpc_call(chain.rpc_url(), "eth_getBalance", {std::string(kDevAccounts[k].address), "latest"})
            .get<std::string>()));
  };
  const Json header = {"序号", "地址",     "Sepolia ETH", "Sova ETH", "wBTC",
                       "积分", "连续打卡", "上次打卡",    "错误"};
  const Json rows = {header,
                     {"1", kDevAccounts[1].address, eth(sepolia, 1), eth(sova, 1), "1.5", "12",
                      "99999999999999999999", "'" + hostile, ""},
                     {"2", kDevAccounts[2].address, eth(sepolia, 2), eth(sova, 2), "1.5", "150", "3",
                      "2025-01-01T08:00:00Z", ""}};

  const SplitRun saved = run_split(dir.path(), {"report", "--csv", "report.csv"});
  EXPECT_EQ(saved.exit_status, 0) << saved.out;
  EXPECT_EQ(saved.err, "");
  EXPECT_NE(saved.out.find("积分: 12 分\n"), std::string::npos) << saved.out;  // the lines stay the report's
  EXPECT_TRUE(
      saved.out.ends_with(plain(success("报告已保存到 report.csv") + success("完成: 成功 2，失败 0"))))
      << saved.out;
  EXPECT_EQ(mode_of(dir.path() + "/report.csv"), 0600u);
  const std::string bytes = dir.read("report.csv");
  EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF")) << bytes;
  EXPECT_TRUE(bytes.ends_with("\r\n"));
  EXPECT_FALSE(std::regex_search(bytes, std::regex("[^\r]\n"))) << "a line end without CR";
  EXPECT_NE(bytes.find(R"x(,"'=HYPERLINK(""http://evil.example/?a=1,2"",""点我"")",)x"), std::string::npos)
      << bytes;
  EXPECT_EQ(csv_rows(dir.path() + "/report.csv"), rows);

  // Without a file the sheet is standard output, the same bytes, and the lines go beside it.
  const SplitRun out = run_split(dir.path(), {"report", "--csv"});
  EXPECT_EQ(out.exit_status, 0) << out.err;
  EXPECT_EQ(out.out, bytes);
  EXPECT_TRUE(out.err.ends_with(plain(success("完成: 成功 2，失败 0")))) << out.err;

  // A report never takes the place of a file holding keys.
  const std::string keys = dir.read("accounts.txt");
  const SplitRun refused = run_split(dir.path(), {"report", "--csv", "./accounts.txt"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_TRUE(refused.out.ends_with(plain(error("完成: 成功 2，失败 0")))) << refused.out;
  EXPECT_NE(refused.out.find("报告未保存: 不能用报告覆盖 accounts.txt（其中有私钥或配置）\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(dir.read("accounts.txt"), keys);
  // Nor of the password file, which holds the key files' only way open.
  const std::string password = dir.write("password.txt", "pw\n");
  const SplitRun secret =
      run_split(dir.path(), {"report", "--csv", "password.txt"}, {{"TARNWICK_PASSWORD_FILE", password}});
  EXPECT_EQ(secret.exit_status, 1);
  EXPECT_NE(secret.out.find("报告未保存: 不能用报告覆盖 " + password + "（其中有私钥或配置）\n"),
            std::string::npos)
      << secret.out;
  EXPECT_EQ(dir.read("password.txt"), "pw\n");

  // A node that is down leaves its fields empty and says why.
  sova.stop();
  const SplitRun down = run_split(dir.path(), {"report", "--csv", "down.csv"});
  EXPECT_EQ(down.exit_status, 3);
  const Json partial = csv_rows(dir.path() + "/down.csv");
  ASSERT_EQ(partial.size(), 3u);
  EXPECT_EQ(partial[1][2], rows[1][2]);
  EXPECT_EQ(partial[1][3], "");
  EXPECT_EQ(partial[1][4], "");
  EXPECT_NE(partial[1][8].get<std::string>().find("Sova 余额读取失败"), std::string::npos) << partial[1][8];
  EXPECT_NE(partial[1][8].get<std::string>().find("wBTC 余额读取失败"), std::string::npos) << partial[1][8];
}

TEST_F(CliCommandsTest, ExitStatuses) {
  const std::string reverting =
      deploy(sepolia.rpc_url(), {{"revertingPortal", Json::object()}})["revertingPortal"];
  struct TestCase {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> args;
    int status;
    std::string last_line;
  };
  const TestCase cases[] = {
      {"every action went through", [] {}, {"checkin"}, 0, success("完成: 成功 2，失败 0")},
      {"a reverted bridge",
       [&] { write_config(reverting); },
       {"bridge", "0.01"},
       3,
       error("完成: 成功 0，失败 2")},
      {"a check-in the service refuses",
       [&] { service.control("status_body=html"); },
       {"checkin"},
       3,
       error("完成: 成功 0，失败 2")},
      {"no keys", [&] { dir.write("accounts.txt", ""); }, {"mint", "1"}, 1, error("完成: 成功 0，失败 0")},
      {"no settings file",
       [&] { std::remove((dir.path() + "/config/config.json").c_str()); },
       {"check"},
       1,
       error("缺少配置文件 config/config.json，请先创建并填写必需字段。") +
           info("查找的是 " + std::filesystem::canonical(dir.path()).string() +
                "/config/config.json；用 -C DIR 可在另一个目录中运行。示例配置: 源码中的 "
                "config/config.example.json")},
      {"a usage error", [] {}, {"bridge"}, 2, ""},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    test.setup();
    const SplitRun run = run_split(dir.path(), test.args);
    EXPECT_EQ(run.exit_status, test.status) << run.out << run.err;
    EXPECT_TRUE(run.out.ends_with(plain(test.last_line))) << run.out;
  }
}

// The last `n` lines of `text` (which ends with a line end).
std::vector<std::string> last_lines(const std::string& text, std::size_t n) {
  std::vector<std::string> lines;
  std::size_t end = text.size();
  while (lines.size() < n && end > 0) {
    const std::size_t start = text.rfind('\n', end - 2);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    lines.insert(lines.begin(), text.substr(from, end - 1 - from));
    end = from;
  }
  return lines;
}

// Each line of `want` is a whole line, or, ending with "*", the start of one that goes on.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (!want[i].ends_with("*")) {
      EXPECT_EQ(got[i], want[i]);
      continue;
    }
    const std::string start = want[i].substr(0, want[i].size() - 1);
    EXPECT_TRUE(got[i].starts_with(start) && got[i].size() > start.size()) << got[i];
  }
}

// After a run's own counts, one line per wallet that failed (its place, its address, the first
// reason), and then the command's summary as the last line.
TEST_F(CliCommandsTest, EachFailedWalletIsListedBeforeTheSummary) {
  const std::string reverting =
      deploy(sepolia.rpc_url(), {{"revertingPortal", Json::object()}})["revertingPortal"];
  const std::string first(kDevAccounts[1].address), second(kDevAccounts[2].address);
  const std::string both_keys =
      std::string(kDevAccounts[1].private_key) + "\n" + std::string(kDevAccounts[2].private_key) + "\n";
  struct TestCase {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> args;
    std::vector<std::string> tail;  // the run's count line to the summary
  };
  const TestCase cases[] = {
      {"a reverted bridge, twice per wallet",
       [&] { write_config(reverting); },
       {"bridge", "0.01", "2"},
       {"[✗] 失败: 4 笔交易", "[✗] 失败: 1 " + first + ": *", "[✗] 失败: 2 " + second + ": *",
        "[✗] 完成: 成功 0，失败 4"}},
      {"a deposit beyond the balance",
       [&] { write_config(portal); },
       {"deposit", "5"},
       {"[✗] 失败: 2 笔交易", "[✗] 失败: 1 " + first + ": INSUFFICIENT_WBTC_BALANCE",
        "[✗] 失败: 2 " + second + ": INSUFFICIENT_WBTC_BALANCE", "[✗] 完成: 成功 0，失败 2"}},
      // A key that gives no address is named by its place, never by its text.
      {"a key that gives no address",
       [&] { dir.write("accounts.txt", std::string(kDevAccounts[1].private_key) + "\nnot-a-key\n"); },
       {"mint", "1"},
       {"[✗] 失败: 1 笔交易",
        "[✗] 失败: 2 accounts.txt 第 2 行: 无法从私钥导出地址（accounts.txt 第 2 行）: *",
        "[✗] 完成: 成功 1，失败 1"}},
      {"check-ins the service answers with a page",
       [&] {
         dir.write("accounts.txt", both_keys);
         service.control("status_body=html");
       },
       {"checkin"},
       {"[✗] 失败: 2 个钱包", "[✗] 失败: 1 " + first + ": 响应不是有效的 JSON（HTTP 200 OK）",
        "[✗] 失败: 2 " + second + ": 响应不是有效的 JSON（HTTP 200 OK）", "", "[✗] 完成: 成功 0，失败 2"}},
      {"a run-all whose bridges revert and whose check-ins fail",
       [&] {
         write_config(reverting);
         service.control("status_body=html");
       },
       {"run-all", "0.01"},
       {"[✗] 失败: 2 笔交易，2 个钱包打卡", "[✗] 失败: 1 " + first + ": *", "[✗] 失败: 2 " + second + ": *",
        "[✗] 完成: 成功 0，失败 4"}},
      {"new wallets the service will not check in",
       [&] { service.control("status_body=html"); },
       {"create", "2"},
       {"[✗] 失败: 2 个钱包打卡", "[✗] 失败: 1 0x*", "[✗] 失败: 2 0x*", "[✗] 完成: 成功 0，失败 2"}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    service.control("reset");
    test.setup();
    const SplitRun run = run_split(dir.path(), test.args);
    EXPECT_EQ(run.exit_status, 3) << run.out;
    EXPECT_EQ(run.out.find("not-a-key"), std::string::npos) << run.out;
    const std::vector<std::string> got = last_lines(run.out, test.tail.size());
    expect_lines(got, test.tail);
    // A wallet's first reason is shown; its further failures are counted on its line.
    const bool twice = test.args[0] == "bridge" || test.args[0] == "run-all";
    for (std::size_t i = 1; i + 1 < got.size() && !got[i].empty(); ++i)
      EXPECT_EQ(got[i].ends_with("（共 2 次失败）"), twice) << got[i];
  }
}

TEST_F(CliCommandsTest, AtMostTwentyFailedWalletsAreListedThenHowManyMore) {
  // Keys need no funds to be refused a check-in.
  std::string keys;
  for (int i = 1; i <= 23; ++i) keys += fmt::format("{:064x}\n", i);
  dir.write("accounts.txt", keys);
  service.control("status_body=html");
  const SplitRun run = run_split(dir.path(), {"checkin"});
  EXPECT_EQ(run.exit_status, 3) << run.out;
  std::vector<std::string> tail = {"[✗] 失败: 23 个钱包"};
  for (int i = 1; i <= 20; ++i) tail.push_back(fmt::format("[✗] 失败: {} 0x*", i));
  tail.insert(tail.end(), {"[✗] …另有 3 个", "", "[✗] 完成: 成功 0，失败 23"});
  expect_lines(last_lines(run.out, tail.size()), tail);
}

// A decimal text with at most `decimals` places as whole units: "0.0000315" at 18 places.
eth::uint256 units_of(const std::string& text, unsigned decimals) {
  const std::size_t point = text.find('.');
  std::string digits = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  EXPECT_LE(fraction.size(), decimals) << text;
  digits += fraction + std::string(decimals - fraction.size(), '0');
  // Without leading zeros, which the reader would take for octal.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return eth::uint256(digits);
}

// What the chains and the service hold of the two wallets: nonces, ETH and wBTC balances, and
// the check-ins the service was asked for (a status question changes nothing).
struct Snapshot {
  std::vector<std::string> chain_state;
  std::size_t checkin_calls = 0;
  bool operator==(const Snapshot&) const = default;
};

// A dry run forms, prices and estimates every transaction, shows it with its fee and a total,
// and leaves the chains and the service as they were: nothing signed, nothing sent, no
// check-in. The deposit still makes its balance and allowance checks and its simulated call.
TEST_F(CliCommandsTest, ADryRunShowsWhatWouldBeSentAndItsFeeAndSendsNothing) {
  const std::string first(kDevAccounts[1].address), second(kDevAccounts[2].address);
  for (const std::string& wallet : {first, second}) mint(sova.rpc_url(), wbtc, wallet, "100000000");
  // The second wallet's allowance is in place; the first one's deposit needs an approval.
  approve(sova.rpc_url(), wbtc, std::string(kDevAccounts[2].private_key), vault, "100000000");
  const auto snapshot = [&] {
    Snapshot now;
    for (const AnvilChain* chain : {&sepolia, &sova})
      for (const std::string& wallet : {first, second}) {
        now.chain_state.push_back(rpc_call(chain->rpc_url(), "eth_getTransactionCount", {wallet, "pending"}));
        now.chain_state.push_back(rpc_call(chain->rpc_url(), "eth_getBalance", {wallet, "latest"}));
      }
    for (const std::string& wallet : {first, second})
      now.chain_state.push_back(eth_call(sova.rpc_url(), wbtc, "0x70a08231" + abi_word(wallet)));
    for (const auto& request : service.requests()) now.checkin_calls += request["method"] == "POST";
    return now;
  };
  struct TestCase {
    std::vector<std::string> args;
    std::vector<std::string> to;  // the contract of each transaction shown, in order
    std::string value;            // ETH each carries
    std::string succeeded;        // in the summary: every step that would have been tried
  };
  const TestCase cases[] = {
      {{"bridge", "0.01", "2", "--dry-run"}, {portal, portal, portal, portal}, "0.01", "4"},
      {{"--color=never", "mint", "--dry-run", "1"}, {wbtc, wbtc}, "0", "2"},
      {{"deposit", "0.5", "--dry-run"}, {wbtc, vault, vault}, "0", "2"},
      // The check-ins are asked about, not made.
      {{"run-all", "0.01", "--dry-run"}, {portal, portal}, "0.01", "4"},
  };
  const std::regex line(
      R"(\[✓\] 将发送: (0x[0-9a-fA-F]{40}) 数额 ([0-9.]+) 燃料 ([0-9]+) × ([0-9.]+) gwei ≈ ([0-9.]+) ETH\n)");
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.args[test.args[0] == "--color=never" ? 1 : 0]);
    const Snapshot before = snapshot();
    const SplitRun run = run_split(dir.path(), test.args);
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(snapshot(), before) << run.out;
    for (const char* sent : {"交易已发送", "成功！TX", "打卡成功"})
      EXPECT_EQ(run.out.find(sent), std::string::npos) << run.out;

    std::vector<std::string> to;
    eth::uint256 fees = 0, values = 0;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), line); it != std::sregex_iterator();
         ++it) {
      const std::smatch& m = *it;
      to.push_back(m[1]);
      EXPECT_EQ(m[2], test.value);
      // The fee is exactly gas × price.
      const eth::uint256 fee = units_of(m[5], 18);
      EXPECT_EQ(fee, eth::uint256(std::string(m[3])) * units_of(m[4], 9)) << m[0];
      EXPECT_GT(fee, 0u);
      fees += fee;
      values += units_of(m[2], 18);
    }
    EXPECT_EQ(to, test.to) << run.out;
    // The total, the last line before the summary.
    std::smatch total;
    const std::regex total_line(
        R"(\[✓\] 演练合计: (\d+) 笔交易，数额 ([0-9.]+) ETH，燃料费 ≈ ([0-9.]+) ETH（未签名，未发送）\n)"
        R"(\[✅\] 完成: 成功 (\d+)，失败 0\n$)");
    ASSERT_TRUE(std::regex_search(run.out, total, total_line)) << run.out;
    EXPECT_EQ(total[1], std::to_string(test.to.size()));
    EXPECT_EQ(units_of(total[2], 18), values);
    EXPECT_EQ(units_of(total[3], 18), fees);
    EXPECT_EQ(total[4].str(), test.succeeded);
    if (test.args[0] == "run-all") {
      EXPECT_NE(run.out.find("[✓] 将打卡: " + first + "（演练，未打卡）\n"), std::string::npos) << run.out;
    }
  }
  // Balance and allowance checks run as for real: a deposit beyond the balance fails, and the
  // approval a dry run would need comes with a word on what its simulated calls can tell.
  const SplitRun beyond = run_split(dir.path(), {"deposit", "5", "--dry-run"});
  EXPECT_EQ(beyond.exit_status, 3) << beyond.out;
  EXPECT_NE(beyond.out.find("失败: 1 " + first + ": INSUFFICIENT_WBTC_BALANCE"), std::string::npos)
      << beyond.out;
  EXPECT_EQ(beyond.out.find("将发送"), std::string::npos) << beyond.out;
  const SplitRun approval = run_split(dir.path(), {"deposit", "0.5", "--dry-run"});
  EXPECT_NE(approval.out.find("[⟳] 授权 wBTC 中...\n[✓] 将发送: " + wbtc), std::string::npos) << approval.out;
  EXPECT_NE(approval.out.find("[⚠] 演练: 授权未发送"), std::string::npos) << approval.out;
}

TEST_F(CliCommandsTest, CtrlCEndsACommandWith130) {
  struct TestCase {
    std::vector<std::string> args;
    std::string wait_for;
    std::string tail;
  };
  const TestCase cases[] = {
      // The loops stop as in the menu, without a menu to go back to, then the totals of the
      // passes so far.
      {{"checkin", "--loop"},
       "\r下次打卡将在 86400 秒后开始...",
       "\n" + warn("已停止自动每日打卡。") + success("完成: 成功 2，失败 0")},
      {{"run-all", "0.01", "--loop"},
       "\r下次循环将在 86400 秒后开始...",
       "\n" + warn("已停止自动循环。") + success("完成: 成功 4，失败 0")},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.args[0]);
    PtySession session(dir.path(), {}, TARNWICK_BINARY, test.args);
    ASSERT_TRUE(session.expect(test.wait_for)) << session.transcript();
    session.send_ctrl_c();
    const RunResult result = session.wait();
    EXPECT_EQ(result.exit_status, 130);
    EXPECT_TRUE(result.transcript.ends_with(test.tail)) << result.transcript;
    EXPECT_EQ(result.transcript.find("菜单"), std::string::npos) << "a command has no menu to go back to";
  }
  // Anywhere else: the top level's line, and no summary for a run that did not finish.
  service.control("status_body=hang");
  write_config(portal);
  PtySession session(dir.path(), {}, TARNWICK_BINARY, {"checkin"});
  ASSERT_TRUE(session.expect("处理钱包 1/2"));
  while (service.requests().empty()) session.transcript();
  session.send_ctrl_c();
  const RunResult result = session.wait();
  EXPECT_EQ(result.exit_status, 130);
  EXPECT_TRUE(result.transcript.ends_with(warn("已取消"))) << result.transcript;
}

}  // namespace
}  // namespace tarnwick::testing
