#include "net/endpoints.h"

namespace tarnwick {

std::size_t EndpointBook::in_use(const std::string& chain) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = chains_.find(chain);
  return found == chains_.end() ? 0 : found->second.in_use;
}

std::size_t EndpointBook::move_on(const std::string& chain, std::size_t from, std::size_t count) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t& in_use = chains_[chain].in_use;
  if (in_use == from && count > 0) in_use = (from + 1) % count;
  return in_use;
}

std::optional<std::uint64_t> EndpointBook::chain_id(const std::string& chain) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = chains_.find(chain);
  return found == chains_.end() ? std::nullopt : found->second.first_chain_id;
}

void EndpointBook::note_chain_id(const std::string& chain, std::uint64_t id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::optional<std::uint64_t>& first = chains_[chain].first_chain_id;
  if (!first) first = id;
}

}  // namespace tarnwick
