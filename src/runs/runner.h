// The batch run of one chain action over all wallets.
#pragma once

#include <cstdint>
#include <string>

#include "runs/run_settings.h"
#include "runs/wallet_failures.h"

namespace tarnwick {

/// What a batch run did: units of work that went through and units that failed.
struct RunCounts {
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
};

/// Runs `action` ("bridge", "mint", "deposit") `tx_count` times for every wallet that
/// load_private_keys gives, with the random pauses between transactions and between
/// wallets. A failed transaction writes "交易失败，继续下一笔..." and the next one starts;
/// after the final line, an error line counts the failed ones when there are any. An
/// unknown action writes the warn line "未知操作" and ends the run. A failed pause between
/// wallets and Ctrl+C travel out. Returns the transactions sent and those that failed.
///
/// With `failures`, each wallet with a failed transaction is noted there and listed after
/// those lines.
RunCounts execute_transactions(const RunSettings& settings, const std::string& action, double amount,
                               std::int64_t tx_count, WalletFailures* failures = nullptr);

}  // namespace tarnwick
