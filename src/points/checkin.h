// The daily check-in on the points service: one address, a pass over all wallets, the loop.
#pragma once

#include <string>

#include "console/value_text.h"
#include "platform/http.h"

namespace tarnwick {

/// Checks one address in (status call, then the check-in call when allowed); writes its own
/// lines, absorbs every failure, and raises nothing but an interrupt. True only when the
/// check-in answer has a true `success`.
bool daily_checkin(const std::string& address);

/// Checks in every configured wallet and ends with a summary line.
void perform_daily_checkins();

/// Repeats the pass with a countdown between passes until Ctrl+C, then returns.
void loop_daily_checkins(double interval_hours = 24.0);

/// The status call for one address (lower-cased into the query): the parsed answer object.
/// Fails when the call fails or the body is not a JSON object.
Json fetch_checkin_status(const std::string& address, const platform::Headers& headers);

}  // namespace tarnwick
