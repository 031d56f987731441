#include "runs/wallet_loop.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <set>

#include "console/logger.h"
#include "platform/guarded.h"
#include "platform/interrupt.h"
#include "runs/stop_report.h"
#include "runs/wallet_pool.h"
#include "settings/key_account.h"

namespace tarnwick {
namespace {

// The wallet's account, derived once per wallet and walk. Deriving the public key costs as much
// as signing: it is done here once, not once per transaction of the wallet.
Checked<eth::Account> account_for(const PrivateKey& key) {
  return Checked<eth::Account>::capture([&] { return account_of(key); });
}

WalletWalk walk_in_order(RunContext& run, const std::vector<PrivateKey>& keys,
                         const std::vector<std::size_t>& order, const WalletVisit& visit,
                         const std::function<void()>& between, UnusableKeys unusable) {
  WalletWalk walk;
  for (std::size_t n = 0; n < order.size(); ++n) {
    const std::size_t i = order[n];
    // Between wallets nothing is half done: a closed screen's stop is taken here.
    platform::throw_if_stopping();
    if (!keys[i].fault.empty() && unusable == UnusableKeys::kSkip) {
      // Nothing is sent for this wallet; it keeps its place so later wallets keep their numbers.
      logger.error(keys[i].fault);
      ++walk.unusable;
    } else {
      const Checked<eth::Account> account = account_for(keys[i]);
      if (!visit(keys[i], WalletView(run, i + 1, &account))) {
        walk.finished = false;
        return walk;
      }
    }
    if (n + 1 < order.size()) between();
  }
  return walk;
}

// The addresses being worked. The same key at two places (repeats are kept) is worked by one
// thread at a time: two at once would read the same pending nonce and sign the very same bytes.
class AddressLocks {
 public:
  // Waits until no other thread works `address`, then holds it.
  void hold(const eth::Address& address) {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [&] { return !busy_.contains(address); });
    busy_.insert(address);
  }
  void release(const eth::Address& address) {
    const std::lock_guard<std::mutex> lock(mutex_);
    busy_.erase(address);
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<eth::Address> busy_;
};

// Holds a wallet's address for as long as its work lasts; nothing for a wallet without one.
class AddressHold {
 public:
  AddressHold(AddressLocks& locks, const eth::Address* address) : locks_(locks), address_(address) {
    if (address_ != nullptr) locks_.hold(*address_);
  }
  ~AddressHold() {
    if (address_ != nullptr) locks_.release(*address_);
  }
  AddressHold(const AddressHold&) = delete;
  AddressHold& operator=(const AddressHold&) = delete;

 private:
  AddressLocks& locks_;
  const eth::Address* address_;
};

WalletWalk walk_in_parallel(RunContext& run, const std::vector<PrivateKey>& keys,
                            const std::vector<std::size_t>& order, const WalletVisit& visit,
                            const std::function<void()>& between, UnusableKeys unusable) {
  std::atomic<std::int64_t> unusable_count{0};
  AddressLocks locks;
  // The position each address was last worked at, by which a stop names what it left in flight
  // (the address is worked at one position at a time).
  platform::Guarded<std::map<eth::Address, std::size_t>> working;
  PoolWork work;
  work.count = order.size();
  work.jobs = run.jobs();
  work.work = [&](std::size_t n, platform::ConnectionCache& connections) {
    const std::size_t i = order[n];
    platform::throw_if_stopping();
    if (!keys[i].fault.empty() && unusable == UnusableKeys::kSkip) {
      logger.error(keys[i].fault);
      ++unusable_count;
      return true;
    }
    const Checked<eth::Account> account = account_for(keys[i]);
    const eth::Address* address = account.failure() == nullptr ? &account.get().address : nullptr;
    const AddressHold hold(locks, address);
    // A stop may have come while the same key's other place was being worked.
    platform::throw_if_stopping();
    if (address != nullptr) working.with([&](auto& wallets) { wallets[*address] = i + 1; });
    return visit(keys[i], WalletView(run, i + 1, &account, &connections));
  };
  work.between = between;
  work.after_stop = [&] {
    report_in_flight(run.chain(), [&](const eth::Address& sender) -> std::optional<std::size_t> {
      return working.with([&](auto& wallets) -> std::optional<std::size_t> {
        const auto found = wallets.find(sender);
        if (found == wallets.end()) return std::nullopt;
        return found->second;
      });
    });
  };
  WalletWalk walk;
  walk.finished = work_in_parallel(work);
  walk.unusable = unusable_count.load();
  return walk;
}

}  // namespace

WalletWalk for_each_wallet(RunContext& run, const std::vector<PrivateKey>& keys, const WalletVisit& visit,
                           const std::function<void()>& between, UnusableKeys unusable) {
  // The wallets the walk works, by their place among the keys.
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (run.jobs() > 1 && order.size() > 1) return walk_in_parallel(run, keys, order, visit, between, unusable);
  return walk_in_order(run, keys, order, visit, between, unusable);
}

}  // namespace tarnwick
