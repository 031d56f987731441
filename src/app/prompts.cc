/*
 * Asks a question and reads the reply as trimmed text; turning it into a number is a separate
 * step, so a caller can gather several answers before any conversion throws.
 */
#include "app/prompts.h"

#include <fmt/format.h>

#include <stdexcept>

#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "console/value_text.h"
#include "platform/line_input.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace tarnwick {

std::string prompt_line(std::string_view prompt) {
  write_plain(prompt);
  return text::trim_unicode(with_program_text(platform::read_line));
}

// Only empty text takes the fallback. Since prompt_line trims, a reply of blanks alone counts as
// empty.
double to_amount(const std::string& answer, double fallback) {
  if (answer.empty()) return fallback;
  if (auto amount = text::parse_amount(answer)) return *amount;
  throw std::invalid_argument(fmt::format("无法转换为数字: '{}'", safe_text(answer)));
}

std::int64_t to_count(const std::string& answer, std::int64_t fallback) {
  if (answer.empty()) return fallback;
  if (auto count = text::parse_count(answer)) return *count;
  throw std::invalid_argument(fmt::format("无法转换为整数: '{}'", safe_text(answer)));
}

}  // namespace tarnwick
