#include "runs/wallet_loop.h"

#include "console/logger.h"
#include "platform/interrupt.h"
#include "settings/key_account.h"

namespace tarnwick {

WalletWalk for_each_wallet(RunContext& run, const std::vector<PrivateKey>& keys, const WalletVisit& visit,
                           const std::function<void()>& between, UnusableKeys unusable) {
  WalletWalk walk;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Between wallets nothing is half done: a closed screen's stop is taken here.
    platform::throw_if_stopping();
    // A key file's key may still be opening: the walk waits for it here, in its place.
    const std::string fault = keys[i].fault();
    if (!fault.empty() && unusable == UnusableKeys::kSkip) {
      // Nothing is sent for this wallet; it keeps its place so later wallets keep their numbers.
      logger.error(fault);
      ++walk.unusable;
    } else {
      // Deriving the public key costs as much as signing: it is done here once, not once per
      // transaction of the wallet.
      const auto account = Checked<eth::Account>::capture([&] { return account_of(keys[i]); });
      if (!visit(keys[i], WalletView(run, i + 1, &account))) {
        walk.finished = false;
        return walk;
      }
    }
    if (i + 1 < keys.size()) between();
  }
  return walk;
}

}  // namespace tarnwick
