// The pre-flight check against a good setup and against one fault at a time: its line for
// the fault, its status, and that it sent nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/fault_relay.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/rpc_relay.h"
#include "support/tinyproxy.h"
#include "support/tls_relay.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

class CliCheckTest : public ::testing::Test {
 protected:
  CliCheckTest() {
    const Json on_sova = deploy(
        sova.rpc_url(), {{"wbtc", {{"decimals", 8}}}, {"vault", {{"token", "wbtc"}, {"accepted", 7}}}});
    config = base_config(service.base_url(), sepolia.rpc_url(), sova.rpc_url());
    config["networks"]["sepolia"]["bridge"] =
        deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
    config["networks"]["sova"]["wbtc"] = on_sova["wbtc"];
    config["networks"]["sova"]["deposit"] = on_sova["vault"];
    config["networks"]["sova"]["chain_id"] = kSovaChainId;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    accounts =
        std::string(kDevAccounts[1].private_key) + "\n" + std::string(kDevAccounts[2].private_key) + "\n";
  }
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  AnvilChain sova{{.chain_id = kSovaChainId}};
  PointsStandin service;
  TempDir dir;
  Json config;
  std::string accounts;
};

TEST_F(CliCheckTest, OneLinePerItemAndAFailedItemGivesStatus3) {
  Tinyproxy proxy;
  const std::string dead_proxy = proxy.url();
  proxy.stop();
  const std::string nowhere = "0x00000000000000000000000000000000000000Aa";
  // A Sova node that names a gas price of 1 wei, far below any base fee anvil keeps.
  RpcRelay cheap_sova(sova.rpc_url());
  cheap_sova.rewrite("eth_gasPrice", [](nlohmann::json reply) {
    reply["result"] = "0x1";
    return reply;
  });
  // The points service over TLS, its certificate signed by a CA of its own; another CA's file,
  // which does not vouch for it.
  TempDir certs;
  const TestCertificates certificates = make_test_certificates(certs.path());
  TempDir other_certs;
  const std::string other_ca = make_test_certificates(other_certs.path()).ca_file;
  TlsRelay tls_service(service.port(), certificates);
  const std::string tls_endpoint = tls_service.url().substr(std::string("https://").size());
  // A certificate its CA signed for another address.
  TempDir misnamed_certs;
  const TestCertificates misnamed = make_test_certificates(misnamed_certs.path(), "127.0.0.2");
  TlsRelay misnamed_service(service.port(), misnamed);
  const std::string missing_bundle = dir.path() + "/no-such-bundle.pem";
  const std::string not_a_bundle = dir.write("not-a-bundle.pem", "no certificate here\n");
  struct TestCase {
    const char* what;
    std::function<void(Json&, std::string&)> fault;
    int status;
    std::string line;  // the fault's line (the good setup: the last item's)
    // The CA bundle variables (none by default, whatever the test's own environment holds).
    std::map<std::string, std::string> env = {};
    std::string never = {};  // text no line may hold
    int passed = 10;         // items passed and failed when something fails
    int failed = 1;
  };
  const TestCase cases[] = {
      {"good setup", [](Json&, std::string&) {}, 0, info("积分服务可用: " + service.base_url() + "/…")},
      {"gas price above the bound",
       [](Json& c, std::string&) { c["networks"]["sova"]["max_gas_price_gwei"] = 0.5; }, 0,
       " gwei，高于配置项 networks.sova.max_gas_price_gwei 的 0.5 gwei：交易会在签名前失败"},
      {"gas price below the base fee",
       [&](Json& c, std::string&) { c["networks"]["sova"]["rpc"] = cheap_sova.url(); }, 3,
       "[✗] Sova 燃料价格 0.000000001 gwei，低于最新区块的基础费用 "},
      {"wrong chain id", [](Json& c, std::string&) { c["networks"]["sova"]["chain_id"] = 5; }, 3,
       error("Sova 节点的链 ID 为 120893，与配置项 networks.sova.chain_id 的 5 不符")},
      {"no code at the wBTC address", [&](Json& c, std::string&) { c["networks"]["sova"]["wbtc"] = nowhere; },
       3, error("networks.sova.wbtc 处没有合约代码: 0x00000000000000000000000000000000000000AA")},
      {"underivable key on line 2",
       [](Json&, std::string& a) { a = std::string(kDevAccounts[1].private_key) + "\nnot-a-key\n"; }, 3,
       "[✗] 无法从私钥导出地址（accounts.txt 第 2 行）"},
      {"no key in the accounts file the settings name",
       [&](Json& c, std::string&) {
         c["files"]["accounts"] = "hot/keys.txt";
         ::chmod(dir.write("hot/keys.txt", "\n").c_str(), 0600);
       },
       3, error("未找到私钥（请在 hot/keys.txt 或环境变量 PRIVATE_KEY_1..N 中配置）")},
      // The item says the proxy is dead; the run's fallback warning would only say it again.
      {"dead proxy",
       [&](Json&, std::string&) { dir.write("proxy.txt", dead_proxy + "\n"); },
       3,
       error("代理不可用: " + dead_proxy),
       {},
       "已回退直连"},
      {"a CA bundle that is not there",
       [](Json&, std::string&) {},
       3,
       error("CA 证书文件 " + missing_bundle + " 不存在（由环境变量 CURL_CA_BUNDLE 指定）"),
       {{"CURL_CA_BUNDLE", missing_bundle}},
       "",
       11},
      {"a CA bundle that is not there, and the service over TLS",
       [&](Json& c, std::string&) { c["api_base"] = tls_service.url(); },
       3,
       error("积分服务不可用: 无法载入 CA 证书（CA 证书文件 " + missing_bundle +
             "，由环境变量 CURL_CA_BUNDLE 指定）"),
       {{"CURL_CA_BUNDLE", missing_bundle}},
       "",
       10,
       2},
      {"a CA bundle without a certificate",
       [](Json&, std::string&) {},
       3,
       error("CA 证书文件 " + not_a_bundle + " 中没有 PEM 格式的证书（由环境变量 SSL_CERT_FILE 指定）"),
       {{"SSL_CERT_FILE", not_a_bundle}},
       "",
       11},
      // What was wrong with the certificate comes first; the line then says which CA file was
      // used and where it was named, or how to name one, where a CA would decide it.
      {"a CA that does not vouch for the service",
       [&](Json& c, std::string&) { c["api_base"] = tls_service.url(); },
       3,
       error("积分服务不可用: " + tls_endpoint + " 的证书未通过验证：签发者不是受信任的 CA（CA 证书文件 " +
             other_ca + "，由环境变量 CURL_CA_BUNDLE 指定）"),
       {{"CURL_CA_BUNDLE", other_ca}}},
      {"the system's CAs, which do not vouch for the service",
       [&](Json& c, std::string&) { c["api_base"] = tls_service.url(); }, 3,
       error("积分服务不可用: " + tls_endpoint +
             " 的证书未通过验证：签发者不是受信任的 CA（按系统的 CA 证书检查；私有 CA 可用环境变量 "
             "CURL_CA_BUNDLE 或 SSL_CERT_FILE 指定）")},
      {"a trusted certificate for another address",
       [&](Json& c, std::string&) { c["api_base"] = misnamed_service.url(); },
       3,
       error("积分服务不可用: " + misnamed_service.url().substr(std::string("https://").size()) +
             " 的证书未通过验证：证书与主机名不符"),
       {{"CURL_CA_BUNDLE", misnamed.ca_file}},
       "CA 证书"},
      // A check-in pass would fail on it after the first wallet: the check reads it the same way.
      {"a pause the runs cannot read",
       [](Json& c, std::string&) { c["runtime"]["delay_checkin_ms"] = "2.5"; }, 3,
       error("配置项 runtime.delay_checkin_ms 不是整数: \"2.5\"")},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    Json settings = config;
    std::string keys = accounts;
    std::remove((dir.path() + "/proxy.txt").c_str());
    test.fault(settings, keys);
    dir.write("config/config.json", settings.dump(2));
    // A good setup keeps its plain keys from other users; the check warns otherwise.
    ::chmod(dir.write("accounts.txt", keys).c_str(), 0600);
    const std::size_t sepolia_txs = all_transactions(sepolia.rpc_url()).size();
    const std::size_t sova_txs = all_transactions(sova.rpc_url()).size();
    service.clear_requests();

    std::map<std::string, std::string> env = {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", ""}};
    for (const auto& [name, value] : test.env) env[name] = value;
    const SplitRun run = run_split(dir.path(), {"check"}, env);
    EXPECT_EQ(run.exit_status, test.status) << run.out;
    EXPECT_NE(run.out.find(plain(test.line)), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("not-a-key"), std::string::npos);
    if (!test.never.empty()) {
      EXPECT_EQ(run.out.find(test.never), std::string::npos) << run.out;
    }
    if (test.status == 0) {
      EXPECT_EQ(run.out.find("[✗]"), std::string::npos) << run.out;
      EXPECT_TRUE(run.out.ends_with(plain(success("完成: 成功 11，失败 0")))) << run.out;
    } else {
      const std::string summary =
          "[✗] 完成: 成功 " + std::to_string(test.passed) + "，失败 " + std::to_string(test.failed);
      EXPECT_NE(run.out.find(summary), std::string::npos) << run.out;
    }
    // Nothing sent: no transaction, and at the service only the health probe.
    EXPECT_EQ(all_transactions(sepolia.rpc_url()).size(), sepolia_txs);
    EXPECT_EQ(all_transactions(sova.rpc_url()).size(), sova_txs);
    for (const auto& request : service.requests()) EXPECT_EQ(request["path"], "/health");
  }
}

// check and a run read the settings once and the same way: check passes a setting exactly when
// the run goes through with it, and names the one a run fails on.
TEST_F(CliCheckTest, CheckPassesExactlyTheSettingsARunGoesThroughWith) {
  struct TestCase {
    const char* what;
    std::function<void(Json&)> set;
    std::string check_fault;  // empty: check passes
    std::vector<std::string> run;
    int run_status;
    std::string run_line;
  };
  const TestCase cases[] = {
      {"a pause range the wrong way round",
       [](Json& c) {
         c["runtime"]["delay_between_txs_ms"] = {{"min", 5}, {"max", 1}};
       },
       "",
       {"bridge", "0.0001", "2"},
       0,
       info("等待 0.0s 后继续...")},
      {"a pause range below zero",
       [](Json& c) {
         c["runtime"]["delay_between_wallets_ms"] = {{"min", -1500}, {"max", -1500}};
       },
       error("配置项 runtime.delay_between_wallets_ms 的暂停时长可能为负数"),
       {"bridge", "0.0001", "1"},
       1,
       error("致命错误: 暂停时长不能为负数: -1500.0")},
      {"a check-in pause below zero",
       [](Json& c) { c["runtime"]["delay_checkin_ms"] = -1; },
       error("配置项 runtime.delay_checkin_ms 应为不小于 0 的整数"),
       {"checkin"},
       1,
       error("致命错误: 配置项 runtime.delay_checkin_ms 应为不小于 0 的整数")},
      {"a time limit under a second",
       [](Json& c) { c["runtime"]["request_timeout_s"] = 0.5; },
       error("配置项 runtime.request_timeout_s 应为不小于 1 的整数"),
       {"checkin"},
       3,
       error("完成: 成功 0，失败 2")},
      {"an interval of no time",
       [](Json& c) { c["runtime"]["auto_run_interval_hours"] = 0; },
       "",
       {"checkin"},
       0,
       success("完成: 成功 2，失败 0")},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    Json settings = config;
    test.set(settings);
    dir.write("config/config.json", settings.dump(2));
    dir.write("accounts.txt", accounts);

    const SplitRun check = run_split(dir.path(), {"check"});
    if (test.check_fault.empty()) {
      EXPECT_EQ(check.exit_status, 0) << check.out;
      EXPECT_EQ(check.out.find("[✗]"), std::string::npos) << check.out;
    } else {
      EXPECT_EQ(check.exit_status, 3) << check.out;
      EXPECT_NE(check.out.find(plain(test.check_fault)), std::string::npos) << check.out;
    }
    const SplitRun run = run_split(dir.path(), test.run);
    EXPECT_EQ(run.exit_status, test.run_status) << run.out;
    EXPECT_NE(run.out.find(plain(test.run_line)), std::string::npos) << run.out;
  }
}

// A required proxy that is dead leaves the check no way to reach anything that a run would
// accept, so it asks neither node nor the service instead of going there directly.
TEST_F(CliCheckTest, ARequiredProxyThatIsDeadStopsTheCheckBeforeAnyNodeOrServiceIsAsked) {
  Tinyproxy proxy;
  const std::string dead_proxy = proxy.url();
  proxy.stop();
  RpcRelay sepolia_relay(sepolia.rpc_url());
  RpcRelay sova_relay(sova.rpc_url());
  Json settings = config;
  settings["runtime"]["proxy_required"] = true;
  settings["networks"]["sepolia"]["rpc"] = sepolia_relay.url();
  settings["networks"]["sova"]["rpc"] = sova_relay.url();
  dir.write("config/config.json", settings.dump(2));
  ::chmod(dir.write("accounts.txt", accounts).c_str(), 0600);
  dir.write("proxy.txt", dead_proxy + "\n");
  service.clear_requests();

  const SplitRun run = run_split(dir.path(), {"check"});
  EXPECT_EQ(run.exit_status, 3) << run.out;
  EXPECT_NE(run.out.find(
                plain(error("代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送"))),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with(
      plain(error("未检查 RPC 节点、合约与积分服务：没有可用的请求方式") + error("完成: 成功 2，失败 2"))))
      << run.out;
  EXPECT_TRUE(sepolia_relay.requests().empty());
  EXPECT_TRUE(sova_relay.requests().empty());
  EXPECT_TRUE(service.requests().empty());
}

// A "proxy" that answers every GET with 200 and every other request with 400 and the request
// itself as the body, Proxy-Authorization and all, as some misconfigured proxies do.
class EchoingProxy {
 public:
  EchoingProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~EchoingProxy() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::string url(const std::string& userinfo) const {
    return "http://" + userinfo + "@127.0.0.1:" + std::to_string(port_);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (::poll(&fd, 1, 50) <= 0) continue;
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      // Headers, then as much body as Content-Length says.
      for (;;) {
        const auto end = request.find("\r\n\r\n");
        if (end != std::string::npos) {
          const auto at = request.find("Content-Length: ");
          const std::size_t body = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
          if (request.size() >= end + 4 + body) break;
        }
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0) break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const bool get = request.starts_with("GET ");
      const std::string body = get ? "ok" : request;
      const std::string reply = std::string(get ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      [[maybe_unused]] ssize_t sent = ::write(client, reply.data(), reply.size());
      ::close(client);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Neither the screen nor the log shows a password, proxy credentials or a key, whichever
// setting carries them; and an interval under a minute is pointed out.
TEST_F(CliCheckTest, NoSecretIsShownAndAHastyIntervalIsPointedOut) {
  EchoingProxy echo;
  const std::string base = service.base_url();
  const std::string key = std::string(kDevAccounts[1].private_key);
  struct TestCase {
    const char* what;
    std::function<void(Json&)> setup;
    std::string line;
    std::vector<std::string> never;
  };
  const TestCase cases[] = {
      {"user and password in api_base",
       [&](Json& c) { c["api_base"] = "http://apiuser:S3cretPass@" + base.substr(7); },
       info("积分服务可用: " + base + "/…"),
       {"S3cretPass", "apiuser"}},
      {"a proxy that echoes the request",
       [&](Json&) { dir.write("proxy.txt", echo.url("alice:Pw0rdSecret") + "\n"); },
       error("Sepolia 节点不可用: eth_chainId: 节点返回 HTTP 400 Bad Request"),
       {"Pw0rdSecret", "YWxpY2U6UHcwcmRTZWNyZXQ=", "Proxy-Authorization"}},
      {"the accounts file named as the proxy file",
       [](Json& c) { c["files"]["proxy"] = "accounts.txt"; },
       error("配置项 files.proxy 与 files.accounts 指向同一个文件：代理文件里不应有私钥"),
       {key, key.substr(2)}},
      {"an interval of 1e-12 hours",
       [](Json& c) { c["runtime"]["auto_run_interval_hours"] = 1e-12; },
       warn("配置项 runtime.auto_run_interval_hours 为 1e-12 小时，不到一分钟：循环将几乎不停地重复"),
       {}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    Json settings = config;
    std::remove((dir.path() + "/proxy.txt").c_str());
    std::remove((dir.path() + "/check.log").c_str());
    test.setup(settings);
    dir.write("config/config.json", settings.dump(2));
    dir.write("accounts.txt", accounts);
    const SplitRun run = run_split(dir.path(), {"--log", "check.log", "check"});
    EXPECT_NE(run.out.find(plain(test.line)), std::string::npos) << run.out;
    const std::string log = dir.read("check.log");
    for (const std::string& secret : test.never) {
      EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << " in " << run.out;
      EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in the log";
    }
  }
}

// Providers put their keys in a node URL's path, its query or its user information: check's
// lines, the switch to a fallback and the log show scheme, host and port only, and text that is
// no URL not at all.
TEST_F(CliCheckTest, NodeUrlsShowOnlySchemeHostAndPort) {
  const std::string port = std::to_string(free_port());  // nothing listens there
  const std::string dead = "http://127.0.0.1:" + port;
  // Live fallbacks of the chain that are busy for the bridge's first request, so that the bridge
  // walks from each to the next; the others nothing answers, and the walk passes them over.
  FaultRelay busy[] = {FaultRelay(sepolia.rpc_url()), FaultRelay(sepolia.rpc_url()),
                       FaultRelay(sepolia.rpc_url())};
  for (FaultRelay& relay : busy) relay.inject("eth_getTransactionCount", Fault::kBusy503, 100);
  struct TestCase {
    std::string url;
    std::string shown;
    std::string secret;
  };
  const TestCase cases[] = {
      {dead + "/v3/0123abcdInfuraId", dead + "/…", "0123abcdInfuraId"},
      {busy[0].url() + "/v2/AlchemyKey99", busy[0].url() + "/…", "AlchemyKey99"},
      {busy[1].url() + "/?apikey=QueryKey42", busy[1].url() + "/…", "QueryKey42"},
      {"http://rpcuser:UserInfoPw7@" + busy[2].url().substr(std::string("http://").size()), busy[2].url(),
       "UserInfoPw7"},
      {"http://[::1]:" + port + "/v3/Ipv6KeyId", "http://[::1]:" + port + "/…", "Ipv6KeyId"},
      {"http://user:p@ss@127.0.0.1:" + port + "/UnparsedKey", "（无法识别的地址）", "UnparsedKey"},
  };
  // The switches the bridge makes: from the dead primary through the three busy fallbacks.
  constexpr std::size_t kSwitches = 3;
  Json settings = config;
  settings["networks"]["sepolia"]["rpc"] = cases[0].url;
  for (std::size_t i = 1; i < std::size(cases); ++i)
    settings["networks"]["sepolia"]["rpc_fallbacks"].push_back(cases[i].url);
  dir.write("config/config.json", settings.dump(2));
  ::chmod(dir.write("accounts.txt", accounts).c_str(), 0600);

  const SplitRun check = run_split(dir.path(), {"--log", "check.log", "check"});
  for (std::size_t i = 1; i < std::size(cases); ++i)
    EXPECT_NE(check.out.find("Sepolia 备用节点 " + cases[i].shown), std::string::npos)
        << cases[i].shown << "\n"
        << check.out;
  const SplitRun bridge = run_split(dir.path(), {"--log", "bridge.log", "bridge", "0.01"});
  for (std::size_t i = 0; i < kSwitches; ++i)
    EXPECT_NE(bridge.out.find("改用备用节点: " + cases[i].shown + " → " + cases[i + 1].shown),
              std::string::npos)
        << cases[i].shown << "\n"
        << bridge.out;
  for (const std::string& text : {check.out, dir.read("check.log"), bridge.out, dir.read("bridge.log")}) {
    for (const TestCase& c : cases)
      EXPECT_EQ(text.find(c.secret), std::string::npos) << c.secret << " in\n" << text;
    EXPECT_EQ(text.find("rpcuser"), std::string::npos) << text;
  }
}

// A copy of the example settings is the operator's first step: check names every value that is
// still the example's, so the operator knows what to fill in before anything is asked of a node.
TEST(CliCheckExampleTest, TheExampleSettingsNameEveryValueStillToFillIn) {
  TempDir dir;
  dir.write("config/config.json", read_file(source_path("config/config.example.json")));
  dir.write("accounts.txt", std::string(kDevAccounts[1].private_key) + "\n");
  chmod((dir.path() + "/accounts.txt").c_str(), 0600);
  const SplitRun run = run_split(dir.path(), {"check"});
  EXPECT_EQ(run.exit_status, 3);
  for (const char* setting : {"api_base", "networks.sepolia.rpc", "networks.sova.rpc"}) {
    const std::string what = std::string(setting) == "api_base" ? "积分服务地址" : "节点地址";
    EXPECT_NE(run.out.find(
                  plain(error(std::string("配置项 ") + setting + " 仍是示例中的地址，请填写实际的" + what))),
              std::string::npos)
        << run.out;
  }
  for (const char* setting : {"networks.sepolia.bridge", "networks.sova.wbtc", "networks.sova.deposit"})
    EXPECT_NE(run.out.find(std::string("配置项 ") + setting + " 不是合约地址"), std::string::npos) << run.out;
  // The same document with real-looking services under another name is no longer the example's.
  Json settings = Json::parse(read_file(source_path("config/config.example.json")));
  settings["api_base"] = "http://user:pw@invalid.example:1/api";
  dir.write("config/config.json", settings.dump(2));
  const SplitRun renamed = run_split(dir.path(), {"check"});
  EXPECT_EQ(renamed.out.find("配置项 api_base 仍是示例中的地址"), std::string::npos) << renamed.out;
}

}  // namespace
}  // namespace tarnwick::testing
