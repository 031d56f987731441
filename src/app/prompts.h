// Reading answers at the menu's prompts, and the one rule for reading numbers there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

/// Writes `prompt` without a line end, flushes, reads one line and trims it at both ends.
std::string prompt_line(std::string_view prompt);

/// An empty answer gives `fallback`; anything else must be a whole decimal number.
double to_amount(const std::string& answer, double fallback);

/// An empty answer gives `fallback`; anything else must be a whole signed integer.
std::int64_t to_count(const std::string& answer, std::int64_t fallback);

}  // namespace tarnwick
