// A value read early but judged where it is used: the settings, read when a run starts.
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
  /// No value yet. A reader that fills every value never leaves one so, so its text is a
  /// developer's; a caller with words of its own for it names them with unread().
  Checked() : Checked(unread("value never read")) {}
  Checked(T value) : value_(std::move(value)) {}  // NOLINT: a plain value converts

  /// No value: a failure whose message is `message`, for a value that was never read.
  static Checked unread(const std::string& message) {
    Checked failed(Failure{});
    failed.error_ = std::make_exception_ptr(std::runtime_error(message));
    failed.message_ = message;
    return failed;
  }

  /// Runs `read` now; what it returns, or the failure it throws, is kept.
  template <class Read>
  static Checked capture(Read&& read) {
    try {
      return Checked(read());
    } catch (const std::exception& e) {
      Checked failed(Failure{});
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
  struct Failure {};
  explicit Checked(Failure) {}

  std::optional<T> value_;
  std::exception_ptr error_;
  std::string message_;
};

}  // namespace tarnwick
