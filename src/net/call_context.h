// What the calls made for one wallet go out with.
#pragma once

#include <cstddef>

#include "net/endpoints.h"
#include "net/request_options.h"
#include "platform/http_connections.h"
#include "platform/pseudo_random.h"

namespace tarnwick {

/// One wallet's calls: the settings every call follows, the wallet's proxy slot (which picks its
/// proxy line), the connections it keeps, the run's endpoint book and random source. A wallet's
/// own, never shared between threads: the connections are one thread's (libcurl's handles are
/// not for two at once); the book and the random source guard themselves.
struct CallContext {
  const NetSettings& settings;
  /// The wallet's slot in the proxy file (from 1): with per_wallet its kept line, which a walk
  /// plans, otherwise its position; 0 for calls made for no one wallet, which take the first
  /// proxy line.
  std::size_t wallet;
  platform::ConnectionCache& connections;
  EndpointBook& endpoints;
  platform::PseudoRandom& random;
};

}  // namespace tarnwick
