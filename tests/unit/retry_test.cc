// The pure parts of trying a call again: which failures count as transient and how long to wait.
#include "net/retry.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

TEST(RetryWait, DoublesFromHalfASecondUpToTenSecondsPlusTheJitterOrTakesTheAskedWait) {
  struct TestCase {
    std::int64_t retry;
    std::optional<milliseconds> asked;
    double jitter;
    milliseconds wait;
  } cases[] = {
      {1, std::nullopt, 0, milliseconds{500}},    {2, std::nullopt, 0, milliseconds{1000}},
      {3, std::nullopt, 0, milliseconds{2000}},   {5, std::nullopt, 0, milliseconds{8000}},
      {6, std::nullopt, 0, milliseconds{10000}},  {1000000, std::nullopt, 0, milliseconds{10000}},
      {1, std::nullopt, 0.2, milliseconds{600}},  {6, std::nullopt, 0.2, milliseconds{12000}},
      {2, std::nullopt, 0.1, milliseconds{1100}}, {1, milliseconds{3000}, 0.2, milliseconds{3000}},
      {9, milliseconds{0}, 0.2, milliseconds{0}}, {1, milliseconds{600000}, 0, milliseconds{60000}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_wait(c.retry, c.asked, c.jitter), c.wait)
        << "retry " << c.retry << " jitter " << c.jitter;
}

TEST(RetryAfterWait, TheAskedSecondsAtMostAMinute) {
  struct TestCase {
    std::optional<long> seconds;
    std::optional<milliseconds> wait;
  } cases[] = {
      {std::nullopt, std::nullopt}, {0, milliseconds{0}},
      {-3, milliseconds{0}},        {1, milliseconds{1000}},
      {45, milliseconds{45000}},    {60, milliseconds{60000}},
      {61, milliseconds{60000}},    {99999999999, milliseconds{60000}},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after_wait(c.seconds), c.wait) << c.seconds.value_or(-1);
}

TEST(TransientFailures, BusyStatusesLostConnectionsAndRateLimitTextsOnly) {
  struct StatusCase {
    long status;
    std::optional<std::string> reason;
  } statuses[] = {
      {429, "HTTP 429"},   {502, "HTTP 502"},   {503, "HTTP 503"},   {504, "HTTP 504"},   {200, std::nullopt},
      {400, std::nullopt}, {404, std::nullopt}, {500, std::nullopt}, {501, std::nullopt},
  };
  for (const auto& c : statuses) EXPECT_EQ(transient_status(c.status), c.reason) << c.status;

  struct TransportCase {
    const char* message;
    std::optional<std::string> reason;
  } transports[] = {
      {"Couldn't connect to server (127.0.0.1:9)", "无法连接"},
      {"Timeout was reached (127.0.0.1:8545)", "超时"},
      {"Failure when receiving data from the peer (127.0.0.1:8545)", "连接中断"},
      {"Failed sending data to the peer", "连接中断"},
      {"Server returned nothing (no headers, no data) (127.0.0.1:8545)", "连接中断"},
      {"Transferred a partial file (127.0.0.1:8545)", "连接中断"},
      {"SSL peer certificate or SSH remote key was not OK", std::nullopt},
      {"Couldn't resolve host name (nowhere.invalid:443)", std::nullopt},
      {"Unsupported protocol", std::nullopt},
  };
  for (const auto& c : transports) EXPECT_EQ(transient_transport(c.message), c.reason) << c.message;
  EXPECT_TRUE(never_sent("Couldn't connect to server (127.0.0.1:9)"));
  EXPECT_FALSE(never_sent("Failure when receiving data from the peer (127.0.0.1:8545)"));
  EXPECT_FALSE(never_sent("Timeout was reached (127.0.0.1:8545)"));

  struct TextCase {
    const char* text;
    bool limited;
  } texts[] = {
      {"Rate limit exceeded", true},   {"you have hit the RATE LIMIT", true},
      {"429 Too Many Requests", true}, {"too many requests, slow down", true},
      {"execution reverted", false},   {"nonce too low", false},
      {"rate of 5 per second", false},
  };
  for (const auto& c : texts) EXPECT_EQ(says_rate_limited(c.text), c.limited) << c.text;
}

}  // namespace
}  // namespace tarnwick
