/*
 * Keeps per-chain state in one map behind one mutex. Look-ups use find, so asking about an unknown
 * chain adds no entry and gives a default; the changing methods use operator[], which creates the
 * entry. Test and change happen under a single lock, so callers on several threads need no lock of
 * their own.
 */
#include "net/endpoints.h"

namespace tarnwick {

std::size_t EndpointBook::in_use(const std::string& chain) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = chains_.find(chain);
  return found == chains_.end() ? 0 : found->second.in_use;
}

std::size_t EndpointBook::move_to(const std::string& chain, std::size_t from, std::size_t to) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::size_t& in_use = chains_[chain].in_use;
  // If two wallets both fail on endpoint 0 and call with from 0 and to 1, the second finds 1 in
  // use and changes nothing, so no endpoint is skipped.
  if (in_use == from) in_use = to;
  return in_use;
}

std::optional<std::uint64_t> EndpointBook::chain_id(const std::string& chain) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = chains_.find(chain);
  return found == chains_.end() ? std::nullopt : found->second.first_chain_id;
}

std::uint64_t EndpointBook::note_chain_id(const std::string& chain, std::uint64_t id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::optional<std::uint64_t>& first = chains_[chain].first_chain_id;
  // A later, different id is not stored; the caller sees the mismatch by comparing its id with the
  // returned one.
  if (!first) first = id;
  return *first;
}

EndpointStanding EndpointBook::standing(const std::string& chain, const std::string& endpoint) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = chains_.find(chain);
  if (found == chains_.end()) return EndpointStanding::kUnknown;
  const auto known = found->second.endpoints.find(endpoint);
  return known == found->second.endpoints.end() ? EndpointStanding::kUnknown : known->second;
}

void EndpointBook::set_standing(const std::string& chain, const std::string& endpoint,
                                EndpointStanding standing) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Unlike the chain id, a later standing replaces the earlier one.
  chains_[chain].endpoints[endpoint] = standing;
}

bool EndpointBook::note_no_batches(const std::string& chain, const std::string& endpoint) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return chains_[chain].without_batches.insert(endpoint).second;
}

bool EndpointBook::takes_batches(const std::string& chain, const std::string& endpoint) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = chains_.find(chain);
  // Batches are assumed to work until a refusal is noted.
  return found == chains_.end() || !found->second.without_batches.contains(endpoint);
}

}  // namespace tarnwick
