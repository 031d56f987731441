// How the run-all pass shows the configured proxy: never with its user name and password.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runs/run_all.h"

namespace tarnwick {
namespace {

TEST(ProxyDisplayText, DropsTheUserInformationAndItsAtSignAndKeepsTheRest) {
  struct TestCase {
    std::optional<std::string> proxy;
    const char* expected;
  } cases[] = {
      {std::nullopt, "未使用代理"},
      {"", "未使用代理"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://user:secret@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"socks5h://alice:p%40ss@proxy.example:1080", "socks5h://proxy.example:1080"},
      {"http://token@proxy.example:3128/", "http://proxy.example:3128/"},
      {"user:secret@10.0.0.1:3128", "10.0.0.1:3128"},
      // An unencoded '?' or '#' in the password: still hidden.
      {"http://user:p?ss@proxy.example:3128", "http://proxy.example:3128"},
      {"http://user:p#ss@proxy.example:3128", "http://proxy.example:3128"},
      // Shown shorter rather than risk a password: an '@' after the host hides what precedes it.
      {"http://proxy.example:3128/?next=a@b", "http://b"},
      {"HTTP://U:P@Host", "HTTP://Host"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_display_text(c.proxy), c.expected) << (c.proxy ? "'" + *c.proxy + "'" : "no proxy");
  }
}

}  // namespace
}  // namespace tarnwick
