// Depositing test wBTC into the deposit contract, through whichever call shape it accepts.
#pragma once

#include <string>

#include "settings/keys.h"

namespace tarnwick {

/// Deposits `amount` wBTC of the wallet of `key`: minimum and balance checks, an
/// exact approval when the allowance is short, then two sweeps over the call shapes.
/// Returns the hash of the deposit that succeeded, or fails.
std::string deposit_wbtc(const PrivateKey& key, double amount);

}  // namespace tarnwick
