// A value that several threads change, behind a mutex of its own.
#pragma once

#include <mutex>
#include <utility>

namespace tarnwick::platform {

/// `T` behind one mutex: every look at it or change goes through with(), which holds the lock
/// while its function runs (so that function must not wait for anything another thread holds).
template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  /// Calls `change` with the value, under the lock; returns what it returns.
  template <class F>
  decltype(auto) with(F&& change) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<F>(change)(value_);
  }

  /// A copy of the value as it is now.
  T get() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace tarnwick::platform
