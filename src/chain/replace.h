// Replacing a wallet's transaction that waits in the pool: a transfer of nothing to itself at
// the same nonce, paying more.
#pragma once

#include <optional>
#include <vector>

#include "chain/chain_view.h"
#include "chain/network_settings.h"
#include "eth/account.h"
#include "eth/uint256.h"
#include "settings/sent_journal.h"
#include "text/checked.h"

namespace tarnwick {

/// Runs the action "替换" on `network` for the wallet: the intro "替换 {Chain} 上 nonce {nonce}
/// 的交易" and "钱包: {address}"; then the wallet's mined and pending counts (a nonce below the
/// first or at or above the second is refused: nothing waits there); then what the node and
/// `journal` know of the transaction at `nonce` (info "待替换: {what}"; a warning when its fees
/// are unknown), and a zero-value transfer to the wallet itself at `nonce`, through the one
/// pipeline (dry run, fee bounds, outcome), priced at least 12.5 % above both fees of the one
/// it replaces (see replacement_floor), or at the node's price when that is higher. Writes
/// "替换成功！TX: {hash}" or "替换失败: {message}" as every action does, and returns the hash.
std::optional<eth::Hash> replace_transaction(const ChainSettings& settings, const ChainView& chain,
                                             const Checked<eth::Account>& wallet,
                                             const NetworkSettings& network, const eth::uint256& nonce,
                                             const std::vector<SentRecord>& journal);

}  // namespace tarnwick
