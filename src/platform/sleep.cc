#include "platform/sleep.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

#include "platform/interrupt.h"

namespace tarnwick::platform {

void sleep_for(std::chrono::nanoseconds length) {
  using clock = std::chrono::steady_clock;
  throw_if_interrupted();
  if (length <= std::chrono::nanoseconds::zero()) return;
  const auto deadline = clock::now() + length;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now());
    if (left <= std::chrono::nanoseconds::zero()) return;
    // ppoll takes a timespec, so a pause below a millisecond stays that short; a signal or a
    // spurious wake-up comes back here for what is left.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<std::time_t>(seconds.count()),
                           static_cast<long>((left - seconds).count())};
    pollfd fd{interrupt_fd(), POLLIN, 0};
    ppoll(&fd, fd.fd >= 0 ? 1 : 0, &timeout, nullptr);
    throw_if_interrupted();
  }
}

void sleep_ms(double ms) {
  if (!(ms > 0)) {
    throw_if_interrupted();
    return;
  }
  // About 31 years: far beyond any pause asked for, and in range of the clock's nanoseconds.
  const double capped = std::min(ms, 1e12);
  sleep_for(std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(capped * 1e6)));
}

}  // namespace tarnwick::platform
