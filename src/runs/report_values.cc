#include "runs/report_values.h"

#include "chain/units.h"
#include "console/exact_json.h"
#include "console/value_text.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace tarnwick {

namespace {

// A missing member and a member that is null both read as null here: these two are shown
// as received, not judged.
Json as_received(const Json& answer, const char* key) {
  const Json* value = member(answer, key);
  return value ? *value : Json();
}

}  // namespace

PointsStatus points_failure_record() {
  PointsStatus record;
  record.error = true;
  return record;
}

std::optional<std::string> whole_points_number(const Json* value) {
  if (value == nullptr) return "0";
  if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
  if (value->is_string())
    return text::whole_number_digits(text::trim_unicode(value->get_ref<const std::string&>()));
  // Every number is taken by its written value, never through a double: a kept number by its
  // text, any other by the text nlohmann writes for it, which is the one it was read from.
  const std::optional<std::string_view> kept = kept_number_text(*value);
  if (!kept && !value->is_number()) return std::nullopt;
  const std::string written = kept ? std::string(*kept) : value->dump();
  // An integer's digits are taken whatever their number, as the answer holds them already; an
  // exponent may not blow a few bytes up into more digits than anyone counts points in.
  if (written.find_first_of(".eE") == std::string::npos) return text::whole_number_digits(written);
  const std::optional<text::DecimalValue> number = text::parse_json_number(written);
  if (!number) return std::nullopt;
  return text::truncated_whole(*number, kMaxExpandedDigits);
}

PointsStatus points_status_from_answer(const Json& answer) {
  if (!answer.is_object()) return points_failure_record();
  const auto streak = whole_points_number(member(answer, "streak"));
  const auto total = whole_points_number(member(answer, "totalPoints"));
  if (!streak || !total) return points_failure_record();
  PointsStatus record;
  record.can_check_in = truth_value(member(answer, "canCheckIn"));
  record.last_check_in = as_received(answer, "lastCheckIn");
  record.streak = *streak;
  record.total_points = *total;
  record.next_check_in = as_received(answer, "nextCheckIn");
  return record;
}

std::string decimal_text(const eth::uint256& units, unsigned decimals) {
  std::string text = exact_decimal(units, decimals);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string eth_text(const eth::uint256& wei) { return decimal_text(wei, 18); }

}  // namespace tarnwick
