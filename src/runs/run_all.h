// Menu choice 3: for every wallet the bridges and then the check-in, repeated at an interval.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "runs/countdown.h"
#include "runs/run_context.h"
#include "runs/runner.h"

namespace tarnwick {

/// What one pass did: bridges sent, failed and unconfirmed; wallets whose check-in is held (new or
/// earlier) and wallets left without one.
struct PassCounts {
  RunCounts bridges;
  RunCounts checkins;

  PassCounts& operator+=(const PassCounts& more) {
    bridges += more.bridges;
    checkins += more.checkins;
    return *this;
  }
};

/// One pass: for each wallet, `tx_count` bridges of `bridge_amount` ETH with pauses between
/// them, then the daily check-in, with a pause between wallets. A bridge or check-in failure
/// is logged and the pass goes on; after the final line an error line counts both kinds of
/// failure when there are any, and a warn line the unconfirmed bridges. A bad key (named by
/// its source) or a failing pause travels out. With `failures`, each wallet with a failed or
/// unconfirmed bridge or a failed check-in is noted there and listed after those lines.
PassCounts execute_all_per_wallet(RunContext& run, double bridge_amount, std::int64_t tx_count,
                                  WalletFailures* failures = nullptr);

/// Repeats the pass with a one-line countdown of runtime.auto_run_interval_hours between
/// passes until Ctrl+C, then returns. A bad interval fails before the first pass. With
/// `totals`, each pass's counts are added to it; with `failures`, each pass lists its own.
/// `owner` picks the lines that say where Ctrl+C leads.
void run_all_cycle(RunContext& run, double amount, std::int64_t count, LoopOwner owner,
                   PassCounts* totals = nullptr, WalletFailures* failures = nullptr);

}  // namespace tarnwick
