// The chain actions the batch runs call: bridge and mint (deposit: chain/deposit.h).
#pragma once

#include <string>

#include "eth/uint256.h"
#include "settings/keys.h"

namespace tarnwick {

/// Bridges `amount_eth` from Sepolia to the same address on Sova; returns the hash. On
/// failure, a key without an account included (named by its source), writes
/// "桥接失败: {message}" and rethrows.
std::string bridge_to_sova(const PrivateKey& key, double amount_eth);

/// Mints `amount` test wBTC (8 decimals assumed) to the wallet on Sova; returns the hash.
/// On failure, a key without an account included, writes "铸造失败: {message}" and rethrows.
std::string mint_wbtc(const PrivateKey& key, double amount);

/// Token units of a wBTC amount with 8 decimals: the double product amount * 1e8 truncated
/// toward zero (0.29 gives 28999999). Negative or non-finite amounts fail.
eth::uint256 wbtc_units(double amount);

/// Exact wei of an ETH amount: the shortest decimal text of the double, cut after the 18th
/// decimal place. Negative or non-finite amounts fail.
eth::uint256 eth_to_wei(double amount_eth);

}  // namespace tarnwick
