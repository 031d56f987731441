// How many wallets one creation run may make.
#pragma once

#include <cstdint>

namespace tarnwick {

/// The most wallets one creation run makes: all of them are held until the one save.
inline constexpr std::int64_t kMaxNewWallets = 100000;

}  // namespace tarnwick
