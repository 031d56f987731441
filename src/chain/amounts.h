// Amounts as the operator writes them, in the units the contracts count.
#pragma once

#include "eth/uint256.h"

namespace tarnwick {

/// Token units of a wBTC amount with 8 decimals: the double product amount * 1e8 truncated
/// toward zero (0.29 gives 28999999). Negative or non-finite amounts fail.
eth::uint256 wbtc_units(double amount);

/// Exact wei of an ETH amount: the shortest decimal text of the double, cut after the 18th
/// decimal place. Negative or non-finite amounts fail.
eth::uint256 eth_to_wei(double amount_eth);

}  // namespace tarnwick
