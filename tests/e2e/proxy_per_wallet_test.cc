// One proxy per wallet through real proxies of every kind the program takes (HTTP, HTTPS and
// SOCKS5, with and without a user and password): each wallet's calls reach its own line's proxy
// and no other, and `check` names every line. The HTTPS proxies' CA is handed over as an
// operator would, in CURL_CA_BUNDLE.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/https_proxy.h"
#include "support/microsocks.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/text.h"
#include "support/tinyproxy.h"
#include "support/tls_relay.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;
using Auth = std::optional<std::pair<std::string, std::string>>;

constexpr std::size_t kWallets = 9;
const char* const kSecrets[] = {"t1nyPw", "s0ckPw", "h77psPw"};

// The six proxies, each started by the case that uses them, since a stopped one stays down.
struct Proxies {
  explicit Proxies(const TestCertificates& certificates)
      : https(certificates),
        https_auth(certificates, {.basic_auth = std::make_pair("tls", "h77psPw"), .connect_ports = {}}) {}
  Tinyproxy http{};
  Tinyproxy http_auth{TinyproxyOptions{.basic_auth = std::make_pair("tiny", "t1nyPw"), .connect_ports = {}}};
  Microsocks socks_auth{Auth(std::make_pair("sock", "s0ckPw"))};
  Microsocks socks{};
  HttpsProxy https;
  HttpsProxy https_auth;
  // Eight lines: every scheme with and without user information; wallet 9 wraps to line 1.
  std::vector<std::string> lines() const {
    return {http.url(),          http_auth.url(),           socks_auth.url("socks5"), socks.url("socks5h"),
            socks.url("socks5"), socks_auth.url("socks5h"), https_auth.url(),         https.url()};
  }
};

class ProxyPerWalletTest : public ::testing::Test {
 protected:
  ProxyPerWalletTest() : certificates(make_test_certificates(certs.path())) {
    config = base_config(service.base_url());
    config["runtime"]["proxy_mode"] = "per_wallet";
    config["runtime"]["proxy_required"] = true;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    std::string keys;
    for (std::size_t i = 0; i < kWallets; ++i) keys += std::string(kDevAccounts[i].private_key) + "\n";
    dir.write("accounts.txt", keys);
    dir.write("config/config.json", config.dump(2));
  }
  // Whether the service saw wallet `i`'s (from 0) status call.
  bool asked_for(std::size_t i) {
    const std::string query = "wallet_address=" + lowered(std::string(kDevAccounts[i].address));
    for (const auto& request : service.requests())
      if (request.at("query") == query) return true;
    return false;
  }
  SplitRun run(const std::vector<std::string>& args) {
    return run_split(dir.path(), args, {{"CURL_CA_BUNDLE", certificates.ca_file}});
  }
  TempDir certs;
  TestCertificates certificates;
  PointsStandin service;
  TempDir dir;
  Json config;
};

TEST_F(ProxyPerWalletTest, EachWalletsCheckInGoesThroughItsOwnLineAndNoOther) {
  struct TestCase {
    const char* what;
    void (*stop)(Proxies&);
    std::vector<bool> reached;  // wallet 1..9: its check-in reached the service
  } cases[] = {
      {"all proxies up", [](Proxies&) {}, {true, true, true, true, true, true, true, true, true}},
      {"the HTTP proxy with a password down",
       [](Proxies& p) { p.http_auth.stop(); },
       {true, false, true, true, true, true, true, true, true}},
      {"the SOCKS5 proxy with a password down",
       [](Proxies& p) { p.socks_auth.stop(); },
       {true, true, false, true, true, false, true, true, true}},
      {"the plain HTTP proxy down",
       [](Proxies& p) { p.http.stop(); },
       {false, true, true, true, true, true, true, true, false}},
      {"the HTTPS proxy with a password down",
       [](Proxies& p) { p.https_auth.stop(); },
       {true, true, true, true, true, true, false, true, true}},
  };
  for (const TestCase& test : cases) {
    SCOPED_TRACE(test.what);
    Proxies proxies(certificates);
    std::string file;
    for (const std::string& line : proxies.lines()) file += line + "\n\n";
    dir.write("proxy.txt", file);
    test.stop(proxies);
    service.clear_requests();

    const SplitRun run = this->run({"checkin"});
    for (std::size_t i = 0; i < kWallets; ++i)
      EXPECT_EQ(asked_for(i), test.reached[i]) << "wallet " << i + 1 << run.out;
    for (const char* secret : kSecrets) EXPECT_EQ(run.out.find(secret), std::string::npos);
    // A wallet whose proxy is down fails on its own; with every proxy up, each one relayed.
    if (test.reached == std::vector<bool>(kWallets, true)) {
      const std::string service_port = std::to_string(service.port());
      EXPECT_NE(proxies.http.log().find(service_port), std::string::npos);
      EXPECT_NE(proxies.http_auth.log().find(service_port), std::string::npos);
      EXPECT_NE(proxies.socks.log().find("connected to 127.0.0.1:" + service_port), std::string::npos);
      EXPECT_NE(proxies.socks_auth.log().find("connected to 127.0.0.1:" + service_port), std::string::npos);
      for (HttpsProxy* https : {&proxies.https, &proxies.https_auth}) {
        EXPECT_NE(https->log().find(service_port), std::string::npos);
        EXPECT_NE(https->tls_log().find("TLS accepted"), std::string::npos);
      }
      EXPECT_EQ(run.out.find("打卡失败"), std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find(plain(error(
                    "打卡失败: 代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送"))),
                std::string::npos)
          << run.out;
    }
  }
}

TEST_F(ProxyPerWalletTest, CheckProbesEveryLineAndNamesEachByNumberWithoutItsPassword) {
  Proxies proxies(certificates);
  const std::vector<std::string> lines = proxies.lines();
  std::string file;
  for (const std::string& line : lines) file += "  " + line + "\n\n";
  dir.write("proxy.txt", file);
  proxies.socks_auth.stop();

  const SplitRun run = this->run({"check"});
  const std::string socks_auth = "127.0.0.1:" + std::to_string(proxies.socks_auth.port());
  const std::string socks = "127.0.0.1:" + std::to_string(proxies.socks.port());
  const std::vector<std::string> expected = {
      info("代理第 1 行可用: http://127.0.0.1:" + std::to_string(proxies.http.port())),
      info("代理第 2 行可用: http://127.0.0.1:" + std::to_string(proxies.http_auth.port())),
      error("代理第 3 行: 代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送"),
      info("代理第 4 行可用: socks5h://" + socks),
      info("代理第 5 行可用: socks5://" + socks),
      error("代理第 6 行: 代理不可用或被限制，而 runtime.proxy_required 要求必须使用代理，请求未发送"),
      info("代理第 7 行可用: https://127.0.0.1:" + std::to_string(proxies.https_auth.port())),
      info("代理第 8 行可用: https://127.0.0.1:" + std::to_string(proxies.https.port())),
  };
  std::size_t at = 0;
  for (const std::string& line : expected) {
    const std::size_t found = run.out.find(plain(line), at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << run.out;
    if (found != std::string::npos) at = found + plain(line).size();
  }
  EXPECT_EQ(run.exit_status, 3) << run.out;
  for (const char* secret : kSecrets) EXPECT_EQ(run.out.find(secret), std::string::npos);
}

// The forms proxy vendors hand out, through a tinyproxy and a microsocks that ask for a user
// and password: lines with the right ones carry their wallets' calls; a wrong or missing
// password fails its line in check by name and its wallets in a run; a line of no form is
// named by its number only. No password shows, on screen or in the log.
TEST_F(ProxyPerWalletTest, VendorFormsCarryTheirWalletsAndARefusedPasswordFailsItsLine) {
  Tinyproxy http{TinyproxyOptions{.basic_auth = std::make_pair("vend", "vendPw-9"), .connect_ports = {}}};
  Microsocks socks{Auth(std::make_pair("sock", "s0ckPw"))};
  const std::string h = "127.0.0.1:" + std::to_string(http.port());
  const std::string s = "127.0.0.1:" + std::to_string(socks.port());
  struct Line {
    std::string text;
    std::string item;  // check's item for the line
    bool carries;      // its wallets' check-ins reach the service
  };
  const Line lines[] = {
      {h + ":vend:vendPw-9", info("代理第 1 行可用: http://" + h), true},
      {"vend:vendPw-9@" + h, info("代理第 2 行可用: http://" + h), true},
      {h + ":vend:wrongPw", error("代理第 3 行认证失败（401）"), false},
      {h, error("代理第 4 行认证失败（407）"), false},
      {"socks5://sock:s0ckPw@" + s, info("代理第 5 行可用: socks5://" + s), true},
      {"socks5h://sock:wrongPw@" + s, error("代理第 6 行认证失败（SOCKS5）"), false},
      {h + ":vend", error("代理第 7 行无法识别"), false},
  };
  std::string file;
  for (const Line& line : lines) file += line.text + "\n";
  dir.write("proxy.txt", file);

  const SplitRun check = run_split(dir.path(), {"--log", "check.log", "check"});
  std::size_t at = 0;
  for (const Line& line : lines) {
    const std::size_t found = check.out.find(plain(line.item), at);
    EXPECT_NE(found, std::string::npos) << line.item << "\n" << check.out;
    if (found != std::string::npos) at = found + plain(line.item).size();
  }
  EXPECT_EQ(check.exit_status, 3) << check.out;

  service.clear_requests();
  const SplitRun run = run_split(dir.path(), {"--log", "run.log", "checkin"});
  for (std::size_t i = 0; i < kWallets; ++i)
    EXPECT_EQ(asked_for(i), lines[i % std::size(lines)].carries) << "wallet " << i + 1 << run.out;
  EXPECT_EQ(run.exit_status, 3) << run.out;
  for (const std::string& text : {check.out, dir.read("check.log"), run.out, dir.read("run.log")})
    for (const char* secret : {"vendPw-9", "wrongPw", "s0ckPw", "vend:"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
}

}  // namespace
}  // namespace tarnwick::testing
