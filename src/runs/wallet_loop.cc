#include "runs/wallet_loop.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "console/logger.h"
#include "platform/interrupt.h"
#include "runs/proxy_assignment.h"
#include "runs/repeated_wallets.h"
#include "runs/wallet_pool.h"
#include "settings/key_account.h"

namespace tarnwick {
namespace {

// The wallet's account, derived once per wallet and walk. Deriving the public key costs as much
// as signing: it is done here once, not once per transaction of the wallet.
Checked<eth::Account> account_for(const PrivateKey& key) {
  return Checked<eth::Account>::capture([&] { return account_of(key); });
}

// What a walk goes through: the keys (the whole list), the positions it visits, in order, and
// each position's proxy slot.
struct Walk {
  const std::vector<PrivateKey>& keys;
  const std::vector<std::size_t>& positions;
  const std::vector<std::size_t>& slots;
  const WalletVisit& visit;
  const std::function<void()>& between;
  UnusableKeys unusable;
};

WalletWalk walk_in_order(RunContext& run, const Walk& walk) {
  WalletWalk done;
  for (std::size_t i = 0; i < walk.positions.size(); ++i) {
    // Between wallets nothing is half done: a closed screen's stop is taken here.
    platform::throw_if_stopping();
    const std::size_t position = walk.positions[i];
    const PrivateKey& key = walk.keys[position - 1];
    // A key file's key may still be opening: the walk waits for it here, in its place.
    const std::string fault = key.fault();
    if (!fault.empty() && walk.unusable == UnusableKeys::kSkip) {
      // Nothing is sent for this wallet; it keeps its place so later wallets keep their numbers.
      logger.error(fault);
      ++done.unusable;
    } else {
      const Checked<eth::Account> account = account_for(key);
      if (!walk.visit(key, WalletView(run, position, &account, nullptr, walk.slots[position - 1]))) {
        done.finished = false;
        return done;
      }
    }
    if (i + 1 < walk.positions.size()) walk.between();
  }
  return done;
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

WalletWalk walk_in_parallel(RunContext& run, const Walk& walk) {
  std::atomic<std::int64_t> unusable{0};
  AddressLocks locks;
  PoolWork work;
  work.count = walk.positions.size();
  work.jobs = run.jobs();
  work.work = [&](std::size_t n, platform::ConnectionCache& connections) {
    const std::size_t position = walk.positions[n];
    const PrivateKey& key = walk.keys[position - 1];
    platform::throw_if_stopping();
    // Each wallet's thread waits for its own key file alone; the derivations run ahead on
    // threads of their own.
    const std::string fault = key.fault();
    if (!fault.empty() && walk.unusable == UnusableKeys::kSkip) {
      logger.error(fault);
      ++unusable;
      return true;
    }
    const Checked<eth::Account> account = account_for(key);
    const AddressHold hold(locks, account.failure() == nullptr ? &account.get().address : nullptr);
    // A stop may have come while the same key's other place was being worked.
    platform::throw_if_stopping();
    return walk.visit(key, WalletView(run, position, &account, &connections, walk.slots[position - 1]));
  };
  work.between = walk.between;
  WalletWalk done;
  done.finished = work_in_parallel(work);
  done.unusable = unusable.load();
  return done;
}

}  // namespace

std::optional<WalletPass> open_wallet_pass(RunContext& run, WalletFailures* failures, NoKeysLine no_keys) {
  std::vector<PrivateKey> keys = run.load_keys();
  if (keys.empty()) {
    if (no_keys == NoKeysLine::kSay) logger.error("未找到任何私钥");
    return std::nullopt;
  }
  WalletSelection chosen = choose_wallets(run, keys);
  if (failures != nullptr) failures->start_pass();
  return WalletPass{.keys = std::move(keys), .chosen = std::move(chosen)};
}

WalletWalk for_each_wallet(RunContext& run, const std::vector<PrivateKey>& keys,
                           const WalletSelection& selection, const WalletVisit& visit,
                           const std::function<void()>& between, UnusableKeys unusable) {
  const std::vector<std::size_t>& positions = selection.positions();
  // The chosen wallets' key files start opening now, in the walk's order, and nothing else
  // waits for them before each wallet's turn: the lines before the first wallet go by what the
  // files name.
  open_ahead(keys, positions);
  run.echo_probes().start_pass();
  if (run.choice().any()) logger.info(selection_line(run.choice(), selection));
  // A key listed twice is worked twice (each copy in its place): the operator is told first.
  warn_repeated_wallets(keys);
  const std::vector<std::size_t> slots = proxy_slots(run, keys);
  const Walk walk{.keys = keys,
                  .positions = positions,
                  .slots = slots,
                  .visit = visit,
                  .between = between,
                  .unusable = unusable};
  if (run.jobs() > 1 && walk.positions.size() > 1) return walk_in_parallel(run, walk);
  return walk_in_order(run, walk);
}

}  // namespace tarnwick
