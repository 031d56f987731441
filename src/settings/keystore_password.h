// The one password of the run's key files: from the file TARNWICK_PASSWORD_FILE names, or
// typed once at a prompt without echo. Never from an argument, never shown or logged.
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

  /// The first line (without its line end) of the file named by TARNWICK_PASSWORD_FILE; when
  /// that is unset and standard input is a terminal, the answer to "请输入密钥文件密码: ".
  /// Fails, with a reason fit to follow "密钥文件 {name}: ", when neither is there or the
  /// file cannot be read; a failure is not kept, so the next pass tries again.
  std::string get();

  /// get() for encrypting new files. A typed password is asked a second time ("请再次输入密钥
  /// 文件密码: ") the first time it is used so, unless it has opened a key file already, since
  /// a mistyped one would lock the new keys away; two answers that differ fail and are
  /// forgotten.
  std::string for_writing();

  /// Notes that the password opened a key file, so it needs no second typing.
  void opened_a_file();

 private:
  struct Kept {
    std::string text;
    bool typed = false;
    bool confirmed = false;
  };
  const Kept& kept_locked();
  std::mutex mutex_;
  std::optional<Kept> kept_;
};

}  // namespace tarnwick
