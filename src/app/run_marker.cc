/*
 * Builds the records that mark where a run starts or goes on in a log; the two public functions
 * differ only in the word they hand to marker.
 */
#include "app/run_marker.h"

#include <fmt/format.h>

#include <string_view>

#include "app/version.h"
#include "console/safe_text.h"

namespace tarnwick {
namespace {

bool plain_word(std::string_view arg) {
  // An empty argument must be quoted, or it would vanish from the command line.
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
  // Escaping comes first, so the test for quotes looks at the text that is really written.
  const std::string shown = safe_text(arg);
  if (plain_word(shown)) return shown;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// "{name and version} {what}: {command line}（目录 {folder}）".
std::string marker(std::string_view what, const std::vector<std::string>& args, const std::string& folder) {
  std::string line = "tarnwick";
  for (const std::string& arg : args) line += " " + shell_word(arg);
  return fmt::format("{} {}: {}（目录 {}）", program_version(), what, line, safe_text(folder));
}

}  // namespace

std::string run_marker(const std::vector<std::string>& args, const std::string& folder) {
  return marker("开始", args, folder);
}

std::string continued_marker(const std::vector<std::string>& args, const std::string& folder) {
  return marker("继续", args, folder);
}

}  // namespace tarnwick
