/*
 * Checks the browser identity, the request headers, the time limit and the proxy line that a call
 * is made with. The test passes in the random source, so draws can be repeated from a seed, and
 * the headers take their user agent from that same source. Proxy lines come from small files in a
 * temporary folder, reached through the net settings. Some tests capture standard output as well,
 * because staying silent or printing one warning is part of what they expect.
 */
#include "net/request_options.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "points/service.h"
#include "support/expected_text.h"
#include "support/files.h"

namespace tarnwick {
namespace {

// Compared as whole strings, so a change to the list that get_random_user_agent draws from needs
// the same change here.
const std::set<std::string> kUserAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
    "Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
};

TEST(UserAgent, DrawsOnlyTheFiveReachesEachOfThemAndRepeatsItsDrawsForTheSameSeed) {
  platform::PseudoRandom random(platform::PseudoRandom::fresh_seed());
  std::set<std::string> seen;
  // 400 draws miss one of five with a chance of about 5 * 0.8^400, far below 1e-30.
  for (int i = 0; i < 400; ++i) {
    std::string agent = get_random_user_agent(random);
    ASSERT_TRUE(kUserAgents.count(agent)) << agent;
    seen.insert(agent);
  }
  // Strangers were ruled out in the loop, so a mismatch here means that an agent was never drawn.
  EXPECT_EQ(seen, kUserAgents);
  // A test that seeds its run sees the same draws every time.
  platform::PseudoRandom first(42), second(42);
  std::vector<std::string> drawn_first, drawn_second;
  for (int i = 0; i < 20; ++i) {
    // The two generators are drawn from in turn. If the draw used a source shared between them,
    // the two lists would drift apart.
    drawn_first.push_back(get_random_user_agent(first));
    drawn_second.push_back(get_random_user_agent(second));
  }
  EXPECT_EQ(drawn_first, drawn_second);
}

TEST(ApiHeaders, FiveInOrderWithTheRefererFromDefaultsOrSettings) {
  PointsSettings overridden;
  overridden.referer_url = "https://example.test/p";
  overridden.referral_code = "ABC";
  struct TestCase {
    const char* name;
    PointsSettings settings;
    const char* referer;
  } cases[] = {
      {"defaults", PointsSettings{}, "https://testnet.sova.io/points?ref=TARNWICK"},
      {"overridden", overridden, "https://example.test/p?ref=ABC"},
  };
  for (const auto& c : cases) {
    platform::PseudoRandom random(7);
    const platform::Headers headers = api_headers(c.settings, random);
    // Has to stop the test on a wrong size, since headers[3] is read below.
    ASSERT_EQ(headers.size(), 5u) << c.name;
    const platform::Headers expected = {
        {"accept", "*/*"},
        {"accept-language", "zh-CN,zh;q=0.9,en;q=0.8"},
        {"content-type", "application/json"},
        {"user-agent", headers[3].second},
        {"Referer", c.referer},
    };
    // Fixes the order and the letter case of the names too. The user agent in the expected list is
    // copied from the result, so it is the next check that ties it to the known set.
    EXPECT_EQ(headers, expected) << c.name;
    EXPECT_TRUE(kUserAgents.count(headers[3].second)) << c.name;
  }
}

TEST(RequestOptions, WithoutAProxyLineTheCallGoesDirectSilently) {
  testing::TempDir dir;
  dir.write("blank.txt", "\n  \r\n\t\n");
  dir.write("folder/inside", "");
  struct TestCase {
    const char* name;
    std::string proxy_file;
    bool warns;  // the unreadable-file line
  } cases[] = {
      {"missing file", dir.path() + "/absent.txt", false},
      {"blank lines only", dir.path() + "/blank.txt", false},
      {"a folder", dir.path() + "/folder", true},
  };
  for (const auto& c : cases) {
    NetSettings net;
    // The same full path goes into both parts, because the warning below is expected to show that
    // path.
    net.proxy_file = NamedPath{c.proxy_file, c.proxy_file};
    net.timeout_s = 30;
    ::testing::internal::CaptureStdout();
    const RequestOptions options = get_request_options(net, 0);
    // The capture ends before get_active_proxy runs, so only what get_request_options prints is
    // compared.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(options.timeout, 30) << c.name;
    EXPECT_FALSE(options.proxies) << c.name;
    EXPECT_FALSE(get_active_proxy(net, 0)) << c.name;
    // Only the head of the line is fixed, as the reason after the colon comes from the system.
    // rfind with position 0 acts as a test for a prefix.
    const std::string warn_head = "\x1b[33m[⚠] 读取 " + c.proxy_file + " 失败: ";
    if (c.warns)
      EXPECT_EQ(out.rfind(warn_head, 0), 0u) << c.name << ": " << out;
    else
      EXPECT_EQ(out, "") << c.name;
  }
}

TEST(ActiveProxy, IsTheFirstNonBlankLineTrimmedWithoutAnyProbe) {
  testing::TempDir dir;
  // Nothing listens on port 9: a probe would fail, yet the configured line is still named.
  const std::string path = dir.write("proxy.txt", "\n \n  http://u:p@127.0.0.1:9  \nhttp://second:1\n");
  NetSettings net;
  net.proxy_file = NamedPath{"proxy.txt", path};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(get_active_proxy(net, 0), std::optional<std::string>("http://u:p@127.0.0.1:9"));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ActiveProxy, PerWalletModeGivesWalletKTheLineKModuloTheCount) {
  testing::TempDir dir;
  const std::string path =
      dir.write("proxy.txt", "http://one:1\n\n  socks5://two:2 \nsocks5h://u:p@three:3\n");
  struct TestCase {
    ProxyMode mode;
    // Wallets count from 1, so with three usable lines wallet k takes index (k - 1) % 3: wallet 4
    // gives 0, the first line, and wallet 8 gives 1, the second. The blank line is not counted.
    // Wallet 0 gets the first line as well.
    std::size_t wallet;
    const char* line;
  } cases[] = {
      {ProxyMode::kPerWallet, 1, "http://one:1"},
      {ProxyMode::kPerWallet, 2, "socks5://two:2"},
      {ProxyMode::kPerWallet, 3, "socks5h://u:p@three:3"},
      {ProxyMode::kPerWallet, 4, "http://one:1"},
      {ProxyMode::kPerWallet, 8, "socks5://two:2"},
      {ProxyMode::kPerWallet, 0, "http://one:1"},
      {ProxyMode::kFirst, 2, "http://one:1"},
      {ProxyMode::kFirst, 3, "http://one:1"},
  };
  for (const auto& c : cases) {
    NetSettings net;
    net.proxy_file = NamedPath{"proxy.txt", path};
    net.proxy_mode = c.mode;
    EXPECT_EQ(get_active_proxy(net, c.wallet), std::optional<std::string>(c.line))
        << "wallet " << c.wallet << (c.mode == ProxyMode::kFirst ? " (first)" : " (per wallet)");
  }
}

}  // namespace
}  // namespace tarnwick
