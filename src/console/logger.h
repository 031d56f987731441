// The colour table and the writer of the five kinds of log line.
#pragma once

#include <string_view>

namespace tarnwick {

/// ANSI SGR sequences, written raw whatever standard output is.
struct Colors {
  Colors() = delete;
  static constexpr std::string_view RESET = "\x1b[0m";
  static constexpr std::string_view CYAN = "\x1b[36m";
  static constexpr std::string_view GREEN = "\x1b[32m";
  static constexpr std::string_view YELLOW = "\x1b[33m";
  static constexpr std::string_view RED = "\x1b[31m";
  static constexpr std::string_view WHITE = "\x1b[37m";
};

/// Each operation writes colour, "[symbol] ", the message, reset and LF as one write, then
/// flushes, so a line shows whole even through a pipe. The message is written unchanged
/// but for what a terminal would act on (controls other than LF, malformed UTF-8), which
/// shows escaped as safe_text writes it.
class Logger {
 public:
  static void info(std::string_view message);
  static void warn(std::string_view message);
  static void error(std::string_view message);
  static void success(std::string_view message);
  static void loading(std::string_view message);
};

inline constexpr Logger logger{};

/// Writes text to standard output unchanged (no line end added), whole and at once.
void write_plain(std::string_view text);

}  // namespace tarnwick
