// The daily check-in of one address on the points service.
#pragma once

#include <string>

#include "console/json_fwd.h"
#include "net/call_context.h"
#include "platform/http.h"
#include "points/service.h"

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

/// Checks one address in (status call, then the check-in call when allowed); writes its own
/// lines, absorbs every failure, and raises nothing but an interrupt. With `why`, a check-in
/// that failed or was not awarded leaves there what went wrong, in one line. With `dry_run`
/// only the status call is made, and where it allows a check-in the info line
/// "将打卡: {address}（演练，未打卡）" stands for the claim (the outcome is then kCheckedIn).
CheckinOutcome daily_checkin(const std::string& address, const PointsSettings& settings,
                             const CallContext& calls, std::string* why = nullptr, bool dry_run = false);

/// daily_checkin as one wallet of a pass over all wallets: the same calls, the pass's lines.
CheckinOutcome checkin_in_pass(const std::string& address, const PointsSettings& settings,
                               const CallContext& calls, std::string* why = nullptr);

/// The status call for one address (lower-cased into the query): the parsed answer object.
/// Fails when the call fails or the body is not a JSON object.
Json fetch_checkin_status(const std::string& address, const platform::Headers& headers,
                          const PointsSettings& settings, const CallContext& calls);

}  // namespace tarnwick
