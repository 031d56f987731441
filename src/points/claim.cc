#include "points/claim.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include "console/value_text.h"
#include "net/status_text.h"
#include "points/service_calls.h"

namespace tarnwick {
namespace {

// A claim lost once is made once more, and no more: a service whose answers keep getting
// lost is no place for a loop of claims.
constexpr int kMostClaims = 2;

// A gateway that answers 502 or 504 may have passed the claim on before its upstream failed.
bool gateway_lost(long status) { return status == 502 || status == 504; }

bool gives(const Json& status, const char* key) {
  const Json* value = member(status, key);
  return value != nullptr && !value->is_null();
}

// The status after a lost claim: one that says whether today's check-in is done, with the
// values the success line shows. A busy or failing service's error object, which the first
// status call would read as "not possible now", says nothing here.
Json status_after_loss(const std::string& address, const platform::Headers& headers,
                       const PointsSettings& settings, const CallContext& calls) {
  platform::HttpResponse response;
  try {
    response = status_call(address, headers, settings, calls);
  } catch (const std::exception& e) {
    throw ClaimUnknown(e.what());
  }
  if (response.status < 200 || response.status > 299)
    throw ClaimUnknown(fmt::format("HTTP {}", http_status_text(response.status)));
  Json status;
  try {
    status = answer_object(response);
  } catch (const std::exception& e) {
    throw ClaimUnknown(e.what());
  }
  const Json* can = member(status, "canCheckIn");
  if (can == nullptr || !can->is_boolean() || !gives(status, "streak") || !gives(status, "totalPoints"))
    throw ClaimUnknown("状态应答中没有有效的 canCheckIn、streak 与 totalPoints");
  return status;
}

// Why the claim's outcome is unknown, or nothing: its answer, or a failure that sent nothing
// (which travels out).
std::optional<std::string> claim_once(const std::string& address, const platform::Headers& headers,
                                      const PointsSettings& settings, const CallContext& calls, bool fresh,
                                      Json& answer) {
  try {
    const platform::HttpResponse response = claim_call(address, headers, settings, calls, fresh);
    if (gateway_lost(response.status)) return fmt::format("HTTP {}", http_status_text(response.status));
    answer = answer_object(response);
    return std::nullopt;
  } catch (const platform::HttpError& e) {
    if (!e.may_have_reached_peer()) throw;
    return e.what();
  }
}

}  // namespace

ClaimResult claim_checkin(const std::string& address, const platform::Headers& headers,
                          const PointsSettings& settings, const CallContext& calls) {
  for (int claim = 1;; ++claim) {
    // After a loss the claim goes out on a new connection: most often the lost one went out on
    // a kept connection that a proxy or the service closed just then.
    ClaimResult result;
    const std::optional<std::string> lost =
        claim_once(address, headers, settings, calls, claim > 1, result.answer);
    if (!lost) return result;
    const Json status = status_after_loss(address, headers, settings, calls);
    if (!status.at("canCheckIn").get<bool>()) return {status, true};
    if (claim == kMostClaims)
      throw std::runtime_error(fmt::format("{}（应答丢失，状态显示仍未打卡）", *lost));
  }
}

}  // namespace tarnwick
