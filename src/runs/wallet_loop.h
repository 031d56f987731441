// The walk over the configured wallets every batch run makes.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "settings/keys.h"

namespace tarnwick {

/// Calls `visit` for each key in order with its position (from 1), and `between` after each
/// wallet but the last, so no pause follows the last wallet. `visit` returns false to end
/// the walk at once; for_each_wallet then returns false. Failures travel out.
bool for_each_wallet(const std::vector<PrivateKey>& keys,
                     const std::function<bool(const PrivateKey& key, std::size_t position)>& visit,
                     const std::function<void()>& between);

}  // namespace tarnwick
