#include "runs/report_values.h"

#include <cmath>
#include <limits>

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

std::optional<std::int64_t> whole_points_number(const Json* value) {
  if (value == nullptr) return 0;
  // is_number_integer() holds for unsigned numbers too, so those are told apart first.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double number = std::trunc(value->get<double>());
    // 2^63 is the first double past the range; -2^63 itself still fits.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_string()) return text::parse_count(text::trim_unicode(value->get_ref<const std::string&>()));
  return std::nullopt;
}

PointsStatus points_status_from_answer(const Json& answer) {
  if (!answer.is_object()) return points_failure_record();
  const auto streak = whole_points_number(member(answer, "streak"));
  const auto total = whole_points_number(member(answer, "totalPoints"));
  if (!streak || !total) return points_failure_record();
  PointsStatus record;
  record.canCheckIn = truth_value(member(answer, "canCheckIn"));
  record.lastCheckIn = as_received(answer, "lastCheckIn");
  record.streak = *streak;
  record.totalPoints = *total;
  record.nextCheckIn = as_received(answer, "nextCheckIn");
  return record;
}

std::string eth_text(const eth::uint256& wei) {
  static const eth::uint256 kWeiPerEth("1000000000000000000");
  std::string fraction = eth::to_decimal(wei % kWeiPerEth);
  fraction.insert(0, 18 - fraction.size(), '0');
  while (fraction.size() > 1 && fraction.back() == '0') fraction.pop_back();
  return eth::to_decimal(wei / kWeiPerEth) + "." + fraction;
}

}  // namespace tarnwick
