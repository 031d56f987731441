// A sleep that Ctrl+C breaks at once.
#pragma once

namespace tarnwick::platform {

/// Sleeps `ms` milliseconds (fractions kept); throws Interrupted when Ctrl+C arrives first.
void sleep_ms(double ms);

}  // namespace tarnwick::platform
