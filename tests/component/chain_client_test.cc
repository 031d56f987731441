// The JSON-RPC client against a real node, and against replies no good node would give.
#include "chain/chain_client.h"

#include <gtest/gtest.h>

#include <string>

#include "eth/address.h"
#include "eth/transaction.h"
#include "platform/http.h"
#include "support/address.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/rpc_relay.h"
#include "support/tinyproxy.h"

namespace tarnwick {
namespace {

using testing::AnvilChain;
using testing::kDevAccounts;
using testing::RpcRelay;

RequestOptions direct(std::int64_t timeout_s = 10) { return RequestOptions{timeout_s, std::nullopt}; }

// The failure's text, or "" when `body` ran through.
template <typename Body>
std::string failure_of(Body body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ChainClientTest, ReadsARealNodeOverOneKeptAliveConnection) {
  AnvilChain chain;
  RpcRelay relay(chain.rpc_url());
  ChainClient client(relay.url(), direct());
  EndpointBook book;
  client.join_chain("sepolia", book);
  const std::string address(kDevAccounts[1].address);
  const eth::Address sender = testing::to_address(address);

  EXPECT_EQ(client.chain_id(), testing::kSepoliaChainId);
  // The run keeps the chain id its chain answered first.
  EXPECT_EQ(book.chain_id("sepolia"), std::optional<std::uint64_t>(testing::kSepoliaChainId));
  EXPECT_EQ(client.chain(), "sepolia");
  EXPECT_EQ(client.get_transaction_count(sender), 0);
  EXPECT_GT(client.gas_price(), 0);
  EXPECT_EQ(eth::to_decimal(client.get_balance(sender)), "10000000000000000000000");
  EXPECT_EQ(client.get_transaction_receipt(eth::Hash{{0x11}}), std::nullopt);
  CallRequest transfer;
  transfer.from = sender;
  transfer.to = testing::to_address(kDevAccounts[2].address);
  transfer.value = 1;
  EXPECT_EQ(client.estimate_gas(transfer), 21000);
  EXPECT_EQ(client.call(transfer), eth::Bytes{});

  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 7u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].id, i + 1) << requests[i].method;
    EXPECT_EQ(requests[i].remote_port, requests[0].remote_port)
        << requests[i].method << " on a new connection";
  }
  // The pending count includes what is still in the pool; reads go against the latest block.
  EXPECT_EQ(requests[1].params, nlohmann::json::array({address, "pending"}));
  EXPECT_EQ(requests[3].params, nlohmann::json::array({address, "latest"}));
  EXPECT_EQ(requests[5].params[1], "latest");
}

TEST(ChainClientTest, EachFaultyReplyIsAFailureNamingTheMethod) {
  struct TestCase {
    const char* name;
    std::string body;
    int status;
    std::string message;
  } cases[] = {
      {"error object", R"({"jsonrpc":"2.0","id":{id},"error":{"code":-32601,"message":"method not found"}})",
       200, "eth_chainId: 节点返回错误 -32601: method not found"},
      {"non-JSON", "<html><body>502 Bad Gateway</body></html>", 200,
       "eth_chainId: 节点的回复不是 JSON: <html><body>502 Bad Gateway</body></html>"},
      {"wrong id", R"({"jsonrpc":"2.0","id":999,"result":"0x1"})", 200,
       "eth_chainId: 回复的 id 999 与请求的 id 1 不符"},
      {"wrong version", R"({"jsonrpc":"1.0","id":{id},"result":"0x1"})", 200,
       "eth_chainId: 节点的回复不是 JSON-RPC 2.0"},
      {"no result", R"({"jsonrpc":"2.0","id":{id}})", 200, "eth_chainId: 节点的回复既无 result 也无 error"},
      {"bad quantity", R"({"jsonrpc":"2.0","id":{id},"result":"0x01"})", 200,
       "eth_chainId: 结果不是有效的十六进制数量"},
      {"HTTP status", "overloaded", 503, "eth_chainId: 节点返回 HTTP 503: overloaded"},
  };
  for (const auto& c : cases) {
    RpcRelay relay;
    relay.answer("eth_chainId", c.body, c.status);
    ChainClient client(relay.url(), direct());
    EXPECT_EQ(failure_of([&] { client.chain_id(); }).substr(0, c.message.size()), c.message) << c.name;
  }
}

// A node that answers with another transaction's hash took the bytes and said nothing usable of
// them: the transaction is the hash of its own bytes, and the chain tells what came of it.
TEST(ChainClientTest, ASentHashThatIsNotTheTransactionsOwnIsALostAnswer) {
  RpcRelay relay;
  relay.answer("eth_sendRawTransaction",
               R"({"jsonrpc":"2.0","id":{id},"result":"0x)" + std::string(64, 'a') + "\"}");
  ChainClient client(relay.url(), direct());
  const SendResult sent = client.send_raw_transaction({0xc0});
  EXPECT_TRUE(sent.answer_lost);
  EXPECT_EQ(sent.hash, eth::transaction_hash(eth::Bytes{0xc0}));
}

TEST(ChainClientTest, NoNodeOrASilentOneIsATransportFailure) {
  ChainClient nobody("http://127.0.0.1:" + std::to_string(testing::free_port()), direct());
  EXPECT_THROW(nobody.gas_price(), platform::HttpError);

  RpcRelay relay;
  relay.hold("eth_gasPrice");
  ChainClient client(relay.url(), direct(1));  // the time limit of the opening applies
  std::string message = failure_of([&] { client.gas_price(); });
  EXPECT_EQ(message.rfind("eth_gasPrice: ", 0), 0u) << message;
}

TEST(ChainClientTest, RequestsGoThroughTheProxyOfTheOpening) {
  AnvilChain chain;
  testing::Tinyproxy proxy;
  RequestOptions through{10, proxy.url()};
  ChainClient client(chain.rpc_url(), through);
  EXPECT_EQ(client.chain_id(), testing::kSepoliaChainId);
  proxy.stop();
  // With the proxy gone the node is still there, so only a client that uses the proxy fails.
  EXPECT_THROW(client.chain_id(), platform::HttpError);
  EXPECT_EQ(ChainClient(chain.rpc_url(), direct()).chain_id(), testing::kSepoliaChainId);
}

}  // namespace
}  // namespace tarnwick
