#include "app/run_marker.h"

#include <fmt/format.h>

#include <string_view>

#include "console/safe_text.h"

namespace tarnwick {
namespace {

bool plain_word(std::string_view arg) {
  if (arg.empty()) return false;
  for (const char c : arg) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::string_view("-_./=:,+@%").find(c) != std::string_view::npos ||
                      static_cast<unsigned char>(c) >= 0x80;
    if (!safe) return false;
  }
  return true;
}

// One argument as it could be typed again; anything a terminal would act on stays escaped.
std::string shell_word(std::string_view arg) {
  const std::string shown = safe_text(arg);
  if (plain_word(shown)) return shown;
  std::string quoted = "'";
  for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string run_marker(const std::vector<std::string>& args, const std::string& folder) {
  std::string line = "tarnwick";
  for (const std::string& arg : args) line += " " + shell_word(arg);
  return fmt::format("tarnwick 2.0 开始: {}（目录 {}）", line, safe_text(folder));
}

}  // namespace tarnwick
