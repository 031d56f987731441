// The pure parts of trying a call again: which failures count as transient and how long to wait.
#include "net/retry.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using std::chrono::milliseconds;

TEST(RetryWait, DoublesFromHalfASecondUpToTenSecondsPlusTheJitterOrTakesTheAskedWait) {
  struct TestCase {
    // The wait is 500 ms doubled for each further retry: retry 5 gives 500 * 16 = 8000, and retry
    // 6 would give 16000 but stops at 10000. A retry number of 1000000 must still land on that
    // limit, so the doubling may not be allowed to overflow.
    std::int64_t retry;
    // An asked wait replaces the schedule and its jitter: 3000 with jitter 0.2 stays 3000. Zero is
    // a real answer, unlike nullopt, and means no wait. 600000 is cut to 60000.
    std::optional<milliseconds> asked;
    // A share of the wait, added after the limit: 10000 with 0.2 becomes 12000, above the ten
    // seconds.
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
    // No value stays no value, which lets retry_wait fall back on its own schedule, while a
    // negative number becomes a wait of zero.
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
    // No reason means the status is not transient. 500 and 501 belong there, although 502 to 504
    // do not.
    std::optional<std::string> reason;
  } statuses[] = {
      {429, "HTTP 429"},   {502, "HTTP 502"},   {503, "HTTP 503"},   {504, "HTTP 504"},   {200, std::nullopt},
      {400, std::nullopt}, {404, std::nullopt}, {500, std::nullopt}, {501, std::nullopt},
  };
  for (const auto& c : statuses) EXPECT_EQ(transient_status(c.status), c.reason) << c.status;

  // Decided on the kind alone: the texts are the ones libcurl gives, but nothing reads them.
  using platform::HttpFault;
  struct TransportCase {
    HttpFault fault;
    // Matters for a refusing proxy: 503 is transient, while 407 and 0 are not.
    long status;
    bool reached;
    std::optional<std::string> reason;
  } transports[] = {
      {HttpFault::kCouldNotConnect, 0, false, "m: 无法连接"},
      {HttpFault::kTimedOutBeforeSending, 0, false, "m: 超时"},
      {HttpFault::kTimedOutAfterSending, 0, true, "m: 超时"},
      {HttpFault::kLostBeforeSending, 0, false, "m: 连接中断"},
      {HttpFault::kLostAfterSending, 0, true, "m: 连接中断"},
      {HttpFault::kProxyRefused, 503, false, "m: 连接中断"},
      {HttpFault::kProxyRefused, 407, false, std::nullopt},
      {HttpFault::kProxyRefused, 0, false, std::nullopt},
      {HttpFault::kCouldNotResolve, 0, false, std::nullopt},
      {HttpFault::kTls, 0, false, std::nullopt},
      {HttpFault::kOther, 0, true, std::nullopt},
      {HttpFault::kTooLarge, 0, true, std::nullopt},
      {HttpFault::kNoTimeLimit, 0, false, std::nullopt},
  };
  for (const auto& c : transports) {
    // Each kind is given the same text, so a result that differs between kinds cannot have come
    // from it.
    const platform::HttpError error(c.fault, "Couldn't connect to server (127.0.0.1:9)",
                                    {.may_have_reached_peer = c.reached, .status = c.status});
    const std::optional<TransientFailure> transient = transient_fault(error, "m: ");
    SCOPED_TRACE(static_cast<int>(c.fault));
    ASSERT_EQ(transient.has_value(), c.reason.has_value());
    // The assertion above has matched presence with the expectation, so an absent failure is a
    // pass and must not be dereferenced.
    if (!transient) continue;
    EXPECT_EQ(transient->what(), *c.reason);
    EXPECT_EQ(transient->may_have_reached_peer(), c.reached);
    // A fault in transport brings no answer that could ask for a wait.
    EXPECT_EQ(transient->retry_after(), std::nullopt);
  }

  struct AnswerCase {
    long status;
    const char* body;
    std::optional<long> retry_after_s;
    // The rate limit text makes a 400 transient, but the same body under 200 does not.
    std::optional<std::string> reason;
    std::optional<milliseconds> wait;
  } answers[] = {
      {429, "", 3, "HTTP 429", milliseconds{3000}},
      {503, "busy", std::nullopt, "HTTP 503", std::nullopt},
      {400, R"({"error":"rate limit exceeded"})", std::nullopt, "HTTP 400", std::nullopt},
      {200, R"({"error":"rate limit exceeded"})", std::nullopt, std::nullopt, std::nullopt},
      {500, "internal", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : answers) {
    const std::optional<TransientFailure> transient = transient_answer({c.status, c.body, c.retry_after_s});
    SCOPED_TRACE(c.status);
    ASSERT_EQ(transient.has_value(), c.reason.has_value());
    if (!transient) continue;
    EXPECT_EQ(transient->what(), *c.reason);
    EXPECT_EQ(transient->retry_after(), c.wait);
    EXPECT_TRUE(transient->may_have_reached_peer());  // an answer came back
  }

  struct TextCase {
    const char* text;
    // Letter case is ignored, and the whole phrase is needed: "rate of 5 per second" has the word
    // rate and still does not count.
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
