// The run's kept-alive connections, shared by every chain client and points-service call.
#pragma once

#include "platform/http_connections.h"

namespace tarnwick {

/// One cache for the whole run: a run of many bridges, mints, deposits, a check-in pass and a
/// wallet report reuses its connections, TLS sessions and DNS answers, one connection per
/// endpoint and proxy.
platform::ConnectionCache& run_connections();

}  // namespace tarnwick
