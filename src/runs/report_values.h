// The values the wallet report shows: the points standing read from a status answer, the
// whole-number rule behind it, and balances as ETH text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/bounded_json.h"
#include "eth/uint256.h"

namespace tarnwick {

/// The points standing of one address. The failure record has `error` set, zero numbers,
/// `canCheckIn` false and neither `lastCheckIn` nor `nextCheckIn`.
struct PointsStatus {
  bool canCheckIn = false;
  std::optional<Json> lastCheckIn;
  std::int64_t streak = 0;
  std::int64_t totalPoints = 0;
  std::optional<Json> nextCheckIn;
  bool error = false;
};

/// The record a failed points query gives.
PointsStatus points_failure_record();

/// `streak`/`totalPoints` as a whole number: a missing key (nullptr) is 0; numbers are
/// truncated toward zero; true is 1 and false 0; a text holding a whole decimal number with
/// optional sign and surrounding white space is that number. Anything else (null, other
/// text, arrays, objects, values outside 64 bits) gives nullopt.
std::optional<std::int64_t> whole_points_number(const Json* value);

/// The normal record built from a status answer object, or the failure record when the
/// answer is not an object or its `streak` or `totalPoints` breaks the whole-number rule.
PointsStatus points_status_from_answer(const Json& answer);

/// wei / 10^18 exactly, without trailing zeros after the point: "1.5", "0.01"; whole amounts
/// keep one zero ("2.0", and "0.0" for nothing).
std::string eth_text(const eth::uint256& wei);

}  // namespace tarnwick
