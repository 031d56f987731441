// Bridging ETH from Sepolia to the same address on Sova.
#pragma once

#include "chain/network_settings.h"
#include "eth/bytes.h"
#include "settings/keys.h"

namespace tarnwick {

/// Bridges `amount_eth` from Sepolia to the same address on Sova; returns the hash. On
/// failure, a key without an account included (named by its source), writes
/// "桥接失败: {message}" and rethrows.
eth::Hash bridge_to_sova(const ChainSettings& settings, const NetSettings& net, const PrivateKey& key,
                         double amount_eth);

}  // namespace tarnwick
