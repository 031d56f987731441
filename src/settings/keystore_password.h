// The one password of the run's key files: from the file TARNWICK_PASSWORD_FILE names, or
// typed at the terminal without echo. Never from an argument, never shown or logged.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tarnwick {

/// The password, found the first time it is asked for and kept for the rest of the run. Safe
/// to share between threads: one mutex, held while it is found (so it is asked once).
class KeystorePassword {
 public:
  KeystorePassword() = default;
  KeystorePassword(const KeystorePassword&) = delete;
  KeystorePassword& operator=(const KeystorePassword&) = delete;

  /// The first line (without the white space at its end) of the file named by
  /// TARNWICK_PASSWORD_FILE, which must be a plain file (a FIFO is refused, never waited on);
  /// when that is unset, the answer to "请输入密钥文件密码: " on the terminal (/dev/tty,
  /// whatever standard input and output are). Fails, with a reason fit to follow "密钥文件
  /// {name}: ", when neither is there or the file cannot be read; a failure is not kept, so
  /// the next pass tries again.
  std::string get();

  /// get() for encrypting new files. A typed password is asked a second time ("请再次输入密钥
  /// 文件密码: ") before it is first used so, unless it has opened a key file already, since
  /// a mistyped one would lock the new keys away; when none was typed yet, both prompts come
  /// in one stretch with the echo off. Two answers that differ fail and are forgotten.
  std::string for_writing();

  /// Notes that the password opened a key file, so it needs no second typing.
  void opened_a_file();

  /// The error line for a run that could not get the password at all (no password file
  /// named and no terminal to ask on), so that it stops before anything is sent; nothing
  /// when the password is kept already or may be had.
  std::optional<std::string> missing();

 private:
  struct Kept {
    std::string text;
    bool confirmed = false;  // read from a file, typed twice, or it opened a key file
  };
  const Kept& kept_locked();
  std::mutex mutex_;
  std::optional<Kept> kept_;
};

/// The password file TARNWICK_PASSWORD_FILE names, when it names one.
std::optional<std::string> keystore_password_file();

}  // namespace tarnwick
