// The batch run of one chain action over all wallets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "runs/run_context.h"
#include "runs/wallet_failures.h"

namespace tarnwick {

/// What a batch run did: units of work that went through, units that failed, and
/// transactions sent whose receipt wait ran out (they may still be mined).
struct RunCounts {
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
  std::int64_t unconfirmed = 0;

  RunCounts& operator+=(const RunCounts& more) {
    succeeded += more.succeeded;
    failed += more.failed;
    unconfirmed += more.unconfirmed;
    return *this;
  }
};

/// The warn line "未确认: {u} 笔交易" when `unconfirmed` is above 0.
void report_unconfirmed(std::int64_t unconfirmed);

/// Runs `walk`, the work of a run whose unconfirmed transactions `unconfirmed` counts. A stop
/// that breaks it travels on once what is outstanding is said: the transactions whose receipt
/// wait it broke (an UnconfirmedStop, whose lines the waits wrote) are counted, and
/// report_unconfirmed writes the count, so both come before the stop line.
void report_unconfirmed_on_stop(std::int64_t& unconfirmed, const std::function<void()>& walk);

/// Runs `action` ("bridge", "mint", "deposit") `tx_count` times for every wallet that
/// load_private_keys gives, with the random pauses between transactions and between
/// wallets. A failed transaction writes "交易失败，继续下一笔..." and the next one starts; an
/// unconfirmed one is counted apart and followed by the pause like a sent one. After the
/// final line, an error line counts the failed ones and a warn line the unconfirmed ones,
/// each when there are any. An
/// unknown action writes the warn line "未知操作" and ends the run. A failed pause between
/// wallets and Ctrl+C travel out. Returns the transactions sent and those that failed.
///
/// With `failures`, each wallet with a failed or unconfirmed transaction is noted there and
/// listed after those lines. With several jobs, wallets are worked at once (for_each_wallet);
/// the counts and the list are those of a run one after another.
RunCounts execute_transactions(RunContext& run, const std::string& action, double amount,
                               std::int64_t tx_count, WalletFailures* failures = nullptr);

}  // namespace tarnwick
