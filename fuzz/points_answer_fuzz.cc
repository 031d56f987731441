// The points service's answers: the whole-number rule, the status record and the shown forms
// of the values the check-in lines insert.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/value_text.h"
#include "runs/report_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  Json answer = Json::parse(std::string(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) return 0;
  PointsStatus status = points_status_from_answer(answer);
  // The failure record is the only one that carries the error flag, and it says nothing good.
  if (status.error && (status.canCheckIn || status.streak != 0 || status.totalPoints != 0)) __builtin_trap();
  for (const char* key : {"canCheckIn", "nextCheckIn", "streak", "totalPoints", "pointsAwarded", "success"}) {
    auto found = answer.find(key);
    const Json* value = found == answer.end() ? nullptr : &*found;
    (void)shown_form(value);
    (void)truth_value(value);
    (void)whole_points_number(value);
  }
  return 0;
}
