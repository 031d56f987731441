// Menu choice 3 through a terminal: bridges and check-ins for every wallet, the countdown, Ctrl+C
// back to the menu, and the ways the entry ends the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/menu_steps.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"
#include "support/tinyproxy.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// depositTransaction(address,uint256,uint64,bool,bytes), the published selector.
const char* kDepositTransaction = "0xe9e05c42";

// A transaction's hash is known only once it is signed, so expected texts carry "<hash>" in its
// place and the transcript is masked the same way before the two are compared.
std::string without_hashes(const std::string& text) { return masked_hashes(text, "<hash>"); }

// Only the success line is matched, not the earlier line that announces the sending, so a
// confirmed bridge yields one hash, in transcript order.
std::vector<std::string> hashes_in(const std::string& text) { return hashes_after(text, "桥接成功！TX: "); }

// One pass as the program writes it, for wallets that all bridge and check in for the first time;
// with `wallet_proxies`, each wallet's header names its own proxy line.
std::string pass_text(const std::vector<const DevAccount*>& wallets, int bridges, const std::string& proxy,
                      const std::vector<std::string>& wallet_proxies = {}) {
  const std::size_t n = wallets.size();
  std::string text = info("按钱包顺序执行全部功能（桥接→打卡），钱包数: " + std::to_string(n));
  for (std::size_t i = 1; i <= n; ++i) {
    const std::string address(wallets[i - 1]->address);
    // The proxy line is chosen by wallet position modulo the number of lines: with three wallets
    // and two proxies the indices are 0, 1, 0. An empty list leaves the per-wallet line out, which
    // also keeps the modulo from dividing by zero.
    text += info(kRule) + info("处理钱包 " + std::to_string(i) + "/" + std::to_string(n)) +
            info("使用代理: " + proxy) +
            (wallet_proxies.empty() ? "" : info("代理: " + wallet_proxies[(i - 1) % wallet_proxies.size()])) +
            info(kRule) + info("钱包地址: " + address);
    // With `bridges` at 0 the loop writes nothing and the wallet goes straight to its check-in.
    for (int j = 1; j <= bridges; ++j) {
      text += info("[桥接] 第 " + std::to_string(j) + "/" + std::to_string(bridges) + " 笔") +
              info("桥接 0.01 ETH 从 Sepolia 到 Sova") + info("钱包: " + address) +
              loading("交易已发送: <hash>") + success("桥接成功！TX: <hash>");
      // The pause stands between bridges and not after the last: two bridges give one such line,
      // after the first.
      if (j < bridges) text += info("等待 0.0s 后继续...");
    }
    text += info("执行每日打卡: " + address) + success("打卡成功！") + info("本次获得积分: 10") +
            info("总积分: 10") + info("连续天数: 1");
    if (i < n) text += info("\n等待 0.0s 后处理下一个钱包...");
  }
  return text + success("全部钱包的功能（桥接→打卡）已完成！");
}

// Each test gets a new fixture, hence its own chains, portal, points service and directory.
// Balances, nonces and check-ins therefore do not carry over between tests, and the exact
// transaction counts below rely on that.
class RunAllTest : public ::testing::Test {
 protected:
  RunAllTest()
      : sepolia_({.chain_id = kSepoliaChainId}),
        sova_({.chain_id = kSovaChainId}),
        portal_(deploy(sepolia_.rpc_url(), {{"portal", nlohmann::json::object()}})
                    .at("portal")
                    .get<std::string>()) {}

  // Starts from the base configuration and replaces whole keys under `runtime`, so an object given
  // here is not merged with the default one. The file is rewritten on each call, which lets a test
  // change settings between sessions but also drops edits made to the file by hand.
  void write_settings(const Json& runtime = Json::object()) {
    Json config = base_config(points_.base_url(), sepolia_.rpc_url(), sova_.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal_;
    for (const auto& [key, value] : runtime.items()) config["runtime"][key] = value;
    dir_.write("config/config.json", config.dump(2));
  }
  // Writes one private key per line in the order given. The expected texts number the wallets in
  // that same order.
  void write_accounts(const std::vector<const DevAccount*>& wallets) {
    std::string lines;
    for (const DevAccount* wallet : wallets) lines += std::string(wallet->private_key) + "\n";
    dir_.write("accounts.txt", lines);
  }

  // Chooses entry 3 and answers its two prompts.
  void start(PtySession& session, const std::string& amount, const std::string& count) {
    // ASSERT_TRUE returns without a value, so it can only stand in a void function; a step that
    // must hand back a result uses EXPECT instead.
    ASSERT_TRUE(
        answer_prompts(session, {{kChoicePrompt, "3"}, {kAmountPrompt, amount}, {kCountPrompt, count}}));
  }

  // Ctrl+C at the first countdown text, then "n" at the menu question.
  RunResult stop_at_countdown(PtySession& session, const std::string& countdown) {
    // The countdown comes after the whole pass, so the long timeout has to cover every bridge,
    // receipt and check-in before it. Sending Ctrl+C earlier would cut the pass short and change
    // the transcript.
    EXPECT_TRUE(session.expect(countdown, std::chrono::seconds(120)));
    session.send_ctrl_c();
    return leave_at_question(session);
  }

  // The bridges Sepolia recorded, checked one by one against `senders` and the transcript.
  void expect_bridges(const std::vector<const DevAccount*>& senders, const std::string& transcript) {
    // `senders` has one entry per bridge, not per wallet: a wallet that bridges twice is listed
    // twice, in sending order.
    const std::vector<nlohmann::json> all = all_transactions(sepolia_.rpc_url());
    // The first transaction deployed the portal.
    ASSERT_EQ(all.size(), senders.size() + 1) << transcript;
    // One success line per bridge is expected; the lookup by index further down depends on it,
    // since at() throws when a hash is missing.
    EXPECT_EQ(hashes_in(transcript).size(), senders.size());
    for (std::size_t i = 0; i < senders.size(); ++i) {
      const nlohmann::json& tx = all[i + 1];
      SCOPED_TRACE("bridge " + std::to_string(i + 1));
      // Hex addresses may differ in letter case through checksum capitals, so both sides are
      // lowered before comparing.
      EXPECT_EQ(lowered(tx.at("from")), lowered(std::string(senders[i]->address)));
      EXPECT_EQ(lowered(tx.at("to")), lowered(portal_));
      // 0.01 × 10^18 wei is 10^16, which is 0x2386f26fc10000 in hex.
      EXPECT_EQ(tx.at("value"), "0x2386f26fc10000");  // 0.01 ETH
      // Ten characters are "0x" and eight hex digits, the four selector bytes; the encoded
      // arguments after them are not compared.
      EXPECT_EQ(tx.at("input").get<std::string>().substr(0, 10), kDepositTransaction);
      // Ties the transcript to the chain: the i-th hash reported as a success must be the i-th
      // bridge recorded.
      EXPECT_EQ(tx.at("hash"), hashes_in(transcript).at(i));
      // Being mined is not enough, as a reverted transaction is recorded too; status 0x1 marks one
      // that succeeded.
      EXPECT_EQ(rpc_call(sepolia_.rpc_url(), "eth_getTransactionReceipt", {tx.at("hash")}).at("status"),
                "0x1");
    }
  }

  // Returns the raw query strings, such as "wallet_address=0x…", in the order the requests
  // arrived. Other requests to the points service are skipped, so callers can compare the list
  // exactly.
  std::vector<std::string> checked_in_addresses() {
    std::vector<std::string> addresses;
    for (const auto& request : points_.requests())
      if (request.at("method") == "POST" && request.at("path") == "/checkin/simple")
        addresses.push_back(request.at("query").get<std::string>());
    return addresses;
  }

  // Members are initialized in the order declared here, not in the order of the constructor's
  // list. `sepolia_` has to stay above `portal_`, whose deployment needs the running node's URL.
  AnvilChain sepolia_;
  AnvilChain sova_;
  std::string portal_;
  PointsStandin points_;
  TempDir dir_;
};

TEST_F(RunAllTest, TwoWalletsBridgeAndCheckInThenTheCountdownAndCtrlCBackToTheMenu) {
  const std::vector<const DevAccount*> wallets = {&kDevAccounts[1], &kDevAccounts[2]};
  write_settings();
  write_accounts(wallets);
  PtySession session(dir_.path());
  start(session, "0.01", "2");
  // 24 hours × 3600 is 86400 seconds. The leading carriage return is part of the text, because the
  // countdown starts at the beginning of the terminal line.
  const RunResult result = stop_at_countdown(session, "\r下次循环将在 86400 秒后开始...");

  EXPECT_EQ(without_hashes(result.transcript),
            banner() + menu() + kAmountPrompt + kCountPrompt +
                info("将按每 24.0 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
                pass_text(wallets, 2, "未使用代理") + "\r下次循环将在 86400 秒后开始..." +
                run_all_stopped_end());
  EXPECT_EQ(result.exit_status, 0);
  // The order shows that a wallet finishes both of its bridges before the next wallet starts.
  expect_bridges({wallets[0], wallets[0], wallets[1], wallets[1]}, result.transcript);
  EXPECT_EQ(checked_in_addresses(),
            (std::vector<std::string>{"wallet_address=" + lowered(std::string(wallets[0]->address)),
                                      "wallet_address=" + lowered(std::string(wallets[1]->address))}));
}

TEST_F(RunAllTest, AProxyWithUserAndPasswordIsShownWithoutThemAndCarriesTheTraffic) {
  // This proxy demands a login, so traffic gets through it only if the program passes on the
  // credentials from proxy.txt.
  TinyproxyOptions options;
  options.basic_auth = std::make_pair(std::string("runner"), std::string("s3cret"));
  Tinyproxy proxy(options);
  const std::vector<const DevAccount*> wallets = {&kDevAccounts[3]};
  // An interval given as text is read like a number typed at a prompt; 1.8 s counts down from 1.
  write_settings({{"auto_run_interval_hours", " 0.0005 "}});
  write_accounts(wallets);
  // The form proxy vendors hand out, "user:password@host:port", is an HTTP proxy.
  dir_.write("proxy.txt", "\n  runner:s3cret@127.0.0.1:" + std::to_string(proxy.port()) + "  \n");
  PtySession session(dir_.path());
  start(session, "0.01", "1");
  const RunResult result = stop_at_countdown(session, "\r下次循环将在 1 秒后开始...");

  // The expected form has the scheme added and the user and password left out.
  const std::string shown = "http://127.0.0.1:" + std::to_string(proxy.port());
  const std::string expected_start =
      banner() + menu() + kAmountPrompt + kCountPrompt +
      info("将按每 0.0005 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
      pass_text(wallets, 1, shown) + "\r下次循环将在 1 秒后开始...";
  // After a countdown this short another pass may begin before Ctrl+C takes effect. The transcript
  // can thus vary in the middle, and only its start and end are compared.
  const std::string transcript = without_hashes(result.transcript);
  EXPECT_EQ(transcript.substr(0, expected_start.size()), expected_start);
  // Searched over the whole transcript, so later passes and the text around the stop are covered
  // as well.
  EXPECT_EQ(transcript.find("s3cret"), std::string::npos);
  EXPECT_TRUE(transcript.ends_with(run_all_stopped_end())) << transcript;
  // The proxy carried the chain and points traffic (tinyproxy logs each request it relays).
  EXPECT_NE(proxy.log().find(std::to_string(points_.port())), std::string::npos) << proxy.log();
  EXPECT_NE(proxy.log().find(std::to_string(sepolia_.port())), std::string::npos) << proxy.log();
}

TEST_F(RunAllTest, PerWalletProxiesCarryEachWalletsTrafficThroughItsOwnLineOnly) {
  Tinyproxy first;
  TinyproxyOptions with_auth;
  with_auth.basic_auth = std::make_pair(std::string("second"), std::string("pa55word"));
  Tinyproxy second(with_auth);
  // Three wallets for two proxy lines, so that the third has to wrap round to the first line.
  const std::vector<const DevAccount*> wallets = {&kDevAccounts[1], &kDevAccounts[2], &kDevAccounts[3]};
  write_settings({{"proxy_mode", "per_wallet"}, {"proxy_required", true}});
  write_accounts(wallets);
  // The second line in the other form vendors hand out, "host:port:user:password".
  dir_.write("proxy.txt",
             first.url() + "\n\n127.0.0.1:" + std::to_string(second.port()) + ":second:pa55word\n");
  PtySession session(dir_.path());
  start(session, "0.01", "1");
  const RunResult result = stop_at_countdown(session, "\r下次循环将在 86400 秒后开始...");

  // Listed in file order without the second line's login; the blank line in proxy.txt does not
  // count as a proxy.
  const std::vector<std::string> shown = {"http://127.0.0.1:" + std::to_string(first.port()),
                                          "http://127.0.0.1:" + std::to_string(second.port())};
  EXPECT_EQ(without_hashes(result.transcript),
            banner() + menu() + kAmountPrompt + kCountPrompt +
                info("将按每 24.0 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
                pass_text(wallets, 1, "每个钱包各用一个（共 2 个）", shown) +
                "\r下次循环将在 86400 秒后开始..." + run_all_stopped_end());
  expect_bridges(wallets, result.transcript);
  // Wallets 1 and 3 take line 1, wallet 2 line 2: each proxy relayed the bridges and the
  // check-ins of its own wallets and of no other.
  const auto query = [&](std::size_t i) {
    return "wallet_address=" + lowered(std::string(wallets[i]->address));
  };
  // A call to the node names the wallet in its body, not in its URL, so the proxy logs are
  // searched for the node's port. The check-ins carry the address in the query and can be told
  // apart by wallet.
  const std::string sepolia_port = std::to_string(sepolia_.port());
  EXPECT_NE(first.log().find(query(0)), std::string::npos) << first.log();
  EXPECT_NE(first.log().find(query(2)), std::string::npos) << first.log();
  EXPECT_EQ(first.log().find(query(1)), std::string::npos) << first.log();
  EXPECT_NE(second.log().find(query(1)), std::string::npos) << second.log();
  EXPECT_EQ(second.log().find(query(0)), std::string::npos) << second.log();
  EXPECT_EQ(second.log().find(query(2)), std::string::npos) << second.log();
  EXPECT_NE(first.log().find(sepolia_port), std::string::npos) << first.log();
  EXPECT_NE(second.log().find(sepolia_port), std::string::npos) << second.log();
}

TEST_F(RunAllTest, ACountOfZeroChecksInOnlyAndABrokenWalletPauseEndsTheProgram) {
  const std::vector<const DevAccount*> wallets = {&kDevAccounts[4], &kDevAccounts[5]};
  // An empty object has no `min`, and the fatal message at the end of the transcript names exactly
  // that.
  write_settings({{"delay_between_wallets_ms", Json::object()}});
  write_accounts(wallets);
  PtySession session(dir_.path());
  start(session, "", "0");
  // No Ctrl+C is needed: the program ends by itself, and wait() collects what it wrote.
  const RunResult result = session.wait();

  const std::string address(wallets[0]->address);
  // The first wallet's check-in is complete before the error appears, so the broken pause is
  // noticed only when it is due between two wallets. No masking is needed, as a count of 0 sends
  // no transaction.
  EXPECT_EQ(result.transcript,
            banner() + menu() + kAmountPrompt + kCountPrompt +
                info("将按每 24.0 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
                info("按钱包顺序执行全部功能（桥接→打卡），钱包数: 2") + info(kRule) + info("处理钱包 1/2") +
                info("使用代理: 未使用代理") + info(kRule) + info("钱包地址: " + address) +
                info("执行每日打卡: " + address) + success("打卡成功！") + info("本次获得积分: 10") +
                info("总积分: 10") + info("连续天数: 1") +
                error("致命错误: 配置项 runtime.delay_between_wallets_ms 的 min 不是数字"));
  // The exit status stays 0 even though the program ended on a fatal error, so the transcript is
  // what tells the two apart.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(all_transactions(sepolia_.rpc_url()).size(), 1u);  // the portal's deployment only
}

TEST_F(RunAllTest, AFailedBridgeIsLoggedAndStillFollowedByThePauseAndTheCheckIn) {
  const DevAccount& wallet = kDevAccounts[7];
  write_settings();
  // write_settings has just filled in the real portal, so the bad address must be put in
  // afterwards.
  Json config = Json::parse(dir_.read("config/config.json"));
  config["networks"]["sepolia"]["bridge"] = "nope";
  dir_.write("config/config.json", config.dump(2));
  write_accounts({&wallet});
  PtySession session(dir_.path());
  start(session, "0.01", "2");
  const RunResult result = stop_at_countdown(session, "\r下次循环将在 86400 秒后开始...");

  const std::string address(wallet.address);
  // Both attempts fail with the same text, so it is built once and used twice below.
  std::string bridge =
      info("桥接 0.01 ETH 从 Sepolia 到 Sova") + info("钱包: " + address) +
      error(
          "桥接失败: 配置项 networks.sepolia.bridge 不是合约地址（应为 0x 加 40 位十六进制数字），"
          "请填写实际的合约地址") +
      error("桥接失败，继续...");
  // A failed bridge still gets the pause before the next one and does not prevent the check-in.
  // The closing line counts 2 failed transactions and 0 failed check-ins, although the success
  // line is written too.
  EXPECT_EQ(result.transcript,
            banner() + menu() + kAmountPrompt + kCountPrompt +
                info("将按每 24.0 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
                info("按钱包顺序执行全部功能（桥接→打卡），钱包数: 1") + info(kRule) + info("处理钱包 1/1") +
                info("使用代理: 未使用代理") + info(kRule) + info("钱包地址: " + address) +
                info("[桥接] 第 1/2 笔") + bridge + info("等待 0.0s 后继续...") + info("[桥接] 第 2/2 笔") +
                bridge + info("执行每日打卡: " + address) + success("打卡成功！") + info("本次获得积分: 10") +
                info("总积分: 10") + info("连续天数: 1") + success("全部钱包的功能（桥接→打卡）已完成！") +
                error("失败: 2 笔交易，0 个钱包打卡") + "\r下次循环将在 86400 秒后开始..." +
                run_all_stopped_end());
  // Only the portal's deployment is on the chain: neither attempt sent anything.
  EXPECT_EQ(all_transactions(sepolia_.rpc_url()).size(), 1u);
}

TEST_F(RunAllTest, WithoutKeysAndWithoutIntervalPassesFollowOneAnotherUntilCtrlC) {
  // accounts.txt is not written in this test, so each pass finds no keys and ends at once.
  write_settings({{"auto_run_interval_hours", 0}});
  PtySession session(dir_.path());
  start(session, "1", "1");
  const std::string idle_pass = error("未找到任何私钥") + "\n";
  // Three idle passes in a row with nothing between them show that the loop repeats without a
  // countdown.
  ASSERT_TRUE(session.expect(idle_pass + idle_pass + idle_pass));
  // stop_at_countdown waits for a countdown text, which this run does not write, so the stop is
  // done step by step here.
  session.send_ctrl_c();
  ASSERT_TRUE(session.expect(kAgainPrompt));
  session.send_line("n");
  const RunResult result = session.wait();

  // How many passes fit in before Ctrl+C varies, so the fixed head holds just the first one.
  const std::string head = banner() + menu() + kAmountPrompt + kCountPrompt +
                           info("将按每 0.0 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。") +
                           idle_pass;
  EXPECT_EQ(result.transcript.substr(0, head.size()), head);
  // On failure only 400 characters after the head are printed, since the loop may have filled the
  // transcript with idle passes.
  EXPECT_TRUE(result.transcript.ends_with(run_all_stopped_end()))
      << result.transcript.substr(head.size(), 400);
  EXPECT_EQ(result.transcript.find("下次循环"), std::string::npos);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(RunAllTest, AnIntervalThatIsNoNumberEndsTheProgramAfterBothPrompts) {
  // The first four values are not numbers and are quoted in the message as JSON. 1e308 is one and
  // gets a different message: multiplied by 3600 it would exceed the largest double, about
  // 1.8e308.
  struct TestCase {
    Json interval;
    std::string message;
  } cases[] = {
      {nullptr, "配置项 runtime.auto_run_interval_hours 不是数字: null"},
      {Json::array({1}), "配置项 runtime.auto_run_interval_hours 不是数字: [1]"},
      {Json::object(), "配置项 runtime.auto_run_interval_hours 不是数字: {}"},
      {"soon", "配置项 runtime.auto_run_interval_hours 不是数字: \"soon\""},
      {1e308, "循环间隔无效: 1e+308 小时"},
  };
  write_accounts({&kDevAccounts[6]});
  for (const auto& c : cases) {
    // The settings are rewritten for each case, while the accounts file written above serves them
    // all.
    write_settings({{"auto_run_interval_hours", c.interval}});
    PtySession session(dir_.path());
    start(session, "0.01", "1");
    const RunResult result = session.wait();
    // The transcript stops right after the prompts, without the line announcing the loop, so the
    // interval is checked before any pass begins.
    EXPECT_EQ(result.transcript,
              banner() + menu() + kAmountPrompt + kCountPrompt + error("致命错误: " + c.message))
        << c.interval;
    EXPECT_EQ(result.exit_status, 0) << c.interval;
  }
  // A usable key was present, so the lack of bridges and check-ins comes from the interval and not
  // from missing wallets.
  EXPECT_EQ(all_transactions(sepolia_.rpc_url()).size(), 1u);
  EXPECT_TRUE(checked_in_addresses().empty());
}

TEST_F(RunAllTest, AnAmountThatCannotBeReadFailsBeforeTheCountIsAsked) {
  write_settings();
  // A word, a decimal comma and a hex number: none of them is taken as an amount, not even in
  // part.
  for (const char* amount : {"abc", "1,5", "0x10"}) {
    PtySession session(dir_.path());
    // Only the menu choice and the amount are answered. The count prompt is also absent from the
    // expected text, so asking for it would fail the comparison.
    ASSERT_TRUE(answer_prompts(session, {{kChoicePrompt, "3"}, {kAmountPrompt, amount}}));
    const RunResult result = session.wait();
    EXPECT_EQ(result.transcript, banner() + menu() + kAmountPrompt +
                                     error(std::string("致命错误: 无法转换为数字: '") + amount + "'"))
        << amount;
    EXPECT_EQ(result.exit_status, 0) << amount;
  }
}

}  // namespace
}  // namespace tarnwick::testing
