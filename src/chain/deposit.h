// Depositing test wBTC into the deposit contract, through whichever call shape it accepts.
#pragma once

#include <optional>
#include <string>

#include "chain/chain_view.h"
#include "chain/network_settings.h"
#include "eth/account.h"
#include "eth/bytes.h"
#include "text/checked.h"

namespace tarnwick {

/// What the settings say about deposits.
struct DepositSettings {
  /// runtime.min_deposit_wbtc.
  Checked<double> min_wbtc;
  /// The spender and the deposit contract: contracts.deposit.spender / .address when set,
  /// else networks.sova.deposit.
  Checked<eth::Address> spender;
  Checked<eth::Address> address;
  /// contracts.deposit.receiver when set and an address: who the deposit is for instead of
  /// the wallet itself.
  Checked<std::optional<eth::Address>> receiver;
  /// contracts.deposit.signature: the call shape to try first; empty for none.
  Checked<std::string> signature;
  /// runtime.skip_call_on_deposit: send without simulating the call first.
  bool skip_call = false;
  /// runtime.silent_deposit_errors: no lines for the attempts that fail.
  bool silent_errors = true;
};

/// Deposits `amount` wBTC of `wallet` (its account, or the failure deriving it gave): minimum and balance
/// checks, an exact approval when the allowance is short, then two sweeps over the call shapes, which end at
/// the first transaction sent (see send_transaction for how one that failed after its send travels out).
/// Returns the hash of the deposit that succeeded, or fails.
std::optional<eth::Hash> deposit_wbtc(const ChainSettings& chain, const ChainView& view,
                                      const DepositSettings& settings, const Checked<eth::Account>& wallet,
                                      double amount);

}  // namespace tarnwick
