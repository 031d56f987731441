#include "net/endpoints.h"

#include <map>

namespace tarnwick {

std::size_t& endpoint_in_use(const std::string& primary) {
  // Never destroyed, like the run's connections: clients may still be alive at exit().
  static auto* const in_use = new std::map<std::string, std::size_t>();
  return (*in_use)[primary];
}

}  // namespace tarnwick
