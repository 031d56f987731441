#include "points/checkin.h"

#include <fmt/format.h>

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>

#include "console/exact_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "console/value_text.h"
#include "net/retry.h"
#include "net/status_text.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// The service's HTTP status says nothing reliable (its error objects come with 200 as well as
// 429), so only the body is judged: it has to be one JSON object.
// The JSON reader's own words ("[json.exception.parse_error.101] …") quote what it last read,
// which may be a proxy's echo of the request and its credentials, and mean nothing to an
// operator: the status says what came back (a 502 page, most often).
Json answer_object(const platform::HttpResponse& response) {
  Json answer;
  try {
    answer = parse_exact_json(response.body);
  } catch (const JsonTooDeep& e) {
    throw std::runtime_error(fmt::format("响应不是有效的 JSON: {}", e.what()));
  } catch (const Json::exception&) {
    throw std::runtime_error(
        fmt::format("响应不是有效的 JSON（HTTP {}）", http_status_text(response.status)));
  }
  if (!answer.is_object()) throw std::runtime_error("响应不是 JSON 对象");
  return answer;
}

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

std::string query_url(const PointsSettings& settings, const char* path, const std::string& address) {
  // The service keys wallets by the lower-case form; messages keep the caller's spelling.
  return settings.api_base.get() + path + text::ascii_lower(address);
}

// One call to the service, tried again after a transient failure as runtime.rpc_retries
// allows; the last try's answer is judged as any answer is. A claim (`claim`) is tried again
// only where it cannot have reached the service: no connection, or a busy answer.
platform::HttpResponse call_service(const CallContext& calls, bool claim,
                                    const std::function<platform::HttpResponse()>& call) {
  return with_retries<platform::HttpResponse>(
      {calls.settings.retries.get(), &calls.random}, true, [&](bool last) {
        platform::HttpResponse response;
        try {
          response = with_program_text(call);
        } catch (const platform::HttpError& e) {
          if (!last && (!claim || !e.may_have_reached_peer()))
            if (std::optional<TransientFailure> transient = transient_fault(e)) throw *transient;
          throw;
        }
        if (last) return response;
        if (std::optional<TransientFailure> transient = transient_answer(response)) throw *transient;
        return response;
      });
}

// A claim whose kept connection closed before any answer: the service may or may not have it.
class ClaimUnanswered : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A claim the service took must not arrive twice, so libcurl never sends it again by itself;
// one whose connection closed unanswered is a ClaimUnanswered for the caller to settle.
// `fresh`: on a new connection, for the one claim made after such a loss.
Json post_checkin(const std::string& address, const platform::Headers& headers,
                  const PointsSettings& settings, const CallContext& calls, bool fresh = false) {
  platform::HttpOptions options = http_options(get_request_options(calls.settings, calls.wallet));
  options.at_most_once = true;
  options.fresh_connection = fresh;
  platform::HttpClient client(&calls.connections);
  return answer_object(call_service(calls, true, [&] {
    try {
      return client.post(query_url(settings, "/checkin/simple?wallet_address=", address), headers, options);
    } catch (const platform::HttpError& e) {
      if (e.fault() == platform::HttpFault::kLostAfterSending && e.facts().stale_connection)
        throw ClaimUnanswered(program_text(e));
      throw;
    }
  }));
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
  const RequestOptions options = get_request_options(calls.settings, calls.wallet);
  platform::HttpClient client(&calls.connections);
  return answer_object(call_service(calls, false, [&] {
    return client.get(query_url(settings, "/checkin/status/simple?wallet_address=", address), headers,
                      http_options(options));
  }));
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
    Json answer;
    try {
      answer = post_checkin(address, headers, settings, calls);
    } catch (const ClaimUnanswered&) {
      // Whether the lost claim arrived, the status says. Most often it never did: a proxy or
      // the service closed the kept connection just as the claim went out, and it is made once
      // more on a new connection. One that counted is not made twice.
      const Json again = fetch_checkin_status(address, headers, settings, calls);
      if (!allows_checkin(again)) {
        logger.success("打卡成功！（应答在途中丢失，状态显示今天已打卡）");
        logger.info(streak_and_total(again));
        return CheckinOutcome::kCheckedIn;
      }
      answer = post_checkin(address, headers, settings, calls, /*fresh=*/true);
    }
    const CheckinOutcome outcome = report_checkin(answer);
    if (outcome == CheckinOutcome::kNotAwarded && why != nullptr)
      *why = "积分服务的打卡应答中 success 不为真";
    return outcome;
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
