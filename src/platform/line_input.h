// Line input from standard input that Ctrl+C breaks at once, without std::cin.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick::platform {

enum class InputFault {
  kReadFailed,  // poll or read on fd 0 failed
  kEnded,       // input ended with no line left
};

/// A failure to read standard input; what() is a short English text.
class InputError : public std::runtime_error {
 public:
  explicit InputError(InputFault fault);
  InputFault fault() const { return fault_; }
  /// The same failure with another text (only the std::runtime_error part is replaced).
  InputError reworded(const std::string& message) const {
    InputError copy(*this);
    static_cast<std::runtime_error&>(copy) = std::runtime_error(message);
    return copy;
  }

 private:
  InputFault fault_;
};

/// Reads one line from fd 0 and returns it without its line end (LF, CR LF).
/// Throws Interrupted on Ctrl+C (SIGINT, or a 0x03 byte from a raw terminal), and
/// InputError when reading fails or input ends before a line end.
std::string read_line();

/// True when fd 0 is a terminal.
bool input_is_terminal();

/// read_line with the terminal's echo off while the line is typed, for a secret; the echo
/// comes back however the read ends. On a terminal the line end the operator typed is not
/// shown either, so the caller ends the line itself.
std::string read_line_without_echo();

}  // namespace tarnwick::platform
