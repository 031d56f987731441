/*
 * Decides which failed calls deserve another try and runs the loop that makes them.
 * transient_answer and transient_fault turn an answer or a transport error into a
 * TransientFailure, or into nothing when a retry is not warranted. Once an attempt throws one,
 * retry_transient takes its wait from retry_wait, logs, sleeps and calls the attempt again. An
 * exception of another type leaves the loop at once.
 */
#include "net/retry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "console/logger.h"
#include "console/safe_text.h"
#include "platform/sleep.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

constexpr std::chrono::milliseconds kFirstWait{500};
constexpr std::chrono::milliseconds kLongestWait{10'000};
constexpr std::chrono::milliseconds kLongestAskedWait{60'000};
constexpr double kMostJitter = 0.2;

// Only `text` is lowered, so `part` must be given in lower case.
bool contains_ignoring_case(std::string_view text, std::string_view part) {
  return text::ascii_lower(text).find(part) != std::string::npos;
}

}  // namespace

void TransientFailure::rethrow_cause() const {
  if (cause_) std::rethrow_exception(cause_);
  throw std::runtime_error(what());
}

std::optional<std::string> transient_status(long status) {
  if (status == 429 || status == 502 || status == 503 || status == 504) return fmt::format("HTTP {}", status);
  return std::nullopt;
}

std::optional<TransientFailure> transient_answer(const platform::HttpResponse& response,
                                                 std::string_view context) {
  std::optional<std::string> reason = transient_status(response.status);
  // The body counts only from 400 up: a 403 saying "Rate limit exceeded" becomes "HTTP 403", while
  // a 200 with the same words is no failure.
  if (!reason && response.status >= 400 && says_rate_limited(response.body))
    reason = fmt::format("HTTP {}", response.status);
  if (!reason) return std::nullopt;
  return TransientFailure(fmt::format("{}{}", context, *reason), retry_after_wait(response.retry_after_s));
}

std::optional<TransientFailure> transient_fault(const platform::HttpError& error, std::string_view context) {
  using platform::HttpFault;
  const char* reason = nullptr;
  switch (error.fault()) {
    case HttpFault::kCouldNotConnect:
      reason = "无法连接";
      break;
    case HttpFault::kTimedOutBeforeSending:
    case HttpFault::kTimedOutAfterSending:
      reason = "超时";
      break;
    case HttpFault::kLostBeforeSending:
    case HttpFault::kLostAfterSending:
      reason = "连接中断";
      break;
    case HttpFault::kProxyRefused:
      // A proxy whose own upstream is busy or down may pass the tunnel on another try; one
      // that refuses the login or the target will not.
      if (transient_status(error.status())) reason = "连接中断";
      break;
    default:
      break;
  }
  if (reason == nullptr) return std::nullopt;
  // The reason is the same for a loss before and after sending, so that difference travels in the
  // last argument.
  return TransientFailure(fmt::format("{}{}", context, reason), std::nullopt, error.may_have_reached_peer());
}

bool says_rate_limited(std::string_view text) {
  return contains_ignoring_case(text, "rate limit") || contains_ignoring_case(text, "too many requests");
}

std::optional<std::chrono::milliseconds> retry_after_wait(const std::optional<long>& seconds) {
  if (!seconds) return std::nullopt;
  if (*seconds <= 0) return std::chrono::milliseconds::zero();
  // Compared in seconds, before the multiplication below, so a huge value cannot overflow.
  if (*seconds >= kLongestAskedWait.count() / 1000) return kLongestAskedWait;
  return std::chrono::milliseconds(*seconds * 1000);
}

std::chrono::milliseconds retry_wait(std::int64_t retry,
                                     const std::optional<std::chrono::milliseconds>& asked, double jitter) {
  if (asked) return std::min(*asked, kLongestAskedWait);
  std::chrono::milliseconds wait = kFirstWait;
  // Retry 1 waits 500 ms, retry 3 waits 2000, and retry 6 reaches 16000, cut to 10000 below.
  // Stopping at the limit keeps a large retry number from overflowing the wait. Jitter comes after
  // the cut, so 0.2 makes the longest wait 12 s.
  for (std::int64_t i = 1; i < retry && wait < kLongestWait; ++i) wait *= 2;
  wait = std::min(wait, kLongestWait);
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(std::llround(static_cast<double>(wait.count()) * (1.0 + jitter))));
}

void retry_transient(const RetryPolicy& policy, bool last_try,
                     const std::function<void(bool last)>& attempt) {
  // Zero retries without a random source also means the catch block throws before it would use the
  // null pointer.
  const std::int64_t retries = policy.random != nullptr ? policy.retries : 0;
  for (std::int64_t retry = 1;; ++retry) {
    // With 2 retries the attempt runs at most three times, and `last` can be true only on the
    // third, when `retry` is 3. If that one still throws a TransientFailure, it goes to the caller
    // unchanged.
    const bool last = last_try && retry > retries;
    try {
      attempt(last);
      return;
    } catch (const TransientFailure& failure) {
      if (retry > retries) throw;
      const std::chrono::milliseconds wait =
          retry_wait(retry, failure.retry_after(), policy.random->uniform(0.0, kMostJitter));
      logger.warn(fmt::format("请求失败（{}），{:.1f} 秒后重试（第 {}/{} 次）", safe_text(failure.what()),
                              static_cast<double>(wait.count()) / 1000.0, retry, retries));
      platform::sleep_for(wait);
    }
  }
}

}  // namespace tarnwick
