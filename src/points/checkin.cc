#include "points/checkin.h"

#include <fmt/format.h>

#include <exception>

#include "console/logger.h"
#include "console/safe_text.h"
#include "console/value_text.h"
#include "points/claim.h"
#include "points/service_calls.h"

namespace tarnwick {
namespace {

// The service's texts are shown, never obeyed by the terminal.
std::string shown(const Json& answer, const char* key) { return safe_text(shown_form(member(answer, key))); }

// "打卡失败: {error}", where the error may quote what a peer sent (a proxy's or the
// service's reply in a parse excerpt, say).
void report_failure(const std::exception& e) {
  logger.error(fmt::format("打卡失败: {}", safe_text(e.what())));
}

bool allows_checkin(const Json& status) { return truth_value(member(status, "canCheckIn")); }

std::string streak_and_total(const Json& answer) {
  return fmt::format("连续: {} 天 | 总积分: {}", shown(answer, "streak"), shown(answer, "totalPoints"));
}

// The lines of a check-in answer and how it ended.
CheckinOutcome report_checkin(const Json& answer) {
  if (!truth_value(member(answer, "success"))) return CheckinOutcome::kNotAwarded;
  logger.success("打卡成功！");
  logger.info(fmt::format("本次获得积分: {}", shown(answer, "pointsAwarded")));
  logger.info(fmt::format("总积分: {}", shown(answer, "totalPoints")));
  logger.info(fmt::format("连续天数: {}", shown(answer, "streak")));
  return CheckinOutcome::kCheckedIn;
}

}  // namespace

Json fetch_checkin_status(const std::string& address, const platform::Headers& headers,
                          const PointsSettings& settings, const CallContext& calls) {
  return answer_object(status_call(address, headers, settings, calls));
}

namespace {

// The status call, then the check-in call when the service allows it; `show_already` writes
// the lines of a wallet already checked in today, which differ between the two callers.
// With `dry`, the check-in call is not made: a line says it would be.
template <typename ShowAlready>
CheckinOutcome check_in(const std::string& address, const PointsSettings& settings, const CallContext& calls,
                        std::string* why, ShowAlready show_already, bool dry = false) {
  try {
    const platform::Headers headers = api_headers(settings, calls.random);
    const Json status = fetch_checkin_status(address, headers, settings, calls);
    if (!allows_checkin(status)) {
      show_already(status);
      return CheckinOutcome::kAlreadyChecked;
    }
    if (dry) {
      logger.info(fmt::format("将打卡: {}（演练，未打卡）", address));
      return CheckinOutcome::kCheckedIn;
    }
    const ClaimResult claim = claim_checkin(address, headers, settings, calls);
    if (claim.lost_but_counted) {
      logger.success("打卡成功！（应答在途中丢失，状态显示今天已打卡）");
      logger.info(streak_and_total(claim.answer));
      return CheckinOutcome::kCheckedIn;
    }
    const CheckinOutcome outcome = report_checkin(claim.answer);
    if (outcome == CheckinOutcome::kNotAwarded && why != nullptr)
      *why = "积分服务的打卡应答中 success 不为真";
    return outcome;
  } catch (const ClaimUnknown& e) {
    // Counted failed, so a later run looks again; the status call it makes then settles it.
    const std::string reason = fmt::format("打卡结果未知（应答丢失，状态查询失败: {}）", safe_text(e.what()));
    logger.error(reason + "，请稍后用 check 或 report 查看");
    if (why != nullptr) *why = reason;
    return CheckinOutcome::kFailed;
  } catch (const std::exception& e) {
    report_failure(e);
    if (why != nullptr) *why = safe_text(e.what());
    return CheckinOutcome::kFailed;
  }
}

}  // namespace

CheckinOutcome daily_checkin(const std::string& address, const PointsSettings& settings,
                             const CallContext& calls, std::string* why, bool dry_run) {
  logger.info(fmt::format("执行每日打卡: {}", address));
  return check_in(
      address, settings, calls, why,
      [](const Json& status) {
        logger.warn(fmt::format("今天已打卡。下次: {}", shown(status, "nextCheckIn")));
        logger.info(streak_and_total(status));
      },
      dry_run);
}

CheckinOutcome checkin_in_pass(const std::string& address, const PointsSettings& settings,
                               const CallContext& calls, std::string* why) {
  return check_in(address, settings, calls, why, [](const Json& status) {
    logger.warn("今天已打卡");
    logger.info(fmt::format("下次可打卡时间: {}", shown(status, "nextCheckIn")));
    logger.info(streak_and_total(status));
  });
}

}  // namespace tarnwick
