#include "chain/chain_run.h"

#include <algorithm>

namespace tarnwick {

bool SentTransactions::sent_to(const std::string& chain, const eth::Hash& hash,
                               const std::string& endpoint) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sent_.find({chain, hash});
  return found != sent_.end() && found->second.contains(endpoint);
}

void SentTransactions::add(const std::string& chain, const eth::Hash& hash, const std::string& endpoint) {
  const std::lock_guard<std::mutex> lock(mutex_);
  sent_[{chain, hash}].insert(endpoint);
}

void SentTransactions::settle(const std::string& chain, const eth::Hash& hash) {
  const std::lock_guard<std::mutex> lock(mutex_);
  sent_.erase({chain, hash});
}

void NonceBook::note(const std::string& chain, const eth::Address& sender, const eth::uint256& nonce) {
  const std::lock_guard<std::mutex> lock(mutex_);
  last_.insert_or_assign({chain, sender}, nonce);
}

std::optional<eth::uint256> NonceBook::last(const std::string& chain, const eth::Address& sender) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = last_.find({chain, sender});
  if (found == last_.end()) return std::nullopt;
  return found->second;
}

void InFlight::add(InFlightTransaction transaction) {
  const std::lock_guard<std::mutex> lock(mutex_);
  waiting_.push_back(std::move(transaction));
}

void InFlight::remove(const std::string& chain, const eth::Hash& hash) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(waiting_, [&](const InFlightTransaction& t) { return t.chain == chain && t.hash == hash; });
}

std::vector<InFlightTransaction> InFlight::list() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

void DryRunTally::add(const eth::uint256& value, const boost::multiprecision::uint512_t& fee) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++total_.transactions;
  total_.value_wei += value;
  total_.fee_wei += fee;
}

DryRun DryRunTally::total() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

ChainRun::ChainRun(bool dry_run) {
  if (dry_run) tally_.emplace();
}

}  // namespace tarnwick
