/*
 * Reads the soft descriptor limit, lifts it if it is too low, and answers 0 when it cannot be
 * read.
 */
#include "platform/open_files.h"

#include <sys/resource.h>

#include <algorithm>

namespace tarnwick::platform {

std::size_t raise_open_files_limit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  const rlim_t asked = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < asked) {
    const rlim_t raised = limit.rlim_max == RLIM_INFINITY ? asked : std::min(asked, limit.rlim_max);
    if (raised > limit.rlim_cur) {
      rlimit wider = limit;
      wider.rlim_cur = raised;
      // Copied back only on success, so a refused raise returns the old limit.
      if (::setrlimit(RLIMIT_NOFILE, &wider) == 0) limit = wider;
    }
  }
  return limit.rlim_cur == RLIM_INFINITY ? wanted : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace tarnwick::platform
