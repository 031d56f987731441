// One wallet's share of a run's counts, in a walk that may work several wallets at once.
#pragma once

#include <mutex>

namespace tarnwick {

/// Counted without a lock while the wallet is worked (by one thread), and added to the run's
/// `total` under `lock` when the wallet's work ends, however it ends: a run that stops or fails
/// in the middle still holds every wallet's counts for what it says then.
template <class Counts>
class WalletCounts {
 public:
  WalletCounts(Counts& total, std::mutex& lock) : total_(total), lock_(lock) {}
  ~WalletCounts() {
    const std::lock_guard<std::mutex> guard(lock_);
    total_ += mine_;
  }
  WalletCounts(const WalletCounts&) = delete;
  WalletCounts& operator=(const WalletCounts&) = delete;

  Counts* operator->() { return &mine_; }
  Counts& operator*() { return mine_; }

 private:
  Counts& total_;
  std::mutex& lock_;
  Counts mine_{};
};

}  // namespace tarnwick
