#include "points/checkin.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <vector>

#include "console/bounded_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "platform/interrupt.h"
#include "platform/sleep.h"
#include "points/request_options.h"
#include "settings/config.h"
#include "settings/key_account.h"
#include "settings/keys.h"
#include "text/ascii.h"

namespace tarnwick {
namespace {

// The service's HTTP status says nothing reliable (its error objects come with 200 as well as
// 429), so only the body is judged: it has to be one JSON object.
Json answer_object(const platform::HttpResponse& response) {
  Json answer;
  try {
    answer = parse_bounded_json(response.body);
  } catch (const Json::exception& e) {
    throw std::runtime_error(fmt::format("响应不是有效的 JSON: {}", e.what()));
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

std::string query_url(const char* path, const std::string& address) {
  // The service keys wallets by the lower-case form; messages keep the caller's spelling.
  return api_base_text() + path + text::ascii_lower(address);
}

Json post_checkin(const std::string& address, const platform::Headers& headers) {
  const RequestOptions options = get_request_options();
  return answer_object(with_program_text([&] {
    platform::HttpClient client;
    return client.post(query_url("/checkin/simple?wallet_address=", address), headers, http_options(options));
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

// One wallet of the pass, inside its protection.
CheckinOutcome checkin_in_pass(const std::string& address) {
  try {
    const platform::Headers headers = api_headers();
    const Json status = fetch_checkin_status(address, headers);
    if (!allows_checkin(status)) {
      logger.warn("今天已打卡");
      logger.info(fmt::format("下次可打卡时间: {}", shown(status, "nextCheckIn")));
      logger.info(streak_and_total(status));
      return CheckinOutcome::kAlreadyChecked;
    }
    return report_checkin(post_checkin(address, headers));
  } catch (const std::exception& e) {
    report_failure(e);
    return CheckinOutcome::kFailed;
  }
}

std::int64_t countdown_seconds(double interval_hours) {
  const double seconds = std::trunc(interval_hours * 3600.0);
  if (!(seconds >= 1.0)) return 0;  // NaN too
  if (seconds >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(seconds);
}

}  // namespace

Json fetch_checkin_status(const std::string& address, const platform::Headers& headers) {
  const RequestOptions options = get_request_options();
  return answer_object(with_program_text([&] {
    platform::HttpClient client;
    return client.get(query_url("/checkin/status/simple?wallet_address=", address), headers,
                      http_options(options));
  }));
}

CheckinOutcome daily_checkin(const std::string& address) {
  try {
    logger.info(fmt::format("执行每日打卡: {}", address));
    const platform::Headers headers = api_headers();
    const Json status = fetch_checkin_status(address, headers);
    if (!allows_checkin(status)) {
      logger.warn(fmt::format("今天已打卡。下次: {}", shown(status, "nextCheckIn")));
      logger.info(streak_and_total(status));
      return CheckinOutcome::kAlreadyChecked;
    }
    return report_checkin(post_checkin(address, headers));
  } catch (const std::exception& e) {
    report_failure(e);
    return CheckinOutcome::kFailed;
  }
}

CheckinTally perform_daily_checkins() {
  CheckinTally tally;
  const std::vector<PrivateKey> keys = load_private_keys();
  if (keys.empty()) return tally;
  logger.loading("开始每日打卡流程");
  const std::size_t n = keys.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Outside the wallet's protection: a key without an address ends the whole run.
    const std::string address = eth::checksum_address(account_of(keys[i]).address);
    logger.info(fmt::format("处理钱包 {}/{}: {}", i + 1, n, address));
    switch (checkin_in_pass(address)) {
      case CheckinOutcome::kCheckedIn:
        ++tally.checked_in;
        break;
      case CheckinOutcome::kAlreadyChecked:
        ++tally.already_checked;
        break;
      case CheckinOutcome::kNotAwarded:
      case CheckinOutcome::kFailed:
        ++tally.failed;
        break;
    }
    if (i + 1 < n) {
      const Json& pause = require_setting({"runtime", "delay_checkin_ms"});
      delay(static_cast<double>(whole_number(pause, "runtime.delay_checkin_ms")));
    }
  }
  logger.success(fmt::format("打卡汇总: 新增 {}，已打卡 {}", tally.checked_in, tally.already_checked));
  if (tally.failed > 0) logger.error(fmt::format("失败: {} 个钱包", tally.failed));
  write_plain("\n");
  return tally;
}

void loop_daily_checkins(double interval_hours, CheckinTally* totals) {
  try {
    logger.info(fmt::format("将按每 {} 小时自动执行每日打卡。按 Ctrl+C 可停止循环并返回菜单。",
                            float_text(interval_hours)));
    const std::int64_t length = countdown_seconds(interval_hours);
    for (;;) {
      // A pass without keys and an empty countdown block nowhere, so look for Ctrl+C here too.
      platform::throw_if_interrupted();
      const CheckinTally pass = perform_daily_checkins();
      if (totals != nullptr) {
        totals->checked_in += pass.checked_in;
        totals->already_checked += pass.already_checked;
        totals->failed += pass.failed;
      }
      for (std::int64_t remaining = length; remaining >= 1; --remaining) {
        write_plain(fmt::format("\r下次打卡将在 {} 秒后开始...", remaining));
        platform::sleep_ms(1000);
      }
      write_plain("\n");
    }
  } catch (const platform::Interrupted&) {
    platform::clear_interrupt();
    write_plain("\n");
    logger.warn("已停止自动每日打卡，返回主菜单。");
  }
}

}  // namespace tarnwick
