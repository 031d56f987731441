// Batch runs over all wallets: the action runner and its random pause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

/// Draws a pause from the DelayRange at runtime.<setting> (read now): min + u * (max - min)
/// milliseconds, u uniform in [0, 1), truncated toward zero; writes the info line `message`
/// with "{seconds}" replaced by pause_seconds_text, then sleeps through delay(). Fails when
/// the setting is no object with numbers under min and max, or the draw is negative (after
/// its line). Ctrl+C breaks the sleep with platform::Interrupted.
void random_pause(std::string_view setting, std::string_view message);

/// `pause_ms` / 1000 with one digit after the point, rounded as printf's "%.1f" rounds
/// (an exact tie to the even digit: 1250 gives "1.2", 1500 gives "1.5").
std::string pause_seconds_text(std::int64_t pause_ms);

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
RunCounts execute_transactions(const std::string& action, double amount, std::int64_t tx_count);

}  // namespace tarnwick
