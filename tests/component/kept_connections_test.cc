// Connections kept across calls: successive bridges and a check-in pass each use one
// connection, a connection the peer closed is replaced without a failure, and a new proxy
// between two calls carries the second.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "chain/bridge.h"
#include "points/checkin.h"
#include "runs/checkin_pass.h"
#include "runs/run_settings.h"
#include "settings/config.h"
#include "settings/key_account.h"
#include "settings/keys.h"
#include "support/canned_server.h"
#include "support/child_process.h"
#include "support/devnet.h"
#include "support/expected_text.h"
#include "support/files.h"
#include "support/microsocks.h"
#include "support/rpc_relay.h"
#include "support/standin_suite.h"
#include "support/test_run.h"
#include "support/text.h"
#include "support/tinyproxy.h"

namespace tarnwick {
namespace {

using testing::AnvilChain;
using testing::kDevAccounts;
using testing::RpcRelay;
using testing::Tinyproxy;

// A TCP forwarder to a port on 127.0.0.1 that counts the connections it accepts and, when told,
// ends them the way servers end kept-alive connections.
class CountingForwarder {
 public:
  explicit CountingForwarder(int upstream_port) : upstream_port_(upstream_port) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0)
      throw std::runtime_error("CountingForwarder: cannot listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CountingForwarder() {
    command('q');
    thread_.join();
    for (int fd : {listener_, wake_[0], wake_[1]}) close(fd);
  }
  CountingForwarder(const CountingForwarder&) = delete;
  CountingForwarder& operator=(const CountingForwarder&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_.load(); }
  /// Closes every open connection now, as a server does with idle ones.
  void close_idle() { command('c'); }
  /// Each open connection is closed when its client next sends, after reading the request and
  /// passing nothing on: the client meets a connection that looked alive and was not.
  void close_on_next_request() { command('n'); }
  /// The same, but each connection is reset (RST) instead of closed, as a proxy that ends a
  /// connection with unread bytes in it does: the client's read fails outright.
  void reset_on_next_request() { command('r'); }
  /// The next POST is passed on to the server, and its answer dropped and its connection
  /// closed: the client meets a peer that took its request and never answered.
  void swallow_next_post_answer() { command('s'); }
  /// The next POST is read and its connection closed, passing nothing on: the request never
  /// reached the server, though the client cannot tell that from the case above.
  void drop_next_post() { command('d'); }

 private:
  struct Link {
    int client;
    int upstream;
    bool cut_on_send = false;
    bool reset = false;
    bool swallow_answer = false;
    bool done = false;
  };

  // Returns once the forwarder's thread has carried the command out.
  void command(char what) {
    std::unique_lock lock(mutex_);
    const int wanted = ++sent_;
    if (write(wake_[1], &what, 1) != 1) throw std::runtime_error("CountingForwarder: cannot wake");
    acknowledged_.wait(lock, [&] { return done_ >= wanted; });
  }

  void acknowledge() {
    std::lock_guard lock(mutex_);
    ++done_;
    acknowledged_.notify_all();
  }

  int connect_upstream() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(upstream_port_));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  static void end(Link& link) {
    close(link.client);
    close(link.upstream);
    link.done = true;
  }

  // Moves what `from` has to `to`; false when `from` has closed or either side failed.
  static bool pass(int from, int to) {
    char buffer[16384];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got <= 0) return false;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }

  void run() {
    std::vector<Link> links;
    for (;;) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      for (const Link& link : links) {
        fds.push_back({link.client, POLLIN, 0});
        fds.push_back({link.upstream, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if ((fds[1].revents & POLLIN) != 0) {
        char what = 0;
        if (read(wake_[0], &what, 1) != 1) continue;
        if (what == 's' || what == 'd') {
          swallow_next_post_ = what == 's';
          drop_next_post_ = what == 'd';
          acknowledge();
          continue;
        }
        for (Link& link : links) {
          if (what == 'n' || what == 'r') {
            link.cut_on_send = true;
            link.reset = what == 'r';
          } else {
            end(link);
          }
        }
        if (what != 'n' && what != 'r') links.clear();
        acknowledge();
        if (what == 'q') return;
        continue;
      }
      for (std::size_t i = 0; i < links.size(); ++i) {
        Link& link = links[i];
        const short from_client = fds[2 + 2 * i].revents;
        const short from_upstream = fds[3 + 2 * i].revents;
        if (from_client != 0 && link.cut_on_send) {
          char drain[16384];
          [[maybe_unused]] const ssize_t ignored = read(link.client, drain, sizeof drain);
          if (link.reset) {
            const linger abort{1, 0};
            setsockopt(link.client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
          }
          end(link);
        } else if (from_client != 0 && (swallow_next_post_ || drop_next_post_)) {
          char request[16384];
          const ssize_t got = read(link.client, request, sizeof request);
          const bool is_post = got >= 5 && std::string_view(request, 5) == "POST ";
          if (is_post && drop_next_post_) {
            drop_next_post_ = false;
            end(link);
          } else if (got <= 0 || write(link.upstream, request, static_cast<std::size_t>(got)) != got) {
            end(link);
          } else if (is_post) {
            swallow_next_post_ = false;
            link.swallow_answer = true;
          }
        } else if (from_upstream != 0 && link.swallow_answer) {
          char drain[16384];
          [[maybe_unused]] const ssize_t ignored = read(link.upstream, drain, sizeof drain);
          end(link);
        } else if ((from_client != 0 && !pass(link.client, link.upstream)) ||
                   (from_upstream != 0 && !pass(link.upstream, link.client))) {
          end(link);
        }
      }
      std::erase_if(links, [](const Link& link) { return link.done; });
      if ((fds[0].revents & POLLIN) != 0) {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++accepted_;
        const int upstream = connect_upstream();
        if (upstream < 0) {
          close(client);
          continue;
        }
        links.push_back({client, upstream});
      }
    }
  }

  int upstream_port_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<int> accepted_{0};
  bool swallow_next_post_ = false;  // the forwarder's thread alone reads and writes it
  bool drop_next_post_ = false;
  std::mutex mutex_;
  std::condition_variable acknowledged_;
  int sent_ = 0;
  int done_ = 0;
  std::thread thread_;
};

int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

const PrivateKey kKey{std::string(kDevAccounts[1].private_key), "accounts.txt line 1"};

// A Sepolia chain with the portal, and settings that send the bridges to `rpc` (no proxy).
class BridgeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    portal_ = testing::deploy(chain_.rpc_url(), {{"portal", nlohmann::json::object()}})["portal"];
  }
  void configure(const std::string& rpc) {
    Json config = testing::base_config("http://127.0.0.1:9", rpc);
    config["networks"]["sepolia"]["bridge"] = portal_;
    config["files"]["proxy"] = dir_.path() + "/no-proxy.txt";
    run_.emplace(config);
  }
  // Bridges `count` times; each must go through.
  void bridge(int count) {
    ::testing::internal::CaptureStdout();
    try {
      const Checked<eth::Account> account = account_of(kKey);
      const WalletView wallet = run_->wallet();
      for (int i = 0; i < count; ++i) bridge_to_sova(run_->settings.chain, wallet.chain(), account, 0.0001);
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    ::testing::internal::GetCapturedStdout();
  }
  AnvilChain chain_;
  testing::TempDir dir_;
  std::string portal_;
  std::optional<testing::TestRun> run_;
};

TEST_F(BridgeRun, SuccessiveBridgesShareOneConnection) {
  RpcRelay relay(chain_.rpc_url());
  configure(relay.url());
  bridge(5);
  const auto requests = relay.requests();
  std::set<int> connections;
  int sends = 0;
  for (const auto& request : requests) {
    connections.insert(request.remote_port);
    sends += request.method == "eth_sendRawTransaction";
  }
  EXPECT_EQ(sends, 5);
  EXPECT_EQ(connections.size(), 1u) << requests.size() << " requests";
}

TEST_F(BridgeRun, AConnectionThePeerClosedIsReplacedWithoutAFailure) {
  struct TestCase {
    const char* what;
    void (CountingForwarder::*end)();
  };
  const TestCase cases[] = {
      {"closed while idle", &CountingForwarder::close_idle},
      {"closed when the next request came", &CountingForwarder::close_on_next_request},
      {"reset when the next request came", &CountingForwarder::reset_on_next_request},
  };
  for (const TestCase& c : cases) {
    SCOPED_TRACE(c.what);
    CountingForwarder forwarder(port_of(chain_.rpc_url()));
    configure(forwarder.url());
    bridge(2);
    EXPECT_EQ(forwarder.accepted(), 1);
    (forwarder.*c.end)();
    bridge(2);
    EXPECT_EQ(forwarder.accepted(), 2);
  }
}

class CheckinRun : public testing::StandinSuite {
 protected:
  testing::TestRun& configure(const std::string& api_base, const std::vector<std::string>& proxy_lines = {}) {
    Json config = testing::base_config(api_base);
    std::string accounts;
    for (const auto& account : kDevAccounts) accounts += std::string(account.private_key) + "\n";
    config["files"]["accounts"] = dir_.write("accounts.txt", accounts);
    config["files"]["proxy"] = use_proxies(proxy_lines);
    return run_.emplace(config);
  }
  // Writes the proxy file anew; every call reads it again.
  std::string use_proxies(const std::vector<std::string>& proxy_lines) {
    std::string proxies;
    for (const auto& line : proxy_lines) proxies += line + "\n";
    return dir_.write("proxy.txt", proxies);
  }
  testing::TempDir dir_;
  std::optional<testing::TestRun> run_;
};

TEST_F(CheckinRun, APassOfManyWalletsUsesOneConnection) {
  testing::TestRun& test = configure(standin_->base_url());
  ::testing::internal::CaptureStdout();
  const CheckinTally tally = perform_daily_checkins(test.run);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tally.checked_in, kDevAccounts.size());
  const auto requests = standin_->requests();
  ASSERT_EQ(requests.size(), 2 * kDevAccounts.size());
  std::set<int> connections;
  for (const auto& request : requests) connections.insert(request["remote_port"].get<int>());
  EXPECT_EQ(connections.size(), 1u);
}

// Through a SOCKS5 proxy, which keeps each tunnel open for the next request to its host, the
// probes before every call keep one tunnel to the service for the whole pass, and the calls
// another.
TEST_F(CheckinRun, ThePassAndItsProxyProbesKeepOneTunnelEach) {
  testing::Microsocks socks;
  testing::TestRun& test = configure(standin_->base_url(), {socks.url()});
  ::testing::internal::CaptureStdout();
  const CheckinTally tally = perform_daily_checkins(test.run);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(tally.checked_in, kDevAccounts.size());
  const std::string log = socks.log();
  std::size_t tunnels = 0;
  for (std::size_t at = log.find("connected to"); at != std::string::npos;
       at = log.find("connected to", at + 1))
    ++tunnels;
  EXPECT_EQ(tunnels, 2u) << log;
  // Every probe reached the service's health page, and every call went through the proxy.
  std::size_t probes = 0, calls = 0;
  for (const auto& request : standin_->requests()) (request["path"] == "/health" ? probes : calls) += 1;
  EXPECT_EQ(calls, 2 * kDevAccounts.size());
  EXPECT_EQ(probes, calls);
}

// While the points service is down the first probe fails every time; the second, at the
// IP-echo service, is made once per proxy line per pass, not once per call.
TEST_F(CheckinRun, TheEchoProbeIsMadeOncePerLinePerPass) {
  testing::CannedServer echo(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}", false);
  Tinyproxy first;
  Tinyproxy second;
  Json config = testing::base_config("http://127.0.0.1:" + std::to_string(testing::free_port()));
  std::string accounts;
  for (const auto& account : kDevAccounts) accounts += std::string(account.private_key) + "\n";
  config["files"]["accounts"] = dir_.write("accounts.txt", accounts);
  config["files"]["proxy"] = use_proxies({first.url(), second.url()});
  config["runtime"]["proxy_mode"] = "per_wallet";
  config["runtime"]["ip_echo_url"] = "http://127.0.0.1:" + std::to_string(echo.port()) + "/";
  testing::TestRun& test = run_.emplace(config);
  for (const std::size_t pass : {1u, 2u}) {
    ::testing::internal::CaptureStdout();
    const CheckinTally tally = perform_daily_checkins(test.run);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tally.checked_in, 0u);
    EXPECT_EQ(echo.requests().size(), 2 * pass);
  }
}

// A claim whose kept connection closed before any answer is settled by the status: one that
// the service took is not claimed again, one that never arrived is claimed once more on a new
// connection. Either way the service holds exactly one claim and the wallet is checked in.
TEST_F(CheckinRun, AClaimLostOnAKeptConnectionIsSettledByTheStatusAndNeverMadeTwice) {
  struct TestCase {
    const char* what;
    void (CountingForwarder::*lose)();
    const char* line;
  };
  const TestCase cases[] = {
      {"taken, answer lost", &CountingForwarder::swallow_next_post_answer,
       "打卡成功！（应答在途中丢失，状态显示今天已打卡）"},
      {"never arrived", &CountingForwarder::drop_next_post, "本次获得积分: "},
  };
  for (const std::size_t wallet : {0u, 1u}) {
    const TestCase& c = cases[wallet];
    SCOPED_TRACE(c.what);
    CountingForwarder forwarder(port_of(standin_->base_url()));
    testing::TestRun& test = configure(forwarder.url());
    const std::string address(kDevAccounts[wallet].address);
    (forwarder.*c.lose)();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(daily_checkin(address, test.settings.points, test.wallet().calls()),
              CheckinOutcome::kCheckedIn);
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    EXPECT_EQ(lines.find("打卡失败"), std::string::npos) << lines;
    std::size_t claims = 0, statuses = 0;
    for (const auto& request : standin_->requests()) {
      if (request["query"].get<std::string>().find(testing::lowered(address)) == std::string::npos) continue;
      (request["method"] == "POST" ? claims : statuses) += 1;
    }
    EXPECT_EQ(claims, 1u);
    EXPECT_EQ(statuses, 2u) << "the status is asked again after the lost claim";
  }
}

// Counts the lines of a proxy log that forwarded a status request of the service.
std::size_t status_requests(const std::string& log) {
  std::size_t count = 0;
  for (std::size_t at = log.find("/checkin/status/simple"); at != std::string::npos;
       at = log.find("/checkin/status/simple", at + 1))
    ++count;
  return count;
}

TEST_F(CheckinRun, ANewProxyBetweenCallsCarriesTheNextCall) {
  Tinyproxy first;
  Tinyproxy second;
  const std::string address(kDevAccounts[0].address);
  // One run, so the connection kept through the first proxy is there when the line changes.
  testing::TestRun& test = configure(standin_->base_url(), {first.url()});
  ::testing::internal::CaptureStdout();
  for (const Tinyproxy* proxy : {&first, &second, &first}) {
    use_proxies({proxy->url()});
    daily_checkin(address, test.settings.points, test.wallet().calls());
  }
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status_requests(first.log()), 2u) << first.log();
  EXPECT_EQ(status_requests(second.log()), 1u) << second.log();
  const auto requests = standin_->requests();
  std::size_t via_proxy = 0;
  for (const auto& request : requests) via_proxy += !testing::header_values(request, "via").empty();
  EXPECT_EQ(via_proxy, requests.size());
}

}  // namespace
}  // namespace tarnwick
