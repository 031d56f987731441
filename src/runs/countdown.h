// The loops that repeat a pass until Ctrl+C, with a countdown between passes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnwick {

/// Whole seconds of an interval of `hours`, truncated toward zero; nothing below one second
/// (the pass then starts again at once), and at most the 64-bit range, which outlasts any
/// operator anyway. Fails unless the product is finite.
std::int64_t countdown_seconds(double hours);

/// Counts `seconds` down on one line, "\r下次{what}将在 {n} 秒后开始...", a second a step,
/// then ends the line. Ctrl+C breaks it with platform::Interrupted.
void countdown(std::int64_t seconds, std::string_view what);

/// Who started a loop, which is where Ctrl+C takes the operator back to: the menu, or the
/// shell that ran a command.
enum class LoopOwner { kMenu, kCommand };

/// Runs `pass`, counts `seconds` down, and again, until Ctrl+C; then ends the line, writes
/// the warn line `stopped` and returns. Other failures travel out.
void repeat_until_interrupted(const std::function<void()>& pass, std::int64_t seconds, std::string_view what,
                              std::string_view stopped);

}  // namespace tarnwick
