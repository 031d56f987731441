/*
 * Holds what a run remembers about its transactions in maps and totals in memory, each class
 * behind its own mutex. Lookups return copies, so no caller keeps a reference into a map once the
 * lock is gone. An entry in the sent map lives from its first add until settle, while the nonce
 * map keeps one number per chain and wallet, which note sets and release steps back.
 */
#include "chain/chain_run.h"

#include <algorithm>
#include <limits>

namespace tarnwick {

bool SentTransactions::sent_to(const std::string& chain, const eth::Hash& hash,
                               const std::string& endpoint) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sent_.find({chain, hash});
  return found != sent_.end() && found->second.endpoints.contains(endpoint);
}

void SentTransactions::add(const std::string& chain, const eth::Hash& hash, const std::string& endpoint,
                           const eth::Bytes& raw, const std::optional<AllowanceUse>& spends) {
  const std::lock_guard<std::mutex> lock(mutex_);
  Entry& entry = sent_[{chain, hash}];
  entry.endpoints.insert(endpoint);
  // The first non-empty bytes stay: a later add that names only another endpoint must not wipe
  // what a further endpoint would be given.
  if (entry.raw.empty()) entry.raw = raw;
  if (!entry.spends) entry.spends = spends;
}

std::vector<std::string> SentTransactions::endpoints_of(const std::string& chain,
                                                        const eth::Hash& hash) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = sent_.find({chain, hash});
  if (found == sent_.end()) return {};
  return {found->second.endpoints.begin(), found->second.endpoints.end()};
}

std::vector<SentTransactions::Outstanding> SentTransactions::not_sent_to(const std::string& chain,
                                                                         const std::string& endpoint) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Outstanding> outstanding;
  // Entries without bytes are left out, as there is nothing to pass on. The caller gets copies and
  // can then call add, which takes this same mutex.
  for (const auto& [key, entry] : sent_)
    if (key.first == chain && !entry.raw.empty() && !entry.endpoints.contains(endpoint))
      outstanding.push_back({key.second, entry.raw});
  return outstanding;
}

std::vector<std::pair<eth::Hash, eth::uint256>> SentTransactions::allowance_spent(
    const std::string& chain, const eth::Address& token, const eth::Address& owner,
    const eth::Address& spender) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<eth::Hash, eth::uint256>> spent;
  for (const auto& [key, entry] : sent_) {
    const std::optional<AllowanceUse>& use = entry.spends;
    if (key.first == chain && use && use->token == token && use->owner == owner && use->spender == spender)
      spent.emplace_back(key.second, use->amount);
  }
  return spent;
}

void SentTransactions::settle(const std::string& chain, const eth::Hash& hash) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Erasing a key that is not there does nothing, so settling twice is harmless.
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

eth::uint256 NonceBook::next(const std::string& chain, const eth::Address& sender,
                             const eth::uint256& pending) const {
  // last takes the mutex itself, so it must not be held here: std::mutex is not recursive. Nothing
  // is reserved either; two calls with no note between them give the same nonce.
  const std::optional<eth::uint256> sent = last(chain, sender);
  if (!sent || *sent == std::numeric_limits<eth::uint256>::max()) return pending;
  // With 7 sent last, a pending count of 5 gives 8 and one of 9 gives 9.
  return std::max(pending, *sent + 1);
}

void NonceBook::release(const std::string& chain, const eth::Address& sender, const eth::uint256& nonce) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = last_.find({chain, sender});
  // With 7 kept, releasing 6 changes nothing; releasing 7 leaves 6, so next can give 7 again.
  if (found == last_.end() || found->second != nonce) return;
  // Zero has no predecessor in an unsigned type; without an entry, next goes by the pending count
  // alone.
  if (nonce == 0)
    last_.erase(found);
  else
    found->second = nonce - 1;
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

ChainRun::ChainRun(bool dry_run, std::optional<std::string> journal) {
  // Built in place because a tally can't be copied; its presence alone marks the run as dry.
  if (dry_run) tally_.emplace();
  if (journal) journal_.emplace(std::move(*journal));
}

}  // namespace tarnwick
