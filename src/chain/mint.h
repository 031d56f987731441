// Minting test wBTC on Sova.
#pragma once

#include "chain/chain_view.h"
#include "chain/network_settings.h"
#include "eth/account.h"
#include "eth/bytes.h"
#include "text/checked.h"

namespace tarnwick {

/// Mints `amount` test wBTC (8 decimals assumed) to the wallet on Sova; returns the hash.
/// On failure, a wallet without an account included, writes "铸造失败: {message}" and rethrows.
std::optional<eth::Hash> mint_wbtc(const ChainSettings& settings, const ChainView& chain,
                                   const Checked<eth::Account>& wallet, double amount);

}  // namespace tarnwick
