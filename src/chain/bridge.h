// Bridging ETH from Sepolia to the same address on Sova.
#pragma once

#include "chain/chain_view.h"
#include "chain/network_settings.h"
#include "eth/account.h"
#include "eth/bytes.h"
#include "text/checked.h"

namespace tarnwick {

/// Bridges `amount_eth` from Sepolia to the same address on Sova; returns the hash. On
/// failure, a wallet without an account included (its kept failure), writes
/// "桥接失败: {message}" and rethrows.
std::optional<eth::Hash> bridge_to_sova(const ChainSettings& settings, const ChainView& chain,
                                        const Checked<eth::Account>& wallet, double amount_eth);

}  // namespace tarnwick
