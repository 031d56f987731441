// Working some of the wallets: --wallets, --wallets-file, --shard and --failed through the built
// program against the stand-in points service, real proxies (tinyproxy) and anvil. The wallets
// chosen keep the positions and proxy lines of the whole list; a choice naming what is not there
// is a usage error that touches nothing; --failed reruns what the last run listed.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/cli_args.h"
#include "eth/account.h"
#include "eth/keystore.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"
#include "support/tinyproxy.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;
using Positions = std::vector<std::size_t>;

std::string address_of(std::size_t i) { return std::string(kDevAccounts[i].address); }

// The positions of the "处理钱包 {p}/{n}" lines, in the order written.
Positions visited(const std::string& out, std::size_t n) {
  Positions positions;
  const std::regex line("处理钱包 ([0-9]+)/" + std::to_string(n));
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    positions.push_back(std::stoul((*it)[1]));
  return positions;
}

std::vector<std::string> file_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class WalletSelectionTest : public ::testing::Test {
 protected:
  WalletSelectionTest() {
    config = base_config(service.base_url());
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    write_config();
    write_keys(5);
  }
  void write_config() { dir.write("config/config.json", config.dump(2)); }
  // Dev accounts 0..n-1 in the accounts file; wallet p is account p - 1.
  void write_keys(std::size_t n) {
    std::string keys;
    for (std::size_t i = 0; i < n; ++i) keys += std::string(kDevAccounts[i].private_key) + "\n";
    dir.write("accounts.txt", keys);
  }
  // The wallets (account indexes) whose status the service was asked for since the last clear.
  std::multiset<std::string> asked() const {
    std::multiset<std::string> addresses;
    for (const Json& request : service.requests())
      if (request["method"] == "GET" && request["path"] == "/checkin/status/simple")
        addresses.insert(request["query"].get<std::string>().substr(15));
    return addresses;
  }
  static std::multiset<std::string> addresses_at(const Positions& positions) {
    std::multiset<std::string> addresses;
    for (std::size_t p : positions) addresses.insert(lowered(address_of(p - 1)));
    return addresses;
  }
  PointsStandin service;
  TempDir dir;
  Json config;
};

// Three proxies for five wallets: wallet p goes through line ((p - 1) mod 3) + 1 whether or not
// the wallets before it are worked too, and its line says "处理钱包 p/5".
TEST_F(WalletSelectionTest, ChosenWalletsKeepThePositionsAndProxyLinesOfTheWholeList) {
  Tinyproxy proxies[3];
  dir.write("proxy.txt", proxies[0].url() + "\n" + proxies[1].url() + "\n" + proxies[2].url() + "\n");
  config["runtime"]["proxy_mode"] = "per_wallet";
  write_config();
  dir.write("retry.txt", "# from Monday's mail\n" + lowered(address_of(4)) + "\n[✗] 失败: 1 " +
                             address_of(0) + ": 打卡失败\n[✗] 失败: 1 个钱包\n");
  struct TestCase {
    std::vector<std::string> args;
    Positions positions;
    std::string line;  // the walk's first line
  };
  const TestCase cases[] = {
      {{"--wallets", "2,4-5"}, {2, 4, 5}, "本次处理 5 个钱包中的 3 个（--wallets 2,4-5）"},
      {{"--wallets", "-2"}, {4, 5}, "本次处理 5 个钱包中的 2 个（--wallets -2）"},
      {{"--wallets-file", "retry.txt"}, {1, 5}, "本次处理 5 个钱包中的 2 个（--wallets-file retry.txt）"},
      {{"--shard", "2/2"}, {2, 4}, "本次处理 5 个钱包中的 2 个（--shard 2/2）"},
      {{"--shard", "1/2", "--wallets", "1-3"},
       {1, 3},
       "本次处理 5 个钱包中的 2 个（--wallets 1-3，--shard 1/2）"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.args[1]);
    service.clear_requests();
    std::size_t seen[3];
    for (int k = 0; k < 3; ++k) seen[k] = proxies[k].log().size();
    std::vector<std::string> args = test.args;
    args.push_back("checkin");

    const SplitRun run = run_split(dir.path(), args);
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(plain(loading("开始每日打卡流程") + info(test.line))), std::string::npos)
        << run.out;
    EXPECT_EQ(visited(run.out, 5), test.positions) << run.out;
    EXPECT_EQ(asked(), addresses_at(test.positions));
    for (std::size_t p = 1; p <= 5; ++p) {
      const bool chosen = std::count(test.positions.begin(), test.positions.end(), p) == 1;
      for (std::size_t k = 0; k < 3; ++k) {
        const std::string relayed = proxies[k].log().substr(seen[k]);
        const bool through =
            relayed.find("wallet_address=" + lowered(address_of(p - 1))) != std::string::npos;
        EXPECT_EQ(through, chosen && k == (p - 1) % 3) << "wallet " << p << " proxy line " << k + 1;
      }
    }
  }

  // The spreadsheet numbers its rows by the whole list too.
  const SplitRun sheet = run_split(dir.path(), {"--wallets", "2,4-5", "report", "--csv"});
  std::vector<std::string> firsts;
  for (std::size_t at = sheet.out.find("\r\n"); at != std::string::npos; at = sheet.out.find("\r\n", at + 2))
    if (at + 2 < sheet.out.size())
      firsts.push_back(sheet.out.substr(at + 2, sheet.out.find(',', at) - at - 2));
  EXPECT_EQ(firsts, (std::vector<std::string>{"2", "4", "5"})) << sheet.out;
}

TEST_F(WalletSelectionTest, AChoiceThatNamesWhatIsNotThereIsAUsageErrorThatTouchesNothing) {
  const std::string key = std::string(kDevAccounts[7].private_key);
  struct TestCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::string problem;
  };
  const TestCase cases[] = {
      {{"--wallets", "6", "checkin"}, {}, "--wallets 中的 6 超出范围（共 5 个钱包）"},
      {{"--wallets", "1,3-7", "bridge", "0.01"}, {}, "--wallets 中的 3-7 超出范围（共 5 个钱包）"},
      {{"--wallets", "-6", "report", "--json"}, {}, "--wallets 中的 -6 超出范围（共 5 个钱包）"},
      {{"--wallets-file", "retry.txt", "run-all", "0.01"},
       {{"retry.txt", address_of(1) + "\n" + address_of(8) + "\n"}},
       "地址 " + address_of(8) + " 不是配置的钱包（retry.txt 第 2 行）"},
      {{"--wallets-file", "retry.txt", "checkin"},
       {{"retry.txt", "\n" + key + "\n"}},
       "retry.txt 第 2 行 不是地址"},
      {{"--wallets-file", "missing.txt", "checkin"}, {}, "--wallets-file 的文件 missing.txt 不存在"},
      {{"--wallets-file", "retry.txt", "checkin"},
       {{"retry.txt", "# nothing\n"}},
       "--wallets-file 的文件 retry.txt 中没有地址"},
      {{"--failed", "checkin"},
       {},
       "failed-wallets.json 中没有 checkin 上次运行的失败记录，--failed 无从选择钱包"},
      {{"--failed", "mint", "1"},
       {{"failed-wallets.json", R"({"mint": {"finished": false, "failed": []}})"}},
       "上次 mint 运行没有正常结束（被中止或仍在进行），没有可用的失败记录"},
      {{"--failed", "checkin"},
       {{"failed-wallets.json",
         R"({"checkin": {"finished": true, "failed": [{"position": 9, "address": null}]}})"}},
       "上次 checkin 运行的失败记录中的位置 9 超出范围（共 5 个钱包）"},
      {{"--wallets", "1", "create", "1"},
       {},
       "选项 --wallets 只用于 report、bridge、mint、deposit、checkin、run-all 和 pending"},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.problem);
    TempDir here;
    here.write("config/config.json", config.dump(2));
    here.write("accounts.txt", dir.read("accounts.txt"));
    for (const auto& [name, content] : test.files) here.write(name, content);
    const std::vector<std::string> before = file_names(here.path());
    std::vector<std::string> args = {"--log", "run.log"};
    args.insert(args.end(), test.args.begin(), test.args.end());
    service.clear_requests();

    const SplitRun run = run_split(here.path(), args);
    EXPECT_EQ(run.exit_status, 2) << run.out;
    EXPECT_EQ(run.err, usage_error_line(test.problem));
    EXPECT_EQ(run.out.find("处理钱包"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(key.substr(2)), std::string::npos);
    EXPECT_EQ(run.err.find(key.substr(2)), std::string::npos);
    EXPECT_TRUE(service.requests().empty());
    // Only the log, which a refused choice of wallets reaches after its first record.
    std::vector<std::string> after = file_names(here.path());
    std::erase(after, "run.log");
    EXPECT_EQ(after, before);
    for (const auto& [name, content] : test.files) EXPECT_EQ(here.read(name), content);
  }
}

TEST_F(WalletSelectionTest, ShardsOneToThreeOfThreeCoverEveryWalletExactlyOnce) {
  write_keys(7);
  Positions all;
  std::multiset<std::string> asked_all;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    SCOPED_TRACE(shard);
    service.clear_requests();
    const SplitRun run = run_split(dir.path(), {"--shard", shard, "checkin"});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    const Positions positions = visited(run.out, 7);
    for (std::size_t p : positions) EXPECT_EQ((p - 1) % 3, static_cast<std::size_t>(shard[0] - '1')) << p;
    EXPECT_EQ(asked(), addresses_at(positions));
    all.insert(all.end(), positions.begin(), positions.end());
    const std::multiset<std::string> here = asked();
    asked_all.insert(here.begin(), here.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (Positions{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(asked_all, addresses_at({1, 2, 3, 4, 5, 6, 7}));
}

// Wallets 2 and 4 hold no ETH at first, so their bridges fail; each --failed run works exactly
// the wallets the run before it listed, and a dry run in between leaves that list alone.
TEST_F(WalletSelectionTest, FailedRerunsExactlyTheWalletsTheLastRunListedAsFailed) {
  AnvilChain sepolia;
  const std::string portal = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
  config["networks"]["sepolia"]["rpc"] = sepolia.rpc_url();
  config["networks"]["sepolia"]["bridge"] = portal;
  write_config();
  // The keys 1 and 2: well-known accounts that anvil does not fund.
  const std::string empty[] = {"0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf",
                               "0x2B5AD5c4795c026514f8317c7a215E218DcCD6cF"};
  dir.write("accounts.txt", std::string(kDevAccounts[0].private_key) + "\n" + std::string(63, '0') + "1\n" +
                                std::string(kDevAccounts[1].private_key) + "\n" + std::string(63, '0') +
                                "2\n");
  const auto fund = [&](const std::string& address) {
    rpc_call(sepolia.rpc_url(), "anvil_setBalance", Json::array({address, "0x56bc75e2d63100000"}));
  };
  struct Step {
    std::vector<std::string> args;
    const std::string* funded;  // funded before the step
    Positions positions;
    int status;  // -1: not looked at
  };
  const std::string rerun = "上次 bridge 运行失败的钱包";
  const Step steps[] = {
      {{"bridge", "0.01"}, nullptr, {1, 2, 3, 4}, 3},
      {{"--failed", "bridge", "0.01"}, &empty[0], {2, 4}, 3},
      {{"bridge", "0.01", "--dry-run"}, nullptr, {1, 2, 3, 4}, -1},
      {{"--failed", "bridge", "0.01"}, nullptr, {4}, 3},
      {{"--failed", "bridge", "0.01"}, &empty[1], {4}, 0},
      {{"--failed", "bridge", "0.01"}, nullptr, {}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.args) + " " + ::testing::PrintToString(step.positions));
    if (step.funded != nullptr) fund(*step.funded);
    const SplitRun run = run_split(dir.path(), step.args);
    if (&step == &steps[0]) {
      EXPECT_EQ(
          Json::parse(dir.read("failed-wallets.json")),
          (Json{{"bridge",
                 {{"finished", true},
                  {"failed",
                   {{{"position", 2}, {"address", empty[0]}}, {{"position", 4}, {"address", empty[1]}}}}}}}));
    }
    if (step.status >= 0) {
      EXPECT_EQ(run.exit_status, step.status) << run.out;
    }
    EXPECT_EQ(visited(run.out, 4), step.positions) << run.out;
    if (step.args[0] == "--failed") {
      EXPECT_NE(run.out.find(plain(
                    info(fmt::format("本次处理 4 个钱包中的 {} 个（{}）", step.positions.size(), rerun)))),
                std::string::npos)
          << run.out;
    }
  }
  // The record the last step left, as the READMEs give its form, private to the user.
  EXPECT_EQ(Json::parse(dir.read("failed-wallets.json")),
            (Json{{"bridge", {{"finished", true}, {"failed", Json::array()}}}}));
  EXPECT_EQ(mode_of(dir.path() + "/failed-wallets.json"), 0600u);
  // Each wallet's bridge went out once it could, and no wallet bridged twice.
  std::map<std::string, int> bridges;
  for (const auto& tx : all_transactions(sepolia.rpc_url()))
    if (!tx["to"].is_null() && lowered(tx["to"]) == lowered(portal)) ++bridges[lowered(tx["from"])];
  EXPECT_EQ(bridges, (std::map<std::string, int>{{lowered(address_of(0)), 1},
                                                 {lowered(address_of(1)), 1},
                                                 {lowered(empty[0]), 1},
                                                 {lowered(empty[1]), 1}}));

  // A run stopped between two wallets leaves no list that --failed could take for its result.
  config["runtime"]["delay_between_wallets_ms"] = Json{{"min", 60000}, {"max", 60000}};
  write_config();
  PtySession stopped(dir.path(), {}, TARNWICK_BINARY, {"bridge", "0.01"});
  ASSERT_TRUE(stopped.expect("后处理下一个钱包..."));
  ::kill(stopped.pid(), SIGTERM);
  EXPECT_EQ(stopped.wait().exit_status, 143);
  const SplitRun refused = run_split(dir.path(), {"--failed", "bridge", "0.01"});
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.err,
            usage_error_line("上次 bridge 运行没有正常结束（被中止或仍在进行），没有可用的失败记录"));
}

// With a folder of key files, a file whose name sorts first shifts every wallet's position; each
// keeps its proxy line all the same, the new one takes the least used, and check says where a
// line is not the one position order gives. When the proxy file loses the line a wallet kept,
// that wallet moves, with a warning naming it.
TEST_F(WalletSelectionTest, EachWalletKeepsItsProxyLineAcrossAnAddedKeyFileAndMovesWhenItsLineGoes) {
  Tinyproxy proxies[3];
  const auto proxy_file = [&](std::size_t lines) {
    std::string text;
    for (std::size_t k = 0; k < lines; ++k) text += proxies[k].url() + "\n";
    dir.write("proxy.txt", text);
  };
  proxy_file(3);
  config["runtime"]["proxy_mode"] = "per_wallet";
  config["files"]["keystore"] = "keys";
  write_config();
  const std::map<std::string, std::string> env = {
      {"TARNWICK_PASSWORD_FILE", dir.write("secret/password.txt", "pw\n")}};
  const auto add_key_file = [&](const std::string& name, std::size_t i) {
    dir.write("keys/" + name, eth::encrypt_keystore(eth::account_from_key(kDevAccounts[i].private_key), "pw",
                                                    {.n = 4096, .r = 8, .p = 1})
                                  .dump());
  };
  for (std::size_t i = 0; i < 3; ++i)
    add_key_file(fmt::format("UTC--2026-01-01T00-00-0{}.000000000Z--{}", i, lowered(address_of(i)).substr(2)),
                 i);
  // Through which proxy line (from 1) each account's status call went in a run.
  const auto lines_used = [&](const auto& run_it) {
    std::size_t seen[3];
    for (int k = 0; k < 3; ++k) seen[k] = proxies[k].log().size();
    run_it();
    std::map<std::string, std::size_t> used;
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t i = 0; i < 4; ++i)
        if (proxies[k].log().find("wallet_address=" + lowered(address_of(i)), seen[k]) != std::string::npos)
          used[address_of(i)] = k + 1;
    return used;
  };
  const auto checkin = [&] {
    const SplitRun run = run_split(dir.path(), {"checkin"}, env);
    EXPECT_EQ(run.exit_status, 0) << run.out;
    return run;
  };

  EXPECT_EQ(lines_used(checkin),
            (std::map<std::string, std::size_t>{{address_of(0), 1}, {address_of(1), 2}, {address_of(2), 3}}));
  // cast names its files by uuid, which sorts before "UTC--": account 3 becomes wallet 1.
  add_key_file("0b8f6d3e-5a1c-4f7e-9d2b-6c4a8e1f3b70", 3);
  EXPECT_EQ(lines_used(checkin),
            (std::map<std::string, std::size_t>{
                {address_of(3), 1}, {address_of(0), 1}, {address_of(1), 2}, {address_of(2), 3}}));

  const SplitRun check = run_split(dir.path(), {"check"}, env);
  const auto port = [&](std::size_t k) { return "http://127.0.0.1:" + std::to_string(proxies[k].port()); };
  EXPECT_NE(
      check.out.find(plain(info("代理分配（proxy-assignment.json）:") +
                           info("钱包 1 0x90F7…b906: 代理第 1 行 " + port(0)) +
                           warn("钱包 2 0xf39F…2266: 代理第 1 行 " + port(0) + "（按位置顺序为第 2 行）") +
                           warn("钱包 3 0x7099…79C8: 代理第 2 行 " + port(1) + "（按位置顺序为第 3 行）") +
                           warn("钱包 4 0x3C44…93BC: 代理第 3 行 " + port(2) + "（按位置顺序为第 1 行）"))),
      std::string::npos)
      << check.out;

  proxy_file(2);
  SplitRun shrunk;
  EXPECT_EQ(lines_used([&] { shrunk = checkin(); }),
            (std::map<std::string, std::size_t>{
                {address_of(3), 1}, {address_of(0), 1}, {address_of(1), 2}, {address_of(2), 2}}));
  EXPECT_NE(shrunk.out.find(
                plain(warn("钱包 4（0x3C44…93BC）的代理第 3 行已不在代理文件中（现有 2 行），改用第 2 行"))),
            std::string::npos)
      << shrunk.out;
  const Json kept = Json::parse(dir.read("proxy-assignment.json"));
  EXPECT_EQ(kept, (Json{{address_of(0), 1}, {address_of(1), 2}, {address_of(2), 2}, {address_of(3), 1}}));
  EXPECT_EQ(mode_of(dir.path() + "/proxy-assignment.json"), 0600u);
}

}  // namespace
}  // namespace tarnwick::testing
