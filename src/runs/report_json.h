// The wallet report as a command runs it: the same lines as the report, and what was read
// kept whole for the JSON form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chain/token_balance.h"
#include "console/bounded_json.h"
#include "eth/uint256.h"
#include "runs/run_context.h"

namespace tarnwick {

/// What the report read for one wallet; a missing value could not be read.
struct WalletReading {
  std::size_t position = 0;            // in the key order, from 1
  std::optional<std::string> address;  // EIP-55
  std::optional<eth::uint256> sepolia_wei;
  std::optional<eth::uint256> sova_wei;
  std::optional<TokenBalance> wbtc;  // read only when asked for
  std::optional<Json> points;        // the status answer object as received
  std::vector<std::string> errors;
};

/// Reads every configured wallet in key order, writing the report's lines as
/// display_wallet_info does, with runtime.delay_info_ms between wallets. Unlike it, a key
/// that gives no address is that wallet's failure (its error line, then the next wallet).
/// No keys: the report's warn line and an empty result. A bad pause setting fails out.
/// `with_wbtc` reads each wallet's wBTC (networks.sova.wbtc) on Sova as well, a failure of
/// which is that wallet's failure; the lines stay the report's. Only the chosen wallets are
/// read (for_each_reported_wallet, which calls `started` before the first).
std::vector<WalletReading> read_wallet_report(RunContext& run, bool with_wbtc = false,
                                              const std::function<void()>& started = {});

/// The reading's failures joined by "；", or an empty text when there are none.
std::string error_text(const WalletReading& reading);

/// One JSON array, one object per reading: address, sepolia_wei and sova_wei as decimal
/// texts, points, error (the failures joined, or null); missing values are null. DEL, C1
/// controls and bidirectional controls in a peer's texts are written as \\uXXXX escapes.
std::string wallet_report_json(const std::vector<WalletReading>& readings);

}  // namespace tarnwick
