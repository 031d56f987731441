// Each fate a call can meet on the wire, through the built program: the screen tells it in the
// program's own words, and the --log file keeps libcurl's text behind that same line.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/canned_server.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/points_standin.h"
#include "support/pty_session.h"
#include "support/tinyproxy.h"
#include "support/tls_relay.h"

namespace tarnwick::testing {
namespace {

using Json = nlohmann::ordered_json;

std::string endpoint_of(const std::string& url) { return url.substr(url.find("://") + 3); }

// Where one fate is met: the service's address, a proxy line, the CA the program is given.
struct Route {
  std::string api_base;
  std::string proxy_line = {};  // empty: no proxy
  std::string ca_file = {};     // empty: the system's CA certificates
};

// One row of the table: the route sets the run up, shown gives the words expected after "打卡失败: ",
// and library_text is what may stand in the log alone.
struct Fate {
  const char* name;
  std::function<Route()> route;  // called once the peers below are up
  std::function<std::string()> shown;
  std::string library_text;
};

class TransportFaultTest : public ::testing::Test {
 protected:
  // The accounts file holds a single key, so each run works one wallet and its exit status is that
  // wallet's result.
  TransportFaultTest()
      : certificates(make_test_certificates(certs.path())),
        other_name(make_test_certificates(other_certs.path(), "127.0.0.2")) {
    dir.write("accounts.txt", std::string(kDevAccounts[1].private_key) + "\n");
  }
  // The folders are declared ahead of the certificates because members are initialised in
  // declaration order and the constructor passes these paths on to make_test_certificates.
  TempDir certs;
  TempDir other_certs;
  TempDir dir;
  TestCertificates certificates;
  TestCertificates other_name;  // signed by a CA of its own for 127.0.0.2
};

TEST_F(TransportFaultTest, EachFateShowsInChineseAndTheLogKeepsLibcurlsText) {
  // Content-Length 2 matches the two bytes of "{}". The program takes this body as a successful
  // check-in, which the exit status 0 in the second half relies on.
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  CannedServer holding(answer, false);
  holding.behave(CannedServer::Conduct::kHold);
  CannedServer closing(answer, false);
  closing.behave(CannedServer::Conduct::kCloseAfterReading);
  CannedServer answering(answer, false);
  // Presents the same certificates as trusted below. The two differ only in the route: this one's
  // row names no CA file, so the issuer is unknown to the program.
  TlsRelay untrusted(answering.port(), certificates);
  const std::optional<TlsFiles> self_signed_files = make_self_signed_certificate(dir.path());
  ASSERT_TRUE(self_signed_files);
  // The CA field stays empty because a self-signed certificate has no separate issuer to name.
  TlsRelay self_signed(answering.port(), {"", self_signed_files->cert, self_signed_files->key});
  TlsRelay wrong_name(answering.port(), other_name);
  TlsRelay trusted(answering.port(), certificates);
  const std::string login_required =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
      "Content-Length: 0\r\n\r\n";
  // Gives the 407 to plain requests too, so the proxy's probe already fails. The next server gives
  // it to tunnels only and is found out later, by the service call itself.
  CannedServer asks_for_login(login_required, false);
  CannedServer tunnels_need_login(answer, false);
  tunnels_need_login.answer_tunnels_with(login_required);
  Tinyproxy proxy(TinyproxyOptions{.basic_auth = std::make_pair("tiny", "t1nyPw"), .connect_ports = {}});
  const std::string wrong_password = "wr0ngPw";
  // Picked once the peers above hold their ports, so it cannot be one of theirs.
  const int refused_port = free_port();

  const std::string at = "127.0.0.1:";
  const Fate fates[] = {
      {"a port where nothing listens", [&] { return Route{"http://" + at + std::to_string(refused_port)}; },
       [&] { return "无法连接 " + at + std::to_string(refused_port); }, "Couldn't connect to server"},
      {"a service that never answers", [&] { return Route{"http://" + at + std::to_string(holding.port())}; },
       [&] { return "等待 " + at + std::to_string(holding.port()) + " 应答超时（请求可能已送达）"; },
       "Timeout was reached"},
      {"a service that closes after reading the request",
       [&] { return Route{"http://" + at + std::to_string(closing.port())}; },
       [&] {
         return "与 " + at + std::to_string(closing.port()) + " 的连接在应答完成前中断（请求可能已送达）";
       },
       "Server returned nothing (no headers, no data)"},
      {"a certificate no trusted CA signed", [&] { return Route{untrusted.url()}; },
       [&] { return endpoint_of(untrusted.url()) + " 的证书未通过验证：签发者不是受信任的 CA"; },
       "SSL certificate problem: unable to get local issuer certificate"},
      {"a self-signed certificate", [&] { return Route{self_signed.url()}; },
       [&] { return endpoint_of(self_signed.url()) + " 的证书未通过验证：自签名证书"; },
       "SSL certificate problem: self-signed certificate"},
      {"a trusted certificate for another address",
       [&] {
         return Route{wrong_name.url(), "", other_name.ca_file};
       },
       [&] { return endpoint_of(wrong_name.url()) + " 的证书未通过验证：证书与主机名不符"; },
       "SSL: no alternative certificate subject name matches target host name '127.0.0.1'"},
      // The probe's plain call passes; the service's tunnel is refused.
      {"a proxy that asks for a login for tunnels only",
       [&] {
         return Route{trusted.url(), "http://" + at + std::to_string(tunnels_need_login.port()),
                      certificates.ca_file};
       },
       [&] { return "代理 " + at + std::to_string(tunnels_need_login.port()) + " 身份验证失败（HTTP 407）"; },
       "Failure when receiving data from the peer"},
  };
  int runs = 0;
  // Writes the route into the shared folder, runs checkin there and returns its output with its
  // log. Each call overwrites the files of the one before, so the runs must follow one another.
  const auto run_with = [&](const Route& route) {
    Json config = base_config(route.api_base);
    // Bounds the wait on the service that never answers to one second.
    config["runtime"]["request_timeout_s"] = 1;
    config["runtime"]["rpc_retries"] = 0;
    config["runtime"]["ip_echo_url"] = "http://127.0.0.1:9/";
    dir.write("config/config.json", config.dump(2));
    // Written even without a proxy, since the line from an earlier run would otherwise still be in
    // the folder.
    dir.write("proxy.txt", route.proxy_line.empty() ? "" : route.proxy_line + "\n");
    // A new name for each run, run-1.log to run-9.log over seven fates and two proxies, so a log
    // never holds an earlier run's lines.
    const std::string log_file = "run-" + std::to_string(++runs) + ".log";
    // SSL_CERT_FILE is overridden as well, so that a value from the tester's own environment does
    // not decide which CAs count.
    const SplitRun run = run_split(dir.path(), {"--log", log_file, "checkin"},
                                   {{"CURL_CA_BUNDLE", route.ca_file}, {"SSL_CERT_FILE", ""}});
    return std::make_pair(run, dir.read(log_file));
  };
  for (const Fate& fate : fates) {
    SCOPED_TRACE(fate.name);
    const auto [run, log] = run_with(fate.route());
    // One string serves both checks. For the refused port the screen ends at the address and port,
    // while the log goes on with "（libcurl: Couldn't connect to server）" before the line break.
    const std::string line = "打卡失败: " + fate.shown();
    EXPECT_EQ(run.exit_status, 3) << run.out;
    EXPECT_NE(run.out.find(plain(error(line))), std::string::npos) << run.out;
    EXPECT_NE(log.find("[✗] " + line + "（libcurl: " + fate.library_text + "）\n"), std::string::npos) << log;
    // libcurl's words are the log's alone; a password never shows anywhere.
    EXPECT_EQ(run.out.find(fate.library_text), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("libcurl"), std::string::npos) << run.out;
    for (const std::string& text : {run.out, run.err, log})
      EXPECT_EQ(text.find(wrong_password), std::string::npos) << text;
  }

  // A proxy that refuses every request its login (407; tinyproxy's own 401) fails its probe: the
  // run never sends through it and goes direct, as from a dead proxy, and no password shows.
  const std::pair<const char*, std::string> refusing[] = {
      {"a proxy that asks for a login", "http://" + at + std::to_string(asks_for_login.port())},
      {"a proxy that refuses the login",
       "http://tiny:" + wrong_password + "@" + at + std::to_string(proxy.port())},
  };
  for (const auto& [name, line] : refusing) {
    SCOPED_TRACE(name);
    // The service is reachable and its CA is given, so nothing but the proxy can go wrong, and
    // exit status 0 shows that the check-in got through without it.
    const auto [run, log] = run_with(Route{trusted.url(), line, certificates.ca_file});
    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_NE(run.out.find(plain(warn("代理不可用或被限制，已回退直连"))), std::string::npos) << run.out;
    // This wording belongs to a proxy that passes its probe and then refuses the tunnel, as in the
    // table's last row.
    EXPECT_EQ(run.out.find("身份验证失败"), std::string::npos) << run.out;
    // The second proxy line carries wrong_password, so here the program has really read it and
    // could repeat it when it reports the proxy.
    for (const std::string& text : {run.out, run.err, log})
      EXPECT_EQ(text.find(wrong_password), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarnwick::testing
