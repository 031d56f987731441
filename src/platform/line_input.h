// Line input from standard input that Ctrl+C breaks at once, without std::cin.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick::platform {

enum class InputFault {
  kReadFailed,  // poll or read on fd 0 failed
  kEnded,       // input ended with no line left
  kNoTerminal,  // no terminal to ask a secret on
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

}  // namespace tarnwick::platform
