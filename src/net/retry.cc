#include "net/retry.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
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

double jitter_draw() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, kMostJitter)(generator);
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  return text::ascii_lower(text).find(part) != std::string::npos;
}

}  // namespace

std::optional<std::string> transient_status(long status) {
  if (status == 429 || status == 502 || status == 503 || status == 504) return fmt::format("HTTP {}", status);
  return std::nullopt;
}

std::optional<std::string> transient_transport(std::string_view message) {
  // The texts both HTTP paths give for these failures (libcurl's own wording).
  struct Kind {
    std::string_view start;
    const char* reason;
  };
  static constexpr std::array<Kind, 6> kKinds = {{
      {"Couldn't connect to server", "无法连接"},
      {"Timeout was reached", "超时"},
      {"Failure when receiving data from the peer", "连接中断"},
      {"Failed sending data to the peer", "连接中断"},
      {"Server returned nothing (no headers, no data)", "连接中断"},
      {"Transferred a partial file", "连接中断"},
  }};
  for (const Kind& kind : kKinds)
    if (message.starts_with(kind.start)) return std::string(kind.reason);
  return std::nullopt;
}

bool never_sent(std::string_view message) { return message.starts_with("Couldn't connect to server"); }

bool says_rate_limited(std::string_view text) {
  return contains_ignoring_case(text, "rate limit") || contains_ignoring_case(text, "too many requests");
}

std::optional<std::chrono::milliseconds> retry_after_wait(const std::optional<long>& seconds) {
  if (!seconds) return std::nullopt;
  if (*seconds <= 0) return std::chrono::milliseconds::zero();
  if (*seconds >= kLongestAskedWait.count() / 1000) return kLongestAskedWait;
  return std::chrono::milliseconds(*seconds * 1000);
}

std::chrono::milliseconds retry_wait(std::int64_t retry,
                                     const std::optional<std::chrono::milliseconds>& asked, double jitter) {
  if (asked) return std::min(*asked, kLongestAskedWait);
  std::chrono::milliseconds wait = kFirstWait;
  for (std::int64_t i = 1; i < retry && wait < kLongestWait; ++i) wait *= 2;
  wait = std::min(wait, kLongestWait);
  return std::chrono::milliseconds(
      static_cast<std::int64_t>(std::llround(static_cast<double>(wait.count()) * (1.0 + jitter))));
}

void retry_transient(std::int64_t retries, bool last_try, const std::function<void(bool last)>& attempt) {
  for (std::int64_t retry = 1;; ++retry) {
    const bool last = last_try && retry > retries;
    try {
      attempt(last);
      return;
    } catch (const TransientFailure& failure) {
      if (retry > retries) throw;
      const std::chrono::milliseconds wait = retry_wait(retry, failure.retry_after(), jitter_draw());
      logger.warn(fmt::format("请求失败（{}），{:.1f} 秒后重试（第 {}/{} 次）", safe_text(failure.what()),
                              static_cast<double>(wait.count()) / 1000.0, retry, retries));
      platform::sleep_for(wait);
    }
  }
}

}  // namespace tarnwick
