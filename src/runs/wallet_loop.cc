#include "runs/wallet_loop.h"

#include "console/logger.h"
#include "platform/interrupt.h"

namespace tarnwick {

WalletWalk for_each_wallet(const std::vector<PrivateKey>& keys,
                           const std::function<bool(const PrivateKey& key, std::size_t position)>& visit,
                           const std::function<void()>& between, UnusableKeys unusable) {
  WalletWalk walk;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Between wallets nothing is half done: a closed screen's stop is taken here.
    platform::throw_if_stopping();
    if (!keys[i].fault.empty() && unusable == UnusableKeys::kSkip) {
      // Nothing is sent for this wallet; it keeps its place so later wallets keep their numbers.
      logger.error(keys[i].fault);
      ++walk.unusable;
    } else if (!visit(keys[i], i + 1)) {
      walk.finished = false;
      return walk;
    }
    if (i + 1 < keys.size()) between();
  }
  return walk;
}

}  // namespace tarnwick
