// The runs over HTTPS, as users make them: the node and the points service behind a TLS relay
// named 127.0.0.1 whose certificate a private CA signed, or an HTTPS proxy (stunnel in front of
// tinyproxy) with such a certificate, the CA handed to the program the way the curl tool takes
// one from the environment.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/https_proxy.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/tls_relay.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

// How the CA reaches the program; "{ca}" stands for the test CA's file.
struct CaCase {
  const char* name;
  std::map<std::string, std::string> env;
  bool trusted;
};

std::map<std::string, std::string> with_ca(const std::map<std::string, std::string>& env,
                                           const std::string& ca) {
  std::map<std::string, std::string> result;
  for (const auto& [name, value] : env) result[name] = value == "{ca}" ? ca : value;
  return result;
}

// The system bundle, which does not hold the test CA: CURL_CA_BUNDLE wins over it.
const CaCase kCaCases[] = {
    {"no CA named", {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", ""}}, false},
    {"SSL_CERT_FILE", {{"CURL_CA_BUNDLE", ""}, {"SSL_CERT_FILE", "{ca}"}}, true},
    {"CURL_CA_BUNDLE", {{"CURL_CA_BUNDLE", "{ca}"}, {"SSL_CERT_FILE", ""}}, true},
    {"CURL_CA_BUNDLE before SSL_CERT_FILE",
     {{"CURL_CA_BUNDLE", "{ca}"}, {"SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt"}},
     true},
};

std::string untrusted(const TlsRelay& relay) {
  return relay.url().substr(std::string("https://").size()) + " 的证书未通过验证：签发者不是受信任的 CA";
}

class HttpsTest : public ::testing::Test {
 protected:
  HttpsTest() : certificates(make_test_certificates(certs.path())) {
    dir.write("accounts.txt", std::string(kDevAccounts[1].private_key) + "\n" +
                                  std::string(kDevAccounts[2].private_key) + "\n");
  }
  void write_config(const std::string& api_base, const std::string& sepolia_rpc, const std::string& bridge) {
    Json config = base_config(api_base, sepolia_rpc);
    config["networks"]["sepolia"]["bridge"] = bridge;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("config/config.json", config.dump(2));
  }
  TempDir certs;
  TestCertificates certificates;
  TempDir dir;
};

TEST_F(HttpsTest, ACheckinPassKeepsOneTlsConnection) {
  PointsStandin service;
  for (const CaCase& c : kCaCases) {
    SCOPED_TRACE(c.name);
    service.control("reset");
    TlsRelay relay(service.port(), certificates);
    write_config(relay.url(), "http://127.0.0.1:9", "0x0000000000000000000000000000000000000001");
    const SplitRun run = run_split(dir.path(), {"checkin"}, with_ca(c.env, certificates.ca_file));
    if (!c.trusted) {
      EXPECT_EQ(run.exit_status, 3) << run.out;
      EXPECT_NE(run.out.find(plain(error("打卡失败: " + untrusted(relay)))), std::string::npos) << run.out;
      EXPECT_EQ(service.requests().size(), 0u);
      continue;
    }
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(plain(success("完成: 成功 2，失败 0")))) << run.out;
    const Json requests = service.requests();
    ASSERT_EQ(requests.size(), 4u) << requests.dump();  // status and check-in, two wallets
    std::set<int> connections;
    for (const auto& request : requests) connections.insert(request["remote_port"].get<int>());
    EXPECT_EQ(connections.size(), 1u);
    EXPECT_EQ(relay.handshakes(), 1);
  }
}

TEST_F(HttpsTest, BridgesKeepOneTlsConnection) {
  AnvilChain sepolia{{.chain_id = kSepoliaChainId}};
  const std::string portal = deploy(sepolia.rpc_url(), {{"portal", Json::object()}})["portal"];
  for (const CaCase& c : kCaCases) {
    SCOPED_TRACE(c.name);
    TlsRelay relay(sepolia.port(), certificates);
    write_config("http://127.0.0.1:9", relay.url(), portal);
    const std::size_t before = all_transactions(sepolia.rpc_url()).size();
    const SplitRun run = run_split(dir.path(), {"bridge", "0.01", "2"}, with_ca(c.env, certificates.ca_file));
    const std::size_t sent = all_transactions(sepolia.rpc_url()).size() - before;
    if (!c.trusted) {
      EXPECT_EQ(run.exit_status, 3) << run.out;
      EXPECT_NE(run.out.find(untrusted(relay)), std::string::npos) << run.out;
      EXPECT_EQ(sent, 0u);
      continue;
    }
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_TRUE(run.out.ends_with(plain(success("完成: 成功 4，失败 0")))) << run.out;
    EXPECT_EQ(sent, 4u);
    EXPECT_EQ(relay.handshakes(), 1);
  }
}

// The proxy's CA comes from the same place as a server's. The password of the proxy's user stays
// out of the output and the log, including when the proxy is refused.
TEST_F(HttpsTest, ACheckinPassGoesThroughAnHttpsProxyItsCaVouchesFor) {
  PointsStandin service;
  const std::string password = "pr0xyPw";
  const struct {
    const char* name;
    bool with_user;
    bool service_over_tls;  // the proxy then carries a TLS connection of its own (CONNECT)
  } proxy_cases[] = {
      {"no user, plain service", false, false},
      {"user and password, plain service", true, false},
      {"user and password, service over TLS", true, true},
  };
  for (const auto& p : proxy_cases) {
    for (const CaCase& c : kCaCases) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.name);
      service.control("reset");
      service.clear_requests();
      TinyproxyOptions options;
      if (p.with_user) options.basic_auth = std::make_pair("tls", password);
      HttpsProxy proxy(certificates, options);
      std::optional<TlsRelay> relay;
      if (p.service_over_tls) relay.emplace(service.port(), certificates);
      write_config(relay ? relay->url() : service.base_url(), "http://127.0.0.1:9",
                   "0x0000000000000000000000000000000000000001");
      Json config = Json::parse(dir.read("config/config.json"));
      config["runtime"]["proxy_required"] = true;
      dir.write("config/config.json", config.dump(2));
      dir.write("proxy.txt", proxy.url() + "\n");

      const SplitRun run =
          run_split(dir.path(), {"--log", "run.log", "checkin"}, with_ca(c.env, certificates.ca_file));
      const std::string log = read_file(dir.path() + "/run.log");
      for (const std::string& text : {run.out, run.err, log})
        EXPECT_EQ(text.find(password), std::string::npos) << text;
      // The service's port as the proxy names it: in the request line, or the CONNECT's.
      const std::string target =
          relay ? relay->url().substr(relay->url().rfind(':') + 1) : std::to_string(service.port());
      if (!c.trusted) {
        EXPECT_EQ(run.exit_status, 3) << run.out;
        EXPECT_NE(
            run.out.find(plain(error(
                "打卡失败: 代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送"))),
            std::string::npos)
            << run.out;
        EXPECT_EQ(service.requests().size(), 0u);
        EXPECT_EQ(proxy.log().find(target), std::string::npos) << proxy.log();
        continue;
      }
      EXPECT_EQ(run.exit_status, 0) << run.out;
      EXPECT_TRUE(run.out.ends_with(plain(success("完成: 成功 2，失败 0")))) << run.out;
      int claims = 0;
      for (const auto& request : service.requests()) claims += request["method"] == "POST";
      EXPECT_EQ(claims, 2);  // one check-in for each wallet
      EXPECT_NE(proxy.log().find(target), std::string::npos) << proxy.log();
      EXPECT_NE(proxy.tls_log().find("TLS accepted"), std::string::npos) << proxy.tls_log();
      if (relay) {
        EXPECT_GE(relay->handshakes(), 1);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::testing
