// The check-in claim: made once for each time the program decides to claim, and, when its
// answer is lost, settled by what the status says.
#pragma once

#include <stdexcept>
#include <string>

#include "console/json_fwd.h"
#include "net/call_context.h"
#include "platform/http.h"
#include "points/service.h"

namespace tarnwick {

/// What a claim came to.
struct ClaimResult {
  /// The claim's own answer object, judged by its `success`; for a lost claim that counted,
  /// the status that shows it.
  Json answer;
  /// The claim's answer was lost and the status shows today's check-in done.
  bool lost_but_counted = false;
};

/// A claim whose answer was lost and whose status could not be read: the wallet may or may
/// not hold today's check-in. what() says why the status could not be read.
class ClaimUnknown : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Claims today's check-in for `address` (the status allowed it). A claim that may have
/// reached the service without an answer that says what it did (the connection lost or the
/// time limit reached after sending, a gateway's 502 or 504) is lost, and the status is asked:
/// a valid status (canCheckIn true or false, streak and totalPoints given) with canCheckIn
/// false means it counted; with canCheckIn true it never did, and one more claim goes out on
/// a new connection. That second claim is the last: lost as well with the status still open,
/// it fails with "{reason}（应答丢失，状态显示仍未打卡）". Any other status answer fails with
/// ClaimUnknown. A claim that cannot have reached the service fails as its call failed.
ClaimResult claim_checkin(const std::string& address, const platform::Headers& headers,
                          const PointsSettings& settings, const CallContext& calls);

}  // namespace tarnwick
