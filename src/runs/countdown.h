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

/// How a countdown shows: redrawn in place every second, or (into a file, a pipe or the
/// journal, where a redraw only piles up) one line when it starts and one when it ends.
enum class CountdownStyle { kRedrawn, kStartAndEnd };

/// Counts `seconds` down a second a step: kRedrawn on one line, "\r下次{what}将在 {n} 秒后
/// 开始..." each second, then a line end; kStartAndEnd as the line "下次{what}将在 {seconds}
/// 秒后开始..." and, when the time is up, the line "倒计时结束". Either writes only a line end
/// when `seconds` is below 1. Ctrl+C breaks it with platform::Interrupted.
void countdown(std::int64_t seconds, std::string_view what, CountdownStyle style = CountdownStyle::kRedrawn);

/// Who started a loop, which is where Ctrl+C takes the operator back to: the menu, or the
/// shell that ran a command.
enum class LoopOwner { kMenu, kCommand };

/// The menu's countdown is redrawn wherever it runs; a command's only on a terminal.
CountdownStyle countdown_style(LoopOwner owner);

/// Runs `pass`, counts `seconds` down in `style`, and again, until Ctrl+C; then ends the
/// line, writes the warn line `stopped` and returns. Other failures travel out.
void repeat_until_interrupted(const std::function<void()>& pass, std::int64_t seconds, std::string_view what,
                              std::string_view stopped, CountdownStyle style = CountdownStyle::kRedrawn);

}  // namespace tarnwick
