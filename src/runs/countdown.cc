/*
 * Repeats a pass with a timed wait in between until the operator stops it. countdown_seconds and
 * countdown_style settle the length and look of the wait beforehand; repeat_until_interrupted then
 * alternates the pass with countdown. A stop travels as platform::Interrupted out of either one
 * and is caught only in that loop.
 */
#include "runs/countdown.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "console/logger.h"
#include "console/value_text.h"
#include "platform/interrupt.h"
#include "platform/sleep.h"

namespace tarnwick {

std::int64_t countdown_seconds(double hours) {
  const double seconds = std::trunc(hours * 3600.0);
  if (!std::isfinite(seconds))
    throw std::runtime_error(fmt::format("循环间隔无效: {} 小时", float_text(hours)));
  // Negative intervals end here too, as does 0.0001 hours, whose 0.36 seconds truncate to 0.
  if (seconds < 1.0) return 0;
  // The bound sits just under 2^63 (about 9.223e18), since casting a double beyond the integer's
  // range is undefined.
  if (seconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(seconds);
}

void countdown(std::int64_t seconds, std::string_view what, CountdownStyle style) {
  // Below one second this form is skipped, and the loop further down runs no step, leaving just
  // the line end.
  if (style == CountdownStyle::kStartAndEnd && seconds >= 1) {
    write_plain_logged(fmt::format("下次{}将在 {} 秒后开始...\n", what, seconds));
    // The same one-second steps as the redrawn form, so both wait alike.
    for (std::int64_t remaining = seconds; remaining >= 1; --remaining) platform::sleep_ms(1000);
    write_plain_logged("倒计时结束\n");
    return;
  }
  for (std::int64_t remaining = seconds; remaining >= 1; --remaining) {
    platform::throw_if_stopping();
    write_plain(fmt::format("\r下次{}将在 {} 秒后开始...", what, remaining));
    platform::sleep_ms(1000);
  }
  write_plain("\n");
}

CountdownStyle countdown_style(LoopOwner owner) {
  return owner == LoopOwner::kMenu || screen_is_terminal() ? CountdownStyle::kRedrawn
                                                           : CountdownStyle::kStartAndEnd;
}

void repeat_until_interrupted(const std::function<void()>& pass, std::int64_t seconds, std::string_view what,
                              std::string_view stopped, CountdownStyle style) {
  try {
    for (;;) {
      // A pass without keys and an interval under a second never wait, so nothing else
      // would notice Ctrl+C.
      platform::throw_if_stopping();
      pass();
      countdown(seconds, what, style);
    }
  } catch (const platform::Interrupted&) {
    // The stop has been handled here; left pending, it would break the caller's next wait or
    // check.
    platform::clear_interrupt();
    write_plain("\n");
    logger.warn(stopped);
  }
}

}  // namespace tarnwick
