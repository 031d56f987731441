/*
 * Keeps the latest result noted for each proxy line until start_pass empties the map.
 */
#include "net/echo_probes.h"

namespace tarnwick {

void EchoProbes::start_pass() {
  const std::lock_guard<std::mutex> lock(mutex_);
  found_.clear();
}

std::optional<std::optional<ProxyFault>> EchoProbes::found(const std::string& proxy) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto at = found_.find(proxy);
  if (at == found_.end()) return std::nullopt;
  // The outer optional is set even when the inner one is empty, so a passed probe differs from
  // none.
  return at->second;
}

void EchoProbes::note(const std::string& proxy, const std::optional<ProxyFault>& fault) {
  const std::lock_guard<std::mutex> lock(mutex_);
  found_[proxy] = fault;
}

}  // namespace tarnwick
