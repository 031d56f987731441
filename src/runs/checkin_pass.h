// The daily check-in over all wallets: one pass, and the loop of passes.
#pragma once

#include <cstdint>

#include "runs/countdown.h"
#include "runs/run_context.h"
#include "runs/wallet_failures.h"

namespace tarnwick {

/// The counts of one check-in pass.
struct CheckinTally {
  std::int64_t checked_in = 0;
  std::int64_t already_checked = 0;
  std::int64_t failed = 0;
  /// Wallets that hold today's check-in, new or earlier.
  std::int64_t succeeded() const { return checked_in + already_checked; }

  CheckinTally& operator+=(const CheckinTally& more) {
    checked_in += more.checked_in;
    already_checked += more.already_checked;
    failed += more.failed;
    return *this;
  }
};

/// Checks in every configured wallet, with runtime.delay_checkin_ms between wallets, and
/// ends with a summary line, and an error line with the number of wallets left without a
/// check-in when there are any. A key without an address or a bad pause fails out. With
/// `failures`, each wallet left without a check-in is noted there and listed after those lines.
CheckinTally perform_daily_checkins(RunContext& run, WalletFailures* failures = nullptr);

/// Repeats the pass with a countdown between passes until Ctrl+C, then returns. With
/// `totals`, each pass's counts are added to it. `owner` picks the lines that say where Ctrl+C
/// leads.
void loop_daily_checkins(RunContext& run, double interval_hours, LoopOwner owner,
                         CheckinTally* totals = nullptr, WalletFailures* failures = nullptr);

}  // namespace tarnwick
