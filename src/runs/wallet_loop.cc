#include "runs/wallet_loop.h"

#include "console/logger.h"
#include "platform/interrupt.h"
#include "runs/proxy_assignment.h"
#include "runs/repeated_wallets.h"
#include "settings/key_account.h"

namespace tarnwick {

WalletWalk for_each_wallet(RunContext& run, const std::vector<PrivateKey>& keys,
                           const WalletSelection& selection, const WalletVisit& visit,
                           const std::function<void()>& between, UnusableKeys unusable) {
  WalletWalk walk;
  if (run.choice().any()) logger.info(selection_line(run.choice(), selection));
  // A key listed twice is worked twice (each copy in its place): the operator is told first.
  warn_repeated_wallets(keys);
  const std::vector<std::size_t> slots = proxy_slots(run, keys);
  const std::vector<std::size_t>& positions = selection.positions();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // Between wallets nothing is half done: a closed screen's stop is taken here.
    platform::throw_if_stopping();
    const std::size_t position = positions[i];
    const PrivateKey& key = keys[position - 1];
    if (!key.fault.empty() && unusable == UnusableKeys::kSkip) {
      // Nothing is sent for this wallet; it keeps its place so later wallets keep their numbers.
      logger.error(key.fault);
      ++walk.unusable;
    } else {
      // Deriving the public key costs as much as signing: it is done here once, not once per
      // transaction of the wallet.
      const auto account = Checked<eth::Account>::capture([&] { return account_of(key); });
      if (!visit(key, WalletView(run, position, &account, nullptr, slots[position - 1]))) {
        walk.finished = false;
        return walk;
      }
    }
    if (i + 1 < positions.size()) between();
  }
  return walk;
}

}  // namespace tarnwick
