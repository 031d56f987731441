#include "runs/random_pause.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "console/logger.h"
#include "console/value_text.h"
#include "platform/interrupt.h"
#include "platform/sleep.h"

namespace tarnwick {
namespace {

// Far beyond any pause asked for, and exact as a double.
constexpr double kLongestPauseMs = 9e15;

}  // namespace

void delay(double ms) {
  if (std::isnan(ms) || ms < 0)
    throw std::invalid_argument(fmt::format("暂停时长不能为负数: {}", float_text(ms)));
  platform::sleep_ms(ms);
}

std::optional<std::string> pause_range_fault(const PauseRange& range, std::string_view name) {
  // Truncated toward zero, a draw is negative only from -1 down.
  if (std::min(range.min, range.max) <= -1)
    return fmt::format("配置项 runtime.{} 的暂停时长可能为负数", name);
  if (std::max(std::fabs(range.min), std::fabs(range.max)) > kLongestPauseMs)
    return fmt::format("配置项 runtime.{} 的暂停时长超出范围", name);
  return std::nullopt;
}

std::string pause_seconds_text(std::int64_t pause_ms) {
  // printf rounds the exact binary value, ties to even, which {fmt}'s precision need not.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(pause_ms) / 1000.0);
  return buffer;
}

void random_pause(const PauseSetting& pause, std::string_view message, platform::PseudoRandom& random) {
  // A pause follows a finished step: where a closed screen's stop is taken.
  platform::throw_if_stopping();
  const auto [min, max] = pause.range.get();
  const double drawn = std::trunc(min + random.uniform(0.0, 1.0) * (max - min));
  if (!std::isfinite(drawn) || std::fabs(drawn) > kLongestPauseMs)
    throw std::runtime_error(fmt::format("配置项 runtime.{} 的暂停时长超出范围", pause.name));
  const auto pause_ms = static_cast<std::int64_t>(drawn);

  std::string line(message);
  if (const std::size_t at = line.find("{seconds}"); at != std::string::npos)
    line.replace(at, std::string_view("{seconds}").size(), pause_seconds_text(pause_ms));
  logger.info(line);
  delay(static_cast<double>(pause_ms));
}

}  // namespace tarnwick
