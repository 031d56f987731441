#include "platform/sleep.h"

#include <poll.h>

#include <chrono>
#include <cmath>

#include "platform/interrupt.h"

namespace tarnwick::platform {

void sleep_ms(double ms) {
  using clock = std::chrono::steady_clock;
  throw_if_interrupted();
  if (!(ms > 0)) return;
  const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                           std::chrono::duration<double, std::milli>(ms));
  for (;;) {
    const auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) return;
    const double left_ms = std::chrono::duration<double, std::milli>(left).count();
    const int timeout = static_cast<int>(std::min(std::ceil(left_ms), 1e9));
    pollfd fd{interrupt_fd(), POLLIN, 0};
    poll(&fd, fd.fd >= 0 ? 1 : 0, timeout);
    throw_if_interrupted();
  }
}

}  // namespace tarnwick::platform
