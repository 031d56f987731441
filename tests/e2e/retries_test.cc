// Busy public nodes, played by a relay in front of anvil: a bridge whose requests meet 429s
// (with and without Retry-After), a rate-limit error, a reset connection or a send whose answer
// is cut off is tried again and mined exactly once; a dead primary hands over to its fallback.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/fault_relay.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/text.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// The warn lines of a command's output (without their symbol), in order.
std::vector<std::string> warn_lines(const std::string& out) {
  std::vector<std::string> lines;
  const std::string head = "[⚠] ";
  for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
    const std::size_t end = out.find('\n', at);
    lines.push_back(out.substr(at + head.size(), end - at - head.size()));
  }
  return lines;
}

// A retry line with its wait replaced by "{s}", and the wait; the line unchanged when it has none.
std::pair<std::string, double> masked_wait(const std::string& line) {
  static const std::regex wait("），([0-9]+\\.[0-9]) 秒后重试");
  std::smatch match;
  if (!std::regex_search(line, match, wait)) return {line, -1};
  return {std::regex_replace(line, wait, "），{s} 秒后重试"), std::stod(match[1])};
}

struct Retry {
  std::string reason;
  double least;  // the wait's bounds in seconds, as shown (one decimal)
  double most;
};

class RetriesTest : public ::testing::Test {
 protected:
  RetriesTest()
      : portal(deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"]), relay(sepolia.rpc_url()) {
    dir.write("accounts.txt", std::string(kDevAccounts[1].private_key) + "\n");
  }
  void write_config(const Json& retries, const std::string& rpc, const Json& fallbacks = nullptr) {
    Json config = base_config(service.base_url(), rpc, sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] = portal;
    if (!retries.is_null()) config["runtime"]["rpc_retries"] = retries;
    if (!fallbacks.is_null()) config["networks"]["sepolia"]["rpc_fallbacks"] = fallbacks;
    // A send whose answer was lost is waited for this long before no node is found to hold it.
    config["runtime"]["receipt_timeout_s"] = 1;
    dir.write("config/config.json", config.dump(2));
  }
  // The wallet's bridges that Sepolia mined.
  std::size_t bridges_mined() {
    std::size_t count = 0;
    for (const auto& tx : all_transactions(sepolia.rpc_url()))
      if (lowered(tx["from"]) == lowered(std::string(kDevAccounts[1].address))) ++count;
    return count;
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  AnvilChain sova{{.chain_id = kSovaChainId}};
  PointsStandin service;
  std::string portal;
  FaultRelay relay;
  TempDir dir;
};

TEST_F(RetriesTest, ABusyNodeIsAskedAgainAndTheBridgeIsMinedOnce) {
  const std::string send = "eth_sendRawTransaction";
  const std::string busy = "eth_sendRawTransaction: HTTP 429";
  const std::string cut = "eth_sendRawTransaction: 连接中断";
  struct TestCase {
    const char* what;
    Json retries;
    std::string method;
    Fault fault;
    int times;
    std::vector<Retry> lines;
    std::size_t mined;
  } cases[] = {
      {"two 429s without Retry-After", 2, send, Fault::kBusy429, 2, {{busy, 0.5, 0.6}, {busy, 1.0, 1.2}}, 1},
      {"a 429 with Retry-After: 1", 3, send, Fault::kBusy429RetryAfter1, 1, {{busy, 1.0, 1.0}}, 1},
      {"a 503 on the gas price",
       1,
       "eth_gasPrice",
       Fault::kBusy503,
       1,
       {{"eth_gasPrice: HTTP 503", 0.5, 0.6}},
       1},
      {"a rate-limit error on the nonce",
       1,
       "eth_getTransactionCount",
       Fault::kLimitError,
       1,
       {{"eth_getTransactionCount: 节点返回错误 -32005: limit exceeded", 0.5, 0.6}},
       1},
      {"a reset connection on the send", 1, send, Fault::kReset, 1, {{cut, 0.5, 0.6}}, 1},
      // The node took the first send; its answer was lost. Before the retry the node is asked
      // for the hash, holds it, and no second copy goes.
      {"the first send's answer cut off", 1, send, Fault::kCutAfterForwarding, 1, {{cut, 0.5, 0.6}}, 1},
      // A 429 may come from a gateway that passed the send on: each try is a copy the node
      // may hold, so the last one leaves it to the chain, which never got it.
      {"more 429s than retries", 1, send, Fault::kBusy429, 2, {{busy, 0.5, 0.6}}, 0},
      {"no retries set: nothing is tried again", nullptr, send, Fault::kBusy429, 1, {}, 0},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    write_config(test.retries, relay.url());
    const std::size_t before = bridges_mined();
    const int sends_before = relay.forwarded(send);
    relay.inject(test.method, test.fault, test.times);

    const SplitRun run = run_split(dir.path(), {"bridge", "0.01"});
    const std::vector<std::string> warns = warn_lines(run.out);
    ASSERT_EQ(warns.size(), test.lines.size()) << run.out;
    const std::string n = test.retries.is_null() ? "0" : test.retries.dump();
    for (std::size_t i = 0; i < warns.size(); ++i) {
      const auto [line, wait] = masked_wait(warns[i]);
      EXPECT_EQ(line, "请求失败（" + test.lines[i].reason + "），{s} 秒后重试（第 " + std::to_string(i + 1) +
                          "/" + n + " 次）");
      EXPECT_GE(wait, test.lines[i].least) << warns[i];
      EXPECT_LE(wait, test.lines[i].most) << warns[i];
    }
    EXPECT_EQ(bridges_mined() - before, test.mined) << run.out;
    EXPECT_EQ(run.exit_status, test.mined == 1 ? 0 : 3) << run.out;
    // Never more than one copy reached the node.
    EXPECT_EQ(relay.forwarded(send) - sends_before, test.method == send && test.mined == 0 ? 0 : 1)
        << run.out;
    if (test.mined == 1) {
      EXPECT_NE(run.out.find("桥接成功！TX: "), std::string::npos) << run.out;
    } else {
      const std::vector<std::string> lost = hashes_after(run.out, "交易已发送（节点应答丢失）: ");
      ASSERT_EQ(lost.size(), 1u) << run.out;
      EXPECT_NE(run.out.find(plain(error("桥接失败: 节点未收到交易: " + lost[0]))), std::string::npos)
          << run.out;
    }
  }
}

TEST_F(RetriesTest, ADeadPrimaryHandsOverToItsFallbackForTheRestOfTheRun) {
  const int dead_port = free_port();  // nothing listens there
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);
  write_config(1, dead, Json::array({"http://user:secret@" + relay.url().substr(7)}));

  const SplitRun run = run_split(dir.path(), {"bridge", "0.01", "2"});
  const std::vector<std::string> warns = warn_lines(run.out);
  ASSERT_EQ(warns.size(), 2u) << run.out;
  const auto [line, wait] = masked_wait(warns[0]);
  EXPECT_EQ(line, "请求失败（eth_getTransactionCount: 无法连接），{s} 秒后重试（第 1/1 次）");
  EXPECT_EQ(warns[1],
            "节点请求失败（eth_getTransactionCount: 无法连接），改用备用节点: " + dead + " → " + relay.url());
  EXPECT_EQ(run.out.find("secret"), std::string::npos);
  // Both bridges mined; the second went to the fallback straight away.
  EXPECT_EQ(bridges_mined(), 2u) << run.out;
  EXPECT_EQ(run.exit_status, 0) << run.out;
  const std::vector<std::string> methods = relay.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "eth_sendRawTransaction"), 2);
}

// The fallbacks are tried in turn and the list wraps round: a fallback that fails in its turn
// hands back to the primary, and the line says so rather than naming the primary a fallback.
TEST_F(RetriesTest, AFallbackThatFailsHandsBackToThePrimary) {
  FaultRelay spare(sepolia.rpc_url());
  write_config(1, relay.url(), Json::array({spare.url()}));
  relay.inject("eth_getTransactionCount", Fault::kBusy503, 2);
  spare.inject("eth_gasPrice", Fault::kBusy503, 2);

  const SplitRun run = run_split(dir.path(), {"bridge", "0.01"});
  std::vector<std::string> switches;
  for (const std::string& line : warn_lines(run.out))
    if (line.starts_with("节点请求失败")) switches.push_back(line);
  EXPECT_EQ(switches,
            (std::vector<std::string>{
                "节点请求失败（eth_getTransactionCount: HTTP 503），改用备用节点: " + relay.url() + " → " +
                    spare.url(),
                "节点请求失败（eth_gasPrice: HTTP 503），改回主节点: " + spare.url() + " → " + relay.url(),
            }))
      << run.out;
  EXPECT_EQ(bridges_mined(), 1u) << run.out;
  EXPECT_EQ(run.exit_status, 0) << run.out;
}

TEST_F(RetriesTest, CheckAsksEveryFallbackForItsChainId) {
  const int dead_port = free_port();  // nothing listens there
  const std::string dead = "http://127.0.0.1:" + std::to_string(dead_port);
  write_config(1, sepolia.rpc_url(), Json::array({"http://user:secret@" + relay.url().substr(7), dead}));
  const SplitRun run = run_split(dir.path(), {"check"});
  EXPECT_NE(run.out.find(plain(info("Sepolia 备用节点 " + relay.url() + " 可用，链 ID 11155111"))),
            std::string::npos)
      << run.out;
  EXPECT_NE(
      run.out.find(plain(error("Sepolia 备用节点 " + dead +
                               " 不可用: eth_chainId: 无法连接 127.0.0.1:" + std::to_string(dead_port)))),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("secret"), std::string::npos);
}

// A fallback that answers another chain id would have every transaction signed for that
// chain: it is never used, and check fails on it.
TEST_F(RetriesTest, AFallbackOfAnotherChainIsNeverUsed) {
  AnvilChain other{{.chain_id = 1}};
  write_config(0, relay.url(), Json::array({other.rpc_url()}));
  const std::string foreign =
      "备用节点 " + other.rpc_url() + " 的链 ID 为 1，与 Sepolia 的 11155111 不同，不使用";
  const SplitRun check = run_split(dir.path(), {"check"});
  EXPECT_NE(check.out.find(plain(error(foreign))), std::string::npos) << check.out;
  EXPECT_EQ(check.exit_status, 3) << check.out;

  // The first bridge goes through; then the primary is busy for good.
  relay.inject("eth_getTransactionCount", Fault::kBusy503, 100, /*after=*/1);
  const SplitRun run = run_split(dir.path(), {"bridge", "0.01", "3"});
  EXPECT_EQ(warn_lines(run.out), std::vector<std::string>{foreign}) << run.out;  // said once
  const std::string busy = error("桥接失败: eth_getTransactionCount: 节点返回 HTTP 503: busy");
  EXPECT_NE(run.out.find(plain(busy + error("交易失败，继续下一笔...") + info("第 3/3 笔交易"))),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.exit_status, 3);
  EXPECT_EQ(bridges_mined(), 1u);
  EXPECT_EQ(rpc_call(other.rpc_url(), "eth_getTransactionCount", {kDevAccounts[1].address, "pending"}),
            "0x0");
}

// The primary stops answering after the send: the fallback, which does not hold the
// transaction, is given the same bytes (one chain mines them at most once), and the wait asks
// both, so a receipt that only the old endpoint shows still ends it.
TEST_F(RetriesTest, ASwitchAfterASendGivesTheFallbackTheSameBytesAndWaitsOnBoth) {
  // The spare stands for another node of the chain, which has not seen the transaction.
  RpcRelay spare(sepolia.rpc_url());
  spare.answer("eth_getTransactionReceipt", R"({"jsonrpc":"2.0","id":{id},"result":null})");
  spare.answer("eth_getTransactionByHash", R"({"jsonrpc":"2.0","id":{id},"result":null})");
  write_config(0, relay.url(), Json::array({spare.url()}));
  relay.inject("eth_getTransactionReceipt", Fault::kBusy503);
  const SplitRun run = run_split(dir.path(), {"bridge", "0.01"});

  const std::vector<std::string> sent = hashes_after(run.out, "交易已发送: ");
  ASSERT_EQ(sent.size(), 1u) << run.out;
  EXPECT_NE(run.out.find(plain(warn("节点请求失败（eth_getTransactionReceipt: HTTP 503），改用备用节点: " +
                                    relay.url() + " → " + spare.url()) +
                               info("尚未确认的交易已同样发送到 " + spare.url() + ": " + sent[0]) +
                               success("桥接成功！TX: " + sent[0]))),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.exit_status, 0);
  std::vector<std::string> copies;
  for (const auto& request : spare.requests())
    if (request.method == "eth_sendRawTransaction") copies.push_back(request.params[0]);
  EXPECT_EQ(copies,
            std::vector<std::string>{
                rpc_call(sepolia.rpc_url(), "eth_getRawTransactionByHash", {sent[0]}).get<std::string>()});
  EXPECT_EQ(bridges_mined(), 1u);
}

TEST_F(RetriesTest, CtrlCEndsTheWaitBeforeARetryAtOnce) {
  write_config(3, relay.url());
  relay.inject("eth_gasPrice", Fault::kBusy429RetryAfter60);
  PtySession session(dir.path(), {}, TARNWICK_BINARY, {"bridge", "0.01"});
  ASSERT_TRUE(session.expect("60.0 秒后重试（第 1/3 次）"));
  session.send_ctrl_c();
  // A wait that Ctrl+C did not end would hold the program for a minute.
  const RunResult result = session.wait(std::chrono::seconds(20));
  EXPECT_EQ(result.exit_status, 130) << result.transcript;
  EXPECT_EQ(bridges_mined(), 0u);
  const std::vector<std::string> methods = relay.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "eth_gasPrice"), 1);
}

TEST_F(RetriesTest, ABusyPointsServiceIsAskedAgainButAClaimOnlyWhereItCannotHaveArrived) {
  FaultRelay points(service.base_url());
  Json config = base_config(points.url(), sepolia.rpc_url(), sova.rpc_url());
  config["runtime"]["rpc_retries"] = 2;
  dir.write("config/config.json", config.dump(2));
  struct TestCase {
    const char* what;
    std::string path;
    Fault fault;
    std::vector<std::string> reasons;  // of the retry lines
  } cases[] = {
      {"a 503 on the claim", "/checkin/simple", Fault::kBusy503, {"HTTP 503"}},
      // The service may have taken a claim whose answer was lost: it is not sent again by
      // itself; the status shows it never arrived, so it is made once more, as a new claim.
      {"a reset claim", "/checkin/simple", Fault::kReset, {}},
      {"a 429 on the status call", "/checkin/status/simple", Fault::kBusy429, {"HTTP 429"}},
      {"a reset status call", "/checkin/status/simple", Fault::kReset, {"连接中断"}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    service.control("reset");
    points.inject(test.path, test.fault);
    const SplitRun run = run_split(dir.path(), {"checkin"});
    const std::vector<std::string> warns = warn_lines(run.out);
    ASSERT_EQ(warns.size(), test.reasons.size()) << run.out;
    for (std::size_t i = 0; i < warns.size(); ++i)
      EXPECT_EQ(masked_wait(warns[i]).first,
                "请求失败（" + test.reasons[i] + "），{s} 秒后重试（第 1/2 次）");
    EXPECT_NE(run.out.find("[✅] 打卡成功！"), std::string::npos) << run.out;
    const auto requests = service.requests();
    const auto claims = std::count_if(requests.begin(), requests.end(),
                                      [](const auto& r) { return r.at("path") == "/checkin/simple"; });
    EXPECT_EQ(claims, 1) << run.out;
  }
}

}  // namespace
}  // namespace tarnwick::testing
