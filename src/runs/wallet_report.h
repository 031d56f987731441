// The wallet report: each configured wallet's ETH on Sepolia and Sova and its points.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "eth/account.h"
#include "eth/bytes.h"
#include "runs/report_values.h"
#include "runs/run_context.h"
#include "text/checked.h"

namespace tarnwick {

/// The points standing of `address` (any letter case) from the status call; the failure
/// record when the call or its answer fails. Prints nothing; raises only an interrupt.
PointsStatus get_points_and_status(const std::string& address, const PointsSettings& settings,
                                   const CallContext& calls);

/// The native balance of `address` on `network`'s node, as ETH text; "0.0" when anything
/// fails. Prints nothing of its own (opening the client may print the proxy fallback line);
/// raises only an interrupt.
std::string get_balance(const eth::Address& address, const NetworkSettings& network,
                        const CallContext& calls);

/// The report's six lines for one wallet (the last followed by an empty line), also logged.
void write_wallet_lines(const std::string& address, const std::string& sepolia, const std::string& sova,
                        const PointsStatus& points);

/// The configured keys' accounts (or the failure deriving one gave) of the wallets chosen
/// (choose_wallets), each passed to `visit` with its position (from 1), with
/// runtime.delay_info_ms between wallets; no keys: the report's warn line. `started`, when
/// given, is called once the choice has been made, before the first wallet. A bad pause
/// setting, a choice that names what is not there, and whatever `visit` raises, fail out.
void for_each_reported_wallet(RunContext& run, const std::function<void(const WalletView& wallet)>& visit,
                              const std::function<void()>& started = {});

/// For every configured key (no menu entry leads here; the report command reads through
/// read_wallet_report): a loading line, then the address, both balances, points,
/// streak and whether a check-in is open, with runtime.delay_info_ms between wallets.
/// A key that gives no address, or a bad pause setting, fails out to the caller.
void display_wallet_info(RunContext& run);

}  // namespace tarnwick
