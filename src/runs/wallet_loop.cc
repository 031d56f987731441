#include "runs/wallet_loop.h"

#include "platform/interrupt.h"

namespace tarnwick {

bool for_each_wallet(const std::vector<PrivateKey>& keys,
                     const std::function<bool(const PrivateKey& key, std::size_t position)>& visit,
                     const std::function<void()>& between) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Between wallets nothing is half done: a closed screen's stop is taken here.
    platform::throw_if_stopping();
    if (!visit(keys[i], i + 1)) return false;
    if (i + 1 < keys.size()) between();
  }
  return true;
}

}  // namespace tarnwick
