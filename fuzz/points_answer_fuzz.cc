// The points service's answers: the whole-number rule, the status record and the shown forms
// of the values the check-in lines insert.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "console/exact_json.h"
#include "console/value_text.h"
#include "runs/report_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Read as the check-in client reads an answer: too deep a text never becomes a value.
  Json answer;
  try {
    answer = parse_exact_json(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (!answer.is_object()) return 0;
  PointsStatus status = points_status_from_answer(answer);
  // The failure record is the only one that carries the error flag, and it says nothing good.
  if (status.error && (status.can_check_in || status.streak != "0" || status.total_points != "0"))
    __builtin_trap();
  for (const char* key : {"canCheckIn", "nextCheckIn", "streak", "totalPoints", "pointsAwarded", "success"}) {
    auto found = answer.find(key);
    const Json* value = found == answer.end() ? nullptr : &*found;
    (void)shown_form(value);
    (void)truth_value(value);
    (void)whole_points_number(value);
  }
  return 0;
}
