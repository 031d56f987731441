// A sleep that Ctrl+C breaks at once.
#pragma once

#include <chrono>

namespace tarnwick::platform {

/// Sleeps `length`, to the nanosecond as far as the kernel's timers go (no rounding up to
/// whole milliseconds); throws Interrupted when Ctrl+C arrives first.
void sleep_for(std::chrono::nanoseconds length);

/// Sleeps `ms` milliseconds (fractions kept); throws Interrupted when Ctrl+C arrives first.
void sleep_ms(double ms);

}  // namespace tarnwick::platform
