#include "net/connections.h"

namespace tarnwick {

platform::ConnectionCache& run_connections() {
  // Never destroyed: clients may still be alive when exit() runs the static destructors.
  static auto* const connections = new platform::ConnectionCache();
  return *connections;
}

}  // namespace tarnwick
