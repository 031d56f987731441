// The lines of a proxy file as the proxies libcurl is given: URLs as written, and the forms
// vendors hand out as HTTP proxies with their user name and password percent-encoded.
#include "net/proxy_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnwick {
namespace {

TEST(ProxyLineTest, TakesUrlsAndTheVendorFormsAndNothingElse) {
  struct TestCase {
    const char* line;
    std::optional<std::string> url;
  };
  const TestCase cases[] = {
      {"http://127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"socks5h://u:p%40ss@proxy.example:1080", "socks5h://u:p%40ss@proxy.example:1080"},
      {"https://proxy.example", "https://proxy.example"},
      {"socks4a://10.0.0.1:1080", "socks4a://10.0.0.1:1080"},
      {"127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"[::1]:3128", "http://[::1]:3128"},
      {"proxy.example:8080:user2:pass2", "http://user2:pass2@proxy.example:8080"},
      {"user2:pass2@proxy.example:8080", "http://user2:pass2@proxy.example:8080"},
      {"[2001:db8::1]:8080:u:p", "http://u:p@[2001:db8::1]:8080"},
      // Any character in a vendor's password, ':' and '@' included, reaches the proxy as is.
      {"10.0.0.1:3128:us er:p:a@s/s%", "http://us%20er:p%3Aa%40s%2Fs%25@10.0.0.1:3128"},
      {"us er:p:a@s@10.0.0.1:3128", "http://us%20er:p%3Aa%40s@10.0.0.1:3128"},
      // None of the forms: never used.
      {"ftp://proxy.example:21", std::nullopt},
      {"http://user:p@ss@host:1", std::nullopt},
      {"proxy.example", std::nullopt},
      {"proxy.example:0", std::nullopt},
      {"proxy.example:65536", std::nullopt},
      {"proxy.example:80:user", std::nullopt},
      {"proxy.example:80:user:", std::nullopt},
      {"proxy.example:80::pass", std::nullopt},
      {":pass@proxy.example:80", std::nullopt},
      {"user:pass@proxy.example", std::nullopt},
      {"bad host:80", std::nullopt},
      {"[::1:80", std::nullopt},
      {"0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_url(c.line), c.url) << "line: " << c.line;
}

}  // namespace
}  // namespace tarnwick
