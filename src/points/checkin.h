// The daily check-in on the points service: one address, a pass over all wallets, the loop.
#pragma once

#include <cstdint>
#include <string>

#include "console/value_text.h"
#include "platform/http.h"

namespace tarnwick {

/// How one wallet's check-in ended.
enum class CheckinOutcome {
  kCheckedIn,       // the check-in answer had a true `success`
  kAlreadyChecked,  // the status answer allowed no check-in now
  kNotAwarded,      // the check-in call was made, its answer had no true `success`
  kFailed,          // a call failed, or an answer was no JSON object
};

/// Neither checked in now nor earlier: the wallet still lacks today's check-in.
inline bool checkin_failed(CheckinOutcome outcome) {
  return outcome == CheckinOutcome::kNotAwarded || outcome == CheckinOutcome::kFailed;
}

/// The counts of one check-in pass.
struct CheckinTally {
  std::int64_t checked_in = 0;
  std::int64_t already_checked = 0;
  std::int64_t failed = 0;
  /// Wallets that hold today's check-in, new or earlier.
  std::int64_t succeeded() const { return checked_in + already_checked; }
};

/// Checks one address in (status call, then the check-in call when allowed); writes its own
/// lines, absorbs every failure, and raises nothing but an interrupt.
CheckinOutcome daily_checkin(const std::string& address);

/// Checks in every configured wallet and ends with a summary line, and an error line with
/// the number of wallets left without a check-in when there are any.
CheckinTally perform_daily_checkins();

/// Repeats the pass with a countdown between passes until Ctrl+C, then returns. With
/// `totals`, each pass's counts are added to it.
void loop_daily_checkins(double interval_hours = 24.0, CheckinTally* totals = nullptr);

/// The status call for one address (lower-cased into the query): the parsed answer object.
/// Fails when the call fails or the body is not a JSON object.
Json fetch_checkin_status(const std::string& address, const platform::Headers& headers);

}  // namespace tarnwick
