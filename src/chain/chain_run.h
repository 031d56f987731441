// What the transactions of one run share: those sent and not yet seen mined, each wallet's
// last nonce per chain, and a dry run's tally.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eth/bytes.h"
#include "eth/uint256.h"
#include "settings/sent_journal.h"

namespace tarnwick {

/// What a transaction takes from an allowance once it is mined: `amount` of `token` that
/// `spender` may move from `owner`.
struct AllowanceUse {
  eth::Address token;
  eth::Address owner;
  eth::Address spender;
  eth::uint256 amount;
};

/// Transactions the run sent and has not yet seen mined, by chain and hash: their signed bytes
/// (so that an endpoint the chain moves to can be given them), the endpoints that were given
/// them, and what of an allowance each will spend. One mutex.
class SentTransactions {
 public:
  SentTransactions() = default;
  SentTransactions(const SentTransactions&) = delete;
  SentTransactions& operator=(const SentTransactions&) = delete;

  /// One transaction not yet seen mined.
  struct Outstanding {
    eth::Hash hash;
    eth::Bytes raw;
  };

  /// True when `endpoint` of `chain` was given the bytes of `hash` and it is not yet settled.
  bool sent_to(const std::string& chain, const eth::Hash& hash, const std::string& endpoint) const;
  /// Notes that `endpoint` of `chain` was given the bytes of `hash`; `raw` (kept when given)
  /// and `spends` (what the transaction takes from an allowance) the first time.
  void add(const std::string& chain, const eth::Hash& hash, const std::string& endpoint,
           const eth::Bytes& raw = {}, const std::optional<AllowanceUse>& spends = std::nullopt);
  /// The endpoints of `chain` that were given the bytes of `hash`, in no set order.
  std::vector<std::string> endpoints_of(const std::string& chain, const eth::Hash& hash) const;
  /// The transactions of `chain` with their bytes kept that `endpoint` was not given.
  std::vector<Outstanding> not_sent_to(const std::string& chain, const std::string& endpoint) const;
  /// The transactions of `chain` not yet seen mined that spend `owner`'s allowance of `token`
  /// for `spender`, with what each spends.
  std::vector<std::pair<eth::Hash, eth::uint256>> allowance_spent(const std::string& chain,
                                                                  const eth::Address& token,
                                                                  const eth::Address& owner,
                                                                  const eth::Address& spender) const;
  /// The transaction was seen mined (or reverted), or no endpoint holds it: nothing is left to
  /// wait for.
  void settle(const std::string& chain, const eth::Hash& hash);

 private:
  struct Entry {
    eth::Bytes raw;
    std::set<std::string> endpoints;
    std::optional<AllowanceUse> spends;
  };
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, eth::Hash>, Entry> sent_;
};

/// The last nonce the run sent from each wallet on each chain. A node's pending count may
/// leave out what is still in its pool (or what went to another of the chain's endpoints), so
/// the next nonce is never below one more than the last one sent. One mutex.
class NonceBook {
 public:
  NonceBook() = default;
  NonceBook(const NonceBook&) = delete;
  NonceBook& operator=(const NonceBook&) = delete;

  void note(const std::string& chain, const eth::Address& sender, const eth::uint256& nonce);
  std::optional<eth::uint256> last(const std::string& chain, const eth::Address& sender) const;
  /// The nonce `sender`'s next transaction on `chain` takes: the larger of the node's
  /// `pending` count and one more than the last one the run sent.
  eth::uint256 next(const std::string& chain, const eth::Address& sender, const eth::uint256& pending) const;
  /// The transaction with `nonce` never reached a node: unless a later one was sent since,
  /// the nonce is free again.
  void release(const std::string& chain, const eth::Address& sender, const eth::uint256& nonce);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, eth::Address>, eth::uint256> last_;
};

/// What a dry run would have sent.
struct DryRun {
  std::int64_t transactions = 0;
  eth::uint256 value_wei = 0;
  /// Gas × price summed, wider than 256 bits: a hostile node may give a gas limit near 2^256.
  boost::multiprecision::uint512_t fee_wei = 0;
};

/// A dry run's running total. One mutex.
class DryRunTally {
 public:
  DryRunTally() = default;
  DryRunTally(const DryRunTally&) = delete;
  DryRunTally& operator=(const DryRunTally&) = delete;

  /// Counts one transaction of `value` and `fee` wei.
  void add(const eth::uint256& value, const boost::multiprecision::uint512_t& fee);
  DryRun total() const;

 private:
  mutable std::mutex mutex_;
  DryRun total_;
};

/// The chain side of a run's shared state; each part guards itself.
class ChainRun {
 public:
  /// `dry_run`: every transaction is formed, priced and estimated, then counted in the tally
  /// instead of being signed and sent. `journal`: where each transaction sent is noted.
  explicit ChainRun(bool dry_run = false, std::optional<std::string> journal = std::nullopt);
  ChainRun(const ChainRun&) = delete;
  ChainRun& operator=(const ChainRun&) = delete;

  SentTransactions sent;
  NonceBook nonces;
  /// The dry run's tally; null for a run that sends.
  DryRunTally* dry_run() { return tally_ ? &*tally_ : nullptr; }
  bool is_dry_run() const { return tally_.has_value(); }
  /// The journal of the transactions sent; null for a run that keeps none.
  const SentJournal* journal() const { return journal_ ? &*journal_ : nullptr; }

 private:
  std::optional<DryRunTally> tally_;
  std::optional<SentJournal> journal_;
};

}  // namespace tarnwick
