// A JSON-RPC batch of reads against answers no good node would give: each entry judged as its
// own reply would be, and a node that does not take batches named once and asked one by one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "chain/chain_client.h"
#include "support/address.h"
#include "support/devnet.h"
#include "support/rpc_relay.h"

namespace tarnwick {
namespace {

using testing::RpcRelay;

// What each entry came to: "= <result>" or "! <failure>".
std::vector<std::string> shown(const std::vector<RpcAnswer>& answers) {
  std::vector<std::string> out;
  for (const RpcAnswer& answer : answers) {
    try {
      out.push_back("= " + answer.get().dump());
    } catch (const std::exception& e) {
      out.push_back(std::string("! ") + e.what());
    }
  }
  return out;
}

// The client's ids run from 1, so a batch of three holds ids 1, 2 and 3.
TEST(ChainBatchTest, EachEntryIsJudgedByItsIdAndARefusalFallsBackOnce) {
  const std::string ok1 = R"({"jsonrpc":"2.0","id":1,"result":"0x1"})";
  const std::string ok2 = R"({"jsonrpc":"2.0","id":2,"result":"0x2"})";
  const std::string ok3 = R"({"jsonrpc":"2.0","id":3,"result":"0x3"})";
  struct TestCase {
    const char* name;
    std::string body;
    int status;
    // Each entry's outcome; nothing: the batch is refused for `why` (a warn line, and one
    // request at a time from then on).
    std::optional<std::vector<std::string>> entries;
    std::string why = "";
    std::string thrown = "";  // the batch fails as its first request would
  } cases[] = {
      {"in order", "[" + ok1 + "," + ok2 + "," + ok3 + "]", 200, {{"= \"0x1\"", "= \"0x2\"", "= \"0x3\""}}},
      {"out of order",
       "[" + ok3 + "," + ok1 + "," + ok2 + "]",
       200,
       {{"= \"0x1\"", "= \"0x2\"", "= \"0x3\""}}},
      {"an entry's error",
       "[" + ok1 + R"(,{"jsonrpc":"2.0","id":2,"error":{"code":-32000,"message":"boom"}},)" + ok3 + "]",
       200,
       {{"= \"0x1\"", "! eth_gasPrice: 节点返回错误 -32000: boom", "= \"0x3\""}}},
      {"an entry missing",
       "[" + ok1 + "," + ok3 + "]",
       200,
       {{"= \"0x1\"", "! eth_gasPrice: 批量回复中没有 id 为 2 的回复", "= \"0x3\""}}},
      {"an entry of another id",
       "[" + ok1 + R"(,{"jsonrpc":"2.0","id":7,"result":"0x2"},)" + ok3 + "]",
       200,
       {{"= \"0x1\"", "! eth_gasPrice: 批量回复中没有 id 为 2 的回复", "= \"0x3\""}}},
      {"an entry that is no JSON-RPC 2.0",
       "[" + ok1 + R"(,{"jsonrpc":"1.0","id":2,"result":"0x2"},)" + ok3 + "]",
       200,
       {{"= \"0x1\"", "! eth_gasPrice: 节点的回复不是 JSON-RPC 2.0（jsonrpc 不是 \"2.0\"）", "= \"0x3\""}}},
      {"an error for the whole",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"no batches"}})", 200, std::nullopt,
       "错误 -32600: no batches"},
      {"one object for the batch", ok1, 200, std::nullopt, "回复不是 JSON 数组"},
      {"HTTP 405", "batches are not allowed", 405, std::nullopt, "HTTP 405 Method Not Allowed"},
      {"HTTP 503", "overloaded", 503, {}, "", "eth_getTransactionCount: 节点返回 HTTP 503: overloaded"},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.name);
    RpcRelay relay;
    relay.answer_batches(c.body, c.status);
    ChainClient client(relay.url(), RequestOptions{10, std::nullopt});
    const std::vector<RpcCall> calls = {
        transaction_count_call(testing::to_address(testing::kDevAccounts[1].address)), gas_price_call(),
        chain_id_call()};
    std::optional<std::vector<RpcAnswer>> answers;
    std::string thrown;
    ::testing::internal::CaptureStdout();
    try {
      answers = client.batch(calls);
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown.substr(0, c.thrown.size()), c.thrown);
    if (!c.thrown.empty()) continue;
    ASSERT_EQ(relay.requests().size(), 3u);
    EXPECT_TRUE(relay.requests()[0].batched);
    if (c.entries) {
      ASSERT_TRUE(answers.has_value());
      EXPECT_EQ(shown(*answers), *c.entries);
      EXPECT_EQ(out, "");
      continue;
    }
    EXPECT_FALSE(answers.has_value());
    EXPECT_NE(out.find("节点 " + relay.url() + " 不支持批量请求（" + c.why + "），本次运行改为逐个请求"),
              std::string::npos)
        << out;
    // The endpoint is asked one request at a time from then on, without a second line.
    std::optional<std::vector<RpcAnswer>> again;
    ::testing::internal::CaptureStdout();
    again = client.batch(calls);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(relay.requests().size(), 3u);
  }
}

}  // namespace
}  // namespace tarnwick
