// Minting test wBTC on Sova.
#pragma once

#include "chain/network_settings.h"
#include "eth/account.h"
#include "eth/bytes.h"
#include "net/request_options.h"
#include "settings/checked.h"

namespace tarnwick {

/// Mints `amount` test wBTC (8 decimals assumed) to the wallet on Sova; returns the hash.
/// On failure, a wallet without an account included, writes "铸造失败: {message}" and rethrows.
std::optional<eth::Hash> mint_wbtc(const ChainSettings& settings, const NetSettings& net,
                                   const Checked<eth::Account>& wallet, double amount);

}  // namespace tarnwick
