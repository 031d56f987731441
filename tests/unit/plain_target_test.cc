// Which URLs the program speaks plain HTTP to itself, and what it puts in the request line and
// Host header; every other form is left to libcurl, which normalises it its own way.
#include "platform/plain_http.h"

#include <gtest/gtest.h>

namespace tarnwick::platform::detail {
namespace {

TEST(PlainTarget, NumericHttpAddressesInTheirUsualForm) {
  struct TestCase {
    const char* url;
    const char* endpoint;
    const char* host_header;
    const char* target;
  };
  const TestCase cases[] = {
      {"http://127.0.0.1:8545", "127.0.0.1:8545", "127.0.0.1:8545", "/"},
      {"http://127.0.0.1:8545/", "127.0.0.1:8545", "127.0.0.1:8545", "/"},
      {"http://10.0.0.7/rpc/v1?key=a%20b&x=1", "10.0.0.7:80", "10.0.0.7", "/rpc/v1?key=a%20b&x=1"},
      {"http://127.0.0.1:3000?wallet_address=0xab", "127.0.0.1:3000", "127.0.0.1:3000", "/?wallet_address=0xab"},
      {"http://[::1]:8545/x", "[::1]:8545", "[::1]:8545", "/x"},
      {"http://[::1]", "[::1]:80", "[::1]", "/"},
      {"http://192.168.1.2:65535/checkin/status/simple?wallet_address=0x1f", "192.168.1.2:65535",
       "192.168.1.2:65535", "/checkin/status/simple?wallet_address=0x1f"},
  };
  for (const auto& c : cases) {
    const std::optional<PlainTarget> target = plain_target(c.url);
    ASSERT_TRUE(target) << c.url;
    EXPECT_EQ(target->endpoint, c.endpoint) << c.url;
    EXPECT_EQ(target->host_header, c.host_header) << c.url;
    EXPECT_EQ(target->target, c.target) << c.url;
  }
}

TEST(PlainTarget, EverythingElseGoesThroughLibcurl) {
  for (const char* url : {
           "https://127.0.0.1:8545",           // TLS
           "HTTP://127.0.0.1:8545",            // scheme spelled otherwise
           "127.0.0.1:8545",                   // no scheme
           "http://localhost:8545",            // a name to resolve
           "http://node.example:8545",         //
           "http://user:pw@127.0.0.1:8545",    // user information
           "http://127.1:8545",                // short and padded IPv4 forms
           "http://127.000.000.001:8545",      //
           "http://[0:0::1]:8545",             // IPv6 not in its usual form
           "http://[fe80::1%25eth0]:8545",     // zone id
           "http://::1:8545",                  // IPv6 without brackets
           "http://127.0.0.1:",                // empty, zero, padded or too large port
           "http://127.0.0.1:0",               //
           "http://127.0.0.1:08545",           //
           "http://127.0.0.1:65536",           //
           "http://127.0.0.1:85x5",            //
           "http://127.0.0.1:8545/a b",        // characters libcurl would encode or drop
           "http://127.0.0.1:8545/#top",       //
           "http://127.0.0.1:8545/a\\b",       //
           "http://127.0.0.1:8545/\xe4\xb8\xad",  //
           "http://127.0.0.1:8545/a/../b",     // dot segments libcurl would remove
           "http://127.0.0.1:8545/./b",        //
           "http://127.0.0.1:8545/a/..",       //
       }) {
    EXPECT_FALSE(plain_target(url)) << url;
  }
}

}  // namespace
}  // namespace tarnwick::platform::detail
