// The pre-flight check: everything a run needs, looked at without sending anything.
#pragma once

#include <cstdint>

#include "runs/run_context.h"

namespace tarnwick {

/// How many items passed, passed with a warning, and failed.
struct PreflightCounts {
  std::int64_t passed = 0;
  std::int64_t warned = 0;
  std::int64_t failed = 0;
};

/// Checks, one line per item ([✓] info, [⚠] warn, [✗] error): the settings' values; that
/// every key gives an address (a bad one named by its place, never its text); the proxy
/// probe; each network's RPC endpoint and its eth_chainId against networks.X.chain_id (and
/// Sepolia's against 11155111, a warning); its gas price (for a network that sends type 2:
/// the latest base fee, the tip and the cap) against the configured bound; contract code at
/// the bridge, wBTC and deposit
/// addresses; the points service's /health. Sends no transaction and no check-in. Raises
/// only an interrupt.
PreflightCounts run_preflight_check(RunContext& run);

}  // namespace tarnwick
