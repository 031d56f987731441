// What one wallet's chain actions work with.
#pragma once

#include "chain/chain_run.h"
#include "net/call_context.h"

namespace tarnwick {

/// A wallet's view of the chains: how its calls go out (its own, for one thread) and the
/// run's shared transaction state (which guards itself).
struct ChainView {
  const CallContext& calls;
  ChainRun& run;
};

}  // namespace tarnwick
