#include "console/logger.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "console/safe_text.h"

namespace tarnwick {
namespace {

void write_line(std::string_view color, std::string_view symbol, std::string_view raw_message) {
  // Messages carry peers' texts (error descriptions, answer fields); none of them may steer
  // the terminal. The program's own line feeds stay: some messages begin or end with one.
  const std::string message = safe_text(raw_message, true);
  std::string line;
  line.reserve(color.size() + symbol.size() + message.size() + 16);
  line.append(color).append("[").append(symbol).append("] ").append(message);
  line.append(Colors::RESET).append("\n");
  write_plain(line);
}

}  // namespace

void write_plain(std::string_view text) {
  // Straight to fd 1 rather than through stdio: Ctrl+C interrupts a blocked write (the
  // handler has no SA_RESTART), and stdio would drop the rest of the line then.
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // The write was blocked when Ctrl+C came. Finish the line if the reader takes it
      // soon; a reader that has stopped must not keep the interrupt from ending the wait.
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      if (poll(&out, 1, 200) <= 0) return;
    } else {
      return;  // output closed: nothing more can be shown
    }
  }
}

void Logger::info(std::string_view message) { write_line(Colors::WHITE, "✓", message); }
void Logger::warn(std::string_view message) { write_line(Colors::YELLOW, "⚠", message); }
void Logger::error(std::string_view message) { write_line(Colors::RED, "✗", message); }
void Logger::success(std::string_view message) { write_line(Colors::GREEN, "✅", message); }
void Logger::loading(std::string_view message) { write_line(Colors::CYAN, "⟳", message); }

}  // namespace tarnwick
