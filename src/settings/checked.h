// A settings value read when a run starts but judged where it is used.
#pragma once

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarnwick {

/// A value, or the failure that reading it gave. Settings are read once, when a run starts,
/// yet a bad one has to stop the run only where it is first needed (a bad pause between
/// wallets after the first wallet's work, say), with the very failure reading it gave: so
/// the failure is kept and thrown again, as it was, by get(). One that was never given a
/// value is a failure too: nothing is ever used as a silent zero.
template <class T>
class Checked {
 public:
  Checked() : error_(std::make_exception_ptr(std::runtime_error("配置项未读取"))), message_("配置项未读取") {}
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: a plain value converts

  /// Runs `read` now; what it returns, or the failure it throws, is kept.
  template <class Read>
  static Checked capture(Read&& read) {
    try {
      return Checked(read());
    } catch (const std::exception& e) {
      Checked failed;
      failed.error_ = std::current_exception();
      failed.message_ = e.what();
      return failed;
    }
  }

  /// The value; throws the kept failure instead when there is one.
  const T& get() const {
    if (!value_) std::rethrow_exception(error_);
    return *value_;
  }

  /// The kept failure's message, or nullptr when there is a value; throws nothing.
  const std::string* failure() const { return value_ ? nullptr : &message_; }

 private:
  std::optional<T> value_;
  std::exception_ptr error_;
  std::string message_;
};

}  // namespace tarnwick
