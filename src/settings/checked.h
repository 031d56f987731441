// A settings value read when a run starts but judged where it is used.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarnwick {

/// A value, or the failure that reading it gave. Settings are read once, when a run starts,
/// yet a bad one has to stop the run only where it is first needed (a bad pause between
/// wallets after the first wallet's work, say), with the very failure reading it gave: so
/// the failure is kept and thrown again, as it was, by get().
template <class T>
class Checked {
 public:
  Checked() = default;
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: a plain value converts

  /// Runs `read` now; what it returns, or the failure it throws, is kept.
  template <class Read>
  static Checked capture(Read&& read) {
    try {
      return Checked(read());
    } catch (const std::exception&) {
      Checked failed;
      failed.error_ = std::current_exception();
      return failed;
    }
  }

  /// A value that fails with std::runtime_error(`text`) wherever it is used.
  static Checked failure(const std::string& text) {
    Checked failed;
    failed.error_ = std::make_exception_ptr(std::runtime_error(text));
    return failed;
  }

  /// The value; throws the kept failure instead when there is one.
  const T& get() const {
    if (error_) std::rethrow_exception(error_);
    return value_;
  }

  bool ok() const { return !error_; }

 private:
  T value_{};
  std::exception_ptr error_;
};

}  // namespace tarnwick
