// The strict reading of JSON-RPC replies.
#include "chain/json_rpc.h"

#include <gtest/gtest.h>

#include <string>

#include "eth/hex.h"
#include "platform/http.h"

namespace tarnwick {
namespace {

TEST(RpcRequestText, IsOneJsonRpcTwoRequest) {
  EXPECT_EQ(rpc_request_text(7, "eth_chainId", Json::array()),
            R"({"jsonrpc":"2.0","id":7,"method":"eth_chainId","params":[]})");
  // The text is the same as that of the request object, whatever the params hold.
  const Json params_cases[] = {Json::array({"0xAbC", "pending"}),
                               Json::array({Json{{"to", "0x1"}, {"data", "0x"}}, "latest"}),
                               Json::array({"quote \" and \u00e9 \n"})};
  for (const Json& params : params_cases) {
    const Json request = {{"jsonrpc", "2.0"}, {"id", 123456789012}, {"method", "m\"x"}, {"params", params}};
    EXPECT_EQ(rpc_request_text(123456789012, "m\"x", params), request.dump()) << params.dump();
  }
}

TEST(CheckRpcReply, GivesTheResultOfAProperReply) {
  struct TestCase {
    const char* body;
    Json result;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":3,"result":"0x1"})", "0x1"},
      {R"({"id":3,"jsonrpc":"2.0","result":null})", nullptr},
      {R"({"jsonrpc":"2.0","id":3,"result":{"status":"0x1"}})", Json{{"status", "0x1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_rpc_reply("m", 3, 200, c.body), c.result) << c.body;
  }
}

TEST(CheckRpcReply, EachFaultIsAFailureThatSaysWhat) {
  struct TestCase {
    long status;
    const char* body;
    const char* message;  // what() must contain this
  } cases[] = {
      {200, "<html>bad gateway</html>", "m: 节点的回复不是 JSON: <html>bad gateway</html>"},
      {200, "", "不是 JSON"},
      {200, R"([{"jsonrpc":"2.0","id":3,"result":"0x1"}])", "不是 JSON 对象"},
      {200, R"({"jsonrpc":"1.0","id":3,"result":"0x1"})", "jsonrpc"},
      {200, R"({"id":3,"result":"0x1"})", "jsonrpc"},
      {200, R"({"jsonrpc":"2.0","id":4,"result":"0x1"})", "回复的 id 4 与请求的 id 3 不符"},
      {200, R"({"jsonrpc":"2.0","id":"3","result":"0x1"})", "回复的 id \"3\" 与请求的 id 3 不符"},
      {200, R"({"jsonrpc":"2.0","result":"0x1"})", "回复的 id null"},
      {200, R"({"jsonrpc":"2.0","id":4,"error":{"code":-1,"message":"x"}})", "回复的 id 4"},
      {200, R"({"jsonrpc":"2.0","id":3})", "既无 result 也无 error"},
      {200, R"({"jsonrpc":"2.0","id":3,"error":"boom"})", "不是有效的错误对象"},
      {200, R"({"jsonrpc":"2.0","id":3,"error":{"code":"x","message":"m"}})", "不是有效的错误对象"},
      {502, "Bad Gateway", "m: 节点返回 HTTP 502: Bad Gateway"},
      {404, R"({"jsonrpc":"2.0","id":3,"result":"0x1"})", "HTTP 404"},
  };
  for (const auto& c : cases) {
    try {
      check_rpc_reply("m", 3, c.status, c.body);
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const JsonRpcError& e) {
      ADD_FAILURE() << "taken as an error object: " << c.body << ": " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.body << "\n  gave: " << e.what();
      // A status outside 2xx stays a value the caller can decide on; a malformed reply is not one.
      const auto* status = dynamic_cast<const platform::HttpError*>(&e);
      EXPECT_EQ(status != nullptr, c.status != 200) << c.body;
      if (status == nullptr) continue;
      EXPECT_EQ(status->fault(), platform::HttpFault::kHttpStatus);
      EXPECT_EQ(status->status(), c.status);
      EXPECT_TRUE(status->may_have_reached_peer());
    }
  }
}

TEST(CheckRpcReply, AnErrorObjectKeepsCodeMessageAndData) {
  struct TestCase {
    long status;
    const char* body;
  } cases[] = {
      {200, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"nonce too low","data":"0x12"}})"},
      // Nodes that answer errors with an HTTP error status, or with a null id when the
      // request itself could not be read, still mean their error object.
      {500, R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"nonce too low","data":"0x12"}})"},
      {400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"nonce too low","data":"0x12"}})"},
  };
  for (const auto& c : cases) {
    try {
      check_rpc_reply("eth_sendRawTransaction", 3, c.status, c.body);
      ADD_FAILURE() << "accepted: " << c.body;
    } catch (const JsonRpcError& e) {
      EXPECT_EQ(e.code(), -32000) << c.body;
      EXPECT_EQ(e.data(), "0x12") << c.body;
      EXPECT_STREQ(e.what(), "eth_sendRawTransaction: 节点返回错误 -32000: nonce too low") << c.body;
    }
  }
}

TEST(CheckRpcReply, ANodeMessageStaysOnOneLine) {
  try {
    check_rpc_reply("m", 1, 200,
                    R"({"jsonrpc":"2.0","id":1,"error":{"code":3,"message":"a\nb\u001b[31mc"}})");
    ADD_FAILURE() << "accepted";
  } catch (const JsonRpcError& e) {
    EXPECT_STREQ(e.what(), "m: 节点返回错误 3: a b [31mc");
  }
}

TEST(ResultReaders, AcceptOnlyTheirOwnForm) {
  EXPECT_EQ(quantity_result("m", "0x0"), 0);
  EXPECT_EQ(quantity_result("m", "0x1A"), 26);
  for (const Json& bad : {Json("0x"), Json("0x01"), Json("1a"), Json(26), Json(nullptr), Json("0xg")}) {
    EXPECT_THROW(quantity_result("m", bad), std::runtime_error) << bad.dump();
  }

  const std::string hash = "0x" + std::string(62, 'a') + "Bc";
  EXPECT_EQ(eth::to_hex_prefixed(hash_result("m", hash)), "0x" + std::string(62, 'a') + "bc");
  for (const Json& bad : {Json(hash.substr(2)), Json(hash + "0"), Json(hash.substr(0, 65)), Json(nullptr)}) {
    EXPECT_THROW(hash_result("m", bad), std::runtime_error) << bad.dump();
  }

  EXPECT_EQ(data_result("m", "0x"), eth::Bytes{});
  EXPECT_EQ(data_result("m", "0x00fF"), (eth::Bytes{0x00, 0xff}));
  for (const Json& bad : {Json("0x0"), Json("00"), Json("0xzz"), Json(5)}) {
    EXPECT_THROW(data_result("m", bad), std::runtime_error) << bad.dump();
  }
}

}  // namespace
}  // namespace tarnwick
