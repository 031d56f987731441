#include <gtest/gtest.h>

#include "platform/http.h"

namespace tarnwick::platform {
namespace {

TEST(RedactUserinfoTest, RemovesUserAndPasswordAndKeepsTheRest) {
  struct TestCase {
    const char* url;
    const char* shown;
  };
  const TestCase cases[] = {
      {"http://user:pass@127.0.0.1:3128", "http://127.0.0.1:3128"},
      {"socks5h://u:p@proxy.example:1080", "socks5h://proxy.example:1080"},
      {"http://onlyuser@host:1", "http://host:1"},
      {"user:pass@host:8080", "host:8080"},
      {"http://host:1", "http://host:1"},
      {"http://a%40b:p%3Aw@host/x?y=1", "http://host/x?y=1"},
      // An '@' in the password (unencoded) still hides all of it.
      {"http://user:p@ss@host:1", "http://host:1"},
      // An unencoded '/' in the password must not expose what follows the scheme.
      {"http://user:pa/ss@host:1", "http://host:1"},
      // Nor may an unencoded '?' or '#' in it.
      {"http://user:p#ss@host:8080", "http://host:8080"},
      {"http://user:p?ss@host:8080", "http://host:8080"},
      {"user:pa?ss@host:1080", "host:1080"},
      // Shown shorter rather than risk a password: an '@' after the host hides what precedes it.
      {"https://host/path?mail=a@b.c", "https://b.c"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redact_userinfo(c.url), c.shown) << "url: " << c.url;
  }
}

}  // namespace
}  // namespace tarnwick::platform
