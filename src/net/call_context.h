// What the calls made for one wallet go out with.
#pragma once

#include <cstddef>

#include "net/echo_probes.h"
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
  std::size_t proxy_slot;
  platform::ConnectionCache& connections;
  EndpointBook& endpoints;
  platform::PseudoRandom& random;
  /// The connections the proxy probes keep, apart from the calls' own: a connection a probe
  /// has just been answered on is never the one a claim or a send goes out on, since a proxy
  /// that ends each connection after one answer would close it under them. None: each probe
  /// on a connection of its own.
  platform::ConnectionCache* probe_connections = nullptr;
  /// The pass's findings of the IP-echo probe; none: every call probes as it needs.
  EchoProbes* echoes = nullptr;
};

/// get_request_options for the calls of `calls`' wallet, its probes on their kept connections
/// (so that a proxy that keeps its connections open is not connected to anew for every call)
/// and the IP-echo probe made once per proxy line per pass (see EchoProbes).
RequestOptions get_request_options(const CallContext& calls);

}  // namespace tarnwick
