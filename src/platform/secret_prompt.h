// Secrets typed at the terminal itself, never read from standard input or shown on standard
// output, and never echoed.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace tarnwick::platform {

/// The controlling terminal (/dev/tty) with its echo off, for as long as the object lives.
/// Echo goes off, and whatever was typed ahead is discarded, before the first prompt is
/// written; it stays off across every prompt of the object, and comes back as it was however
/// the object goes (an answer, a failure, Ctrl+C, SIGTERM or SIGHUP, which all end a read as
/// Interrupted). Redirected standard input and output are never used.
class SecretPrompt {
 public:
  /// Throws InputError (kNoTerminal) when the process has no terminal, or it cannot be set.
  SecretPrompt();
  ~SecretPrompt();
  SecretPrompt(const SecretPrompt&) = delete;
  SecretPrompt& operator=(const SecretPrompt&) = delete;

  /// Writes `prompt` to the terminal, reads one line (without its line end) and ends the
  /// prompt's line, since the Enter typed was not echoed. Throws Interrupted on a stop signal
  /// (or a 0x03 byte), InputError when the terminal fails or ends before a line end.
  std::string ask(std::string_view prompt);

  /// True when the process has a terminal to ask on.
  static bool available();

 private:
  int fd_ = -1;
  termios saved_{};
  std::string pending_;  // bytes read past the last answer
};

}  // namespace tarnwick::platform
