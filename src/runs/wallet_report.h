// The wallet report: each configured wallet's ETH on Sepolia and Sova and its points. No
// menu entry leads here; it is for code that embeds the program's parts.
#pragma once

#include <string>

#include "console/value_text.h"
#include "eth/bytes.h"
#include "runs/report_values.h"

namespace tarnwick {

/// The points standing of `address` (any letter case) from the status call; the failure
/// record when the call or its answer fails. Prints nothing; raises only an interrupt.
PointsStatus get_points_and_status(const std::string& address);

/// The native balance of `address` on the node at `network`'s `rpc`, as ETH text; "0.0"
/// when anything fails. Prints nothing of its own (opening the client may print the proxy
/// fallback line); raises only an interrupt.
std::string get_balance(const eth::Address& address, const Json& network);

/// The report's six lines for one wallet (the last followed by an empty line), also logged.
void write_wallet_lines(const std::string& address, const std::string& sepolia, const std::string& sova,
                        const PointsStatus& points);

/// NETWORKS' entry `name`; a null value when it is missing, so a balance read from it fails
/// rather than stopping the report.
const Json& network_entry(const char* name);

/// For every configured key: a loading line, then the address, both balances, points,
/// streak and whether a check-in is open, with runtime.delay_info_ms between wallets.
/// A key that gives no address, or a bad pause setting, fails out to the caller.
void display_wallet_info();

}  // namespace tarnwick
