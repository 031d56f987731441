// How the run-all pass shows the configured proxy: never with its user name and password.
#include "net/proxy_display.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick {
namespace {

TEST(ProxyDisplayText, ShowsSchemeHostAndPortOfTheProxyAndNeverItsCredentials) {
  struct TestCase {
    std::optional<std::string> proxy;
    const char* expected;
  } cases[] = {
      {std::nullopt, "未使用代理"},
      {"", "未使用代理"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://user:secret@127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"socks5h://alice:p%40ss@proxy.example:1080", "socks5h://proxy.example:1080"},
      {"http://token@proxy.example:3128/", "http://proxy.example:3128"},
      {"user:secret@10.0.0.1:3128", "http://10.0.0.1:3128"},
      {"10.0.0.1:3128:user2:pass2", "http://10.0.0.1:3128"},
      {"[::1]:3128:user2:pass2", "http://[::1]:3128"},
      {"HTTP://U:P@Host", "http://Host"},
      // No proxy form: shown by its number only, never as written.
      {"http://user:p?ss@proxy.example:3128", "代理第 3 行无法识别"},
      {"http://proxy.example:3128/?next=a@b", "http://proxy.example:3128/…"},
      {"proxy.example:3128:user2", "代理第 3 行无法识别"},
      // The accounts file named as the proxy file: a private key is never shown.
      {"0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d", "（代理行形似私钥，未显示）"},
      {"59C6995E998F97A5A0044966F0945389DC9E86DAE88C7A8412F4603B6B78690D", "（代理行形似私钥，未显示）"},
      // One digit short of a key: no proxy either, and not shown.
      {"59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690", "代理第 3 行无法识别"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_display_text(c.proxy, 3), c.expected) << (c.proxy ? "'" + *c.proxy + "'" : "no proxy");
  }
}

}  // namespace
}  // namespace tarnwick
