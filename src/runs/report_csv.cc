#include "runs/report_csv.h"

#include <fmt/format.h>

#include "console/safe_text.h"
#include "console/value_text.h"
#include "runs/report_values.h"
#include "text/mapped.h"

namespace tarnwick {
namespace {

// Chinese, as the lines the program writes and the operator who keeps the sheet; fixed, not
// following the locale, so that the sheet's formulas and the operator's scripts can name them.
constexpr const char* kHeader[] = {"序号", "地址",     "Sepolia ETH", "Sova ETH", "wBTC",
                                   "积分", "连续打卡", "上次打卡",    "错误"};

std::string row(const std::vector<std::string>& fields) {
  return fmt::format("{}\r\n", fmt::join(text::mapped(fields, csv_field), ","));
}

std::string amount(const std::optional<eth::uint256>& wei) { return wei ? eth_text(*wei) : ""; }

// The points fields of a reading: total, streak and the last check-in, empty where the query
// failed or the answer held no usable value.
struct PointsFields {
  std::string total, streak, last;
};

PointsFields points_fields(const WalletReading& reading) {
  if (!reading.points) return {};
  const PointsStatus status = points_status_from_answer(*reading.points);
  if (status.error) return {};
  PointsFields fields{status.total_points, status.streak, ""};
  if (status.last_check_in && !status.last_check_in->is_null())
    fields.last = formula_safe(safe_text(shown_form(*status.last_check_in)));
  return fields;
}

}  // namespace

std::string csv_field(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (const char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string formula_safe(std::string_view text) {
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
    return "'" + std::string(text);
  return std::string(text);
}

std::string wallet_report_csv(const std::vector<WalletReading>& readings) {
  std::string csv = "\xEF\xBB\xBF" + row(std::vector<std::string>(std::begin(kHeader), std::end(kHeader)));
  for (const WalletReading& reading : readings) {
    const PointsFields points = points_fields(reading);
    csv += row({std::to_string(reading.position), formula_safe(reading.address.value_or("")),
                amount(reading.sepolia_wei), amount(reading.sova_wei),
                reading.wbtc ? decimal_text(reading.wbtc->units, reading.wbtc->decimals) : "", points.total,
                points.streak, points.last, formula_safe(error_text(reading))});
  }
  return csv;
}

}  // namespace tarnwick
