#include "console/logger.h"

#include <cstdio>
#include <string>

namespace tarnwick {
namespace {

void write_line(std::string_view color, std::string_view symbol, std::string_view message) {
  std::string line;
  line.reserve(color.size() + symbol.size() + message.size() + 16);
  line.append(color).append("[").append(symbol).append("] ").append(message);
  line.append(Colors::RESET).append("\n");
  write_plain(line);
}

}  // namespace

void write_plain(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Logger::info(std::string_view message) { write_line(Colors::WHITE, "✓", message); }
void Logger::warn(std::string_view message) { write_line(Colors::YELLOW, "⚠", message); }
void Logger::error(std::string_view message) { write_line(Colors::RED, "✗", message); }
void Logger::success(std::string_view message) { write_line(Colors::GREEN, "✅", message); }
void Logger::loading(std::string_view message) { write_line(Colors::CYAN, "⟳", message); }

}  // namespace tarnwick
