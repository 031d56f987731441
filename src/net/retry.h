// Calls tried again after a transient failure (a busy or rate-limited peer, a lost
// connection), with growing waits that Ctrl+C ends at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http.h"
#include "platform/pseudo_random.h"

namespace tarnwick {

/// A failure worth another try: why (for the warn line), the wait the peer asked for, and
/// whether the request may have reached the peer (a copy that got there may have been acted
/// on, so a request that must not act twice is settled before it is tried again).
class TransientFailure : public std::runtime_error {
 public:
  explicit TransientFailure(const std::string& reason,
                            std::optional<std::chrono::milliseconds> retry_after = std::nullopt,
                            bool may_have_reached_peer = true)
      : std::runtime_error(reason),
        retry_after_(retry_after),
        may_have_reached_peer_(may_have_reached_peer) {}
  const std::optional<std::chrono::milliseconds>& retry_after() const { return retry_after_; }
  bool may_have_reached_peer() const { return may_have_reached_peer_; }
  /// Keeps `cause`: the failure as it would travel without retries.
  void set_cause(std::exception_ptr cause) { cause_ = std::move(cause); }
  /// Throws the kept cause, or a std::runtime_error of what() when none was kept: for a caller
  /// that finds, after the retries, nowhere else to try.
  [[noreturn]] void rethrow_cause() const;

 private:
  std::optional<std::chrono::milliseconds> retry_after_;
  bool may_have_reached_peer_;
  std::exception_ptr cause_;
};

/// "HTTP 429" for the statuses of a busy peer (429, 502, 503, 504); nothing for any other.
std::optional<std::string> transient_status(long status);

/// The transient failure an answer stands for: a busy status, or any status from 400 up whose
/// body says the peer is rate-limiting; its reason "{context}HTTP {status}", the wait the
/// answer asked for. Nothing for any other answer.
std::optional<TransientFailure> transient_answer(const platform::HttpResponse& response,
                                                 std::string_view context = {});

/// The transient failure a transport fault stands for when it may pass on another try: no
/// connection made, the connection lost or reset, the time limit reached, a proxy refusing the
/// tunnel with a busy status; its reason "{context}无法连接", "…超时" or "…连接中断". Nothing
/// for any other fault (a name that does not resolve, TLS, a URL libcurl cannot use, ...).
std::optional<TransientFailure> transient_fault(const platform::HttpError& error,
                                                std::string_view context = {});

/// True when a peer's error text says it is rate-limiting ("rate limit", "too many
/// requests", in any case).
bool says_rate_limited(std::string_view text);

/// An answer's Retry-After (in seconds, as the HTTP client read it) as a wait of 0 to 60 s;
/// nothing when the answer had none.
std::optional<std::chrono::milliseconds> retry_after_wait(const std::optional<long>& seconds);

/// The wait before retry `retry` (from 1): 0.5 s doubled for each retry before it, at most
/// 10 s, then lengthened by `jitter` (0 to 0.2) of itself; the peer's Retry-After in its place
/// when it gave one.
std::chrono::milliseconds retry_wait(std::int64_t retry,
                                     const std::optional<std::chrono::milliseconds>& asked, double jitter);

/// How often a call is tried again, and where the jitter of its waits comes from.
struct RetryPolicy {
  /// runtime.rpc_retries: how many times a call that failed transiently is tried again.
  std::int64_t retries = 0;
  /// The run's random source; a policy without one makes no retries.
  platform::PseudoRandom* random = nullptr;
};

/// Runs `attempt`, and again after each TransientFailure while fewer than `policy.retries`
/// retries were made, writing the warn line and waiting retry_wait, its jitter drawn from the
/// policy's random source (Ctrl+C ends a wait at once).
/// `attempt` is told whether it is the last try the caller will make (`last_try` and no
/// retries left): then it fails as it would without retries. A TransientFailure left after
/// the retries travels out for the caller (say, to try another endpoint).
template <typename T>
T with_retries(const RetryPolicy& policy, bool last_try, const std::function<T(bool last)>& attempt);

/// The untyped core of with_retries: `attempt` keeps its own result.
void retry_transient(const RetryPolicy& policy, bool last_try, const std::function<void(bool last)>& attempt);

template <typename T>
T with_retries(const RetryPolicy& policy, bool last_try, const std::function<T(bool last)>& attempt) {
  std::optional<T> result;
  retry_transient(policy, last_try, [&](bool last) { result.emplace(attempt(last)); });
  return std::move(*result);
}

}  // namespace tarnwick
