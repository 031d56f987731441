// The one way a URL is shown: scheme, host and port, never a provider's key in the path or
// query, never a user name or password, and never text that is no URL.
#include "net/shown_url.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ShownUrlTest, ShowsSchemeHostAndPortOnly) {
  struct TestCase {
    const char* url;
    const char* shown;
  };
  const TestCase cases[] = {
      {"http://127.0.0.1:8545", "http://127.0.0.1:8545"},
      {"http://127.0.0.1:8545/", "http://127.0.0.1:8545"},
      {"https://sepolia.infura.io/v3/0123456789abcdef0123456789abcdef", "https://sepolia.infura.io/…"},
      {"https://eth-sepolia.g.alchemy.com/v2/AbCdEfGhIjKlMnOp", "https://eth-sepolia.g.alchemy.com/…"},
      {"https://rpc.example/?apikey=s3cret", "https://rpc.example/…"},
      {"https://rpc.example:8443/path#s3cret", "https://rpc.example:8443/…"},
      {"http://127.0.0.1:3000/health", "http://127.0.0.1:3000/…"},
      {"http://user:s3cret@127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"socks5h://alice:p%40ss@proxy.example:1080", "socks5h://proxy.example:1080"},
      {"HTTP://U:P@Host/x", "http://Host/…"},
      {"http://[::1]:8545/v3/key", "http://[::1]:8545/…"},
      {"https://token@[2001:db8::7]/", "https://[2001:db8::7]"},
      // Not URLs as libcurl reads them: never shown as written, since they may hold a key.
      {"http://user:p@ss@host:1/", "（无法识别的地址）"},
      {"http://user:pa/ss@host:1", "（无法识别的地址）"},
      {"localhost:8545", "（无法识别的地址）"},
      {"0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d", "（无法识别的地址）"},
      {"http://", "（无法识别的地址）"},
      {"", "（无法识别的地址）"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_url(c.url), c.shown) << "url: " << c.url;
}

}  // namespace
}  // namespace tarnwick
