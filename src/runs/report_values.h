// The values the wallet report shows: the points standing read from a status answer, the
// whole-number rule behind it, and balances as ETH text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "console/bounded_json.h"
#include "eth/uint256.h"

namespace tarnwick {

/// The points standing of one address (the answer's canCheckIn, lastCheckIn, streak, totalPoints and
/// nextCheckIn). The failure record has `error` set, zero numbers, `can_check_in` false and
/// neither check-in time.
struct PointsStatus {
  bool can_check_in = false;
  std::optional<Json> last_check_in;
  /// Whole numbers of any size, in decimal digits with "-" when negative.
  std::string streak = "0";
  std::string total_points = "0";
  std::optional<Json> next_check_in;
  bool error = false;
};

/// The record a failed points query gives.
PointsStatus points_failure_record();

/// The most digits a whole number may take from a number written with a fraction or an
/// exponent ("1e9999" would make ten thousand).
inline constexpr std::size_t kMaxExpandedDigits = 4096;

/// `streak`/`totalPoints` as a whole number, in decimal digits ("-" when negative): a missing
/// key (nullptr) is 0; numbers are truncated toward zero from their written value (kept
/// numbers included; 3.9 gives 3, 1e3 1000, an integer of any size its digits); true is 1 and
/// false 0; a text holding a whole decimal number with optional sign and surrounding white
/// space is that number, of any size. Anything else (null, other text, arrays, objects, a
/// number whose whole part passes kMaxExpandedDigits) gives nullopt.
std::optional<std::string> whole_points_number(const Json* value);

/// The normal record built from a status answer object, or the failure record when the
/// answer is not an object or its `streak` or `totalPoints` breaks the whole-number rule.
PointsStatus points_status_from_answer(const Json& answer);

/// units / 10^decimals exactly, without trailing zeros after the point: "1.5", "0.01"; whole
/// amounts keep one zero ("2.0", and "0.0" for nothing).
std::string decimal_text(const eth::uint256& units, unsigned decimals);

/// wei as ETH: decimal_text(wei, 18).
std::string eth_text(const eth::uint256& wei);

}  // namespace tarnwick
