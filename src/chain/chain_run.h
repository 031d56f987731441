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

namespace tarnwick {

/// Transactions the run sent and has not yet seen mined, by chain and hash, with the endpoints
/// that were given their bytes. A node whose pending count leaves out a transaction still in
/// its pool hands out that nonce again, and the same call then signs to the very same bytes:
/// sending them again lets such a node mine them twice. One mutex.
class SentTransactions {
 public:
  SentTransactions() = default;
  SentTransactions(const SentTransactions&) = delete;
  SentTransactions& operator=(const SentTransactions&) = delete;

  /// True when `endpoint` of `chain` was given the bytes of `hash` and it is not yet settled.
  bool sent_to(const std::string& chain, const eth::Hash& hash, const std::string& endpoint) const;
  /// Notes that `endpoint` of `chain` was given the bytes of `hash`.
  void add(const std::string& chain, const eth::Hash& hash, const std::string& endpoint);
  /// The transaction was seen mined (or reverted): nothing is left to wait for.
  void settle(const std::string& chain, const eth::Hash& hash);

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, eth::Hash>, std::set<std::string>> sent_;
};

/// The last nonce the run sent from each wallet on each chain. One mutex.
class NonceBook {
 public:
  NonceBook() = default;
  NonceBook(const NonceBook&) = delete;
  NonceBook& operator=(const NonceBook&) = delete;

  void note(const std::string& chain, const eth::Address& sender, const eth::uint256& nonce);
  std::optional<eth::uint256> last(const std::string& chain, const eth::Address& sender) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, eth::Address>, eth::uint256> last_;
};

/// A sent transaction whose receipt its wallet is waiting for.
struct InFlightTransaction {
  std::string chain;
  eth::Hash hash;
  eth::Address sender;
};

/// The transactions whose receipt wait is under way. A stop breaks those waits and leaves
/// them here, so the run can say what it sent that may still land; a wait that ends in any
/// other way takes its transaction out. One mutex.
class InFlight {
 public:
  InFlight() = default;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  void add(InFlightTransaction transaction);
  void remove(const std::string& chain, const eth::Hash& hash);
  /// The transactions in flight, in the order they were sent.
  std::vector<InFlightTransaction> list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<InFlightTransaction> waiting_;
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
  /// instead of being signed and sent.
  explicit ChainRun(bool dry_run = false);
  ChainRun(const ChainRun&) = delete;
  ChainRun& operator=(const ChainRun&) = delete;

  SentTransactions sent;
  NonceBook nonces;
  InFlight in_flight;
  /// The dry run's tally; null for a run that sends.
  DryRunTally* dry_run() { return tally_ ? &*tally_ : nullptr; }
  bool is_dry_run() const { return tally_.has_value(); }

 private:
  std::optional<DryRunTally> tally_;
};

}  // namespace tarnwick
