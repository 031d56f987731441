// The shown form and truth value of any JSON value, and the prompt number rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "console/bounded_json.h"
#include "console/exact_json.h"
#include "console/value_text.h"
#include "text/numbers.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Read as the program reads outside JSON: too deep a text never becomes a value.
  tarnwick::Json value = tarnwick::json_depth_within(text)
                             ? tarnwick::parse_bounded_json(text, false)
                             : tarnwick::Json(tarnwick::Json::value_t::discarded);
  if (!value.is_discarded()) {
    (void)tarnwick::shown_form(value);
    (void)tarnwick::truth_value(value);
  }
  // Read with numbers kept as written, a document writes back to a text that reads as the same
  // document; and nlohmann's own text of a document reads as that very document, since each of
  // its numbers writes back as it was read.
  try {
    const tarnwick::Json exact = tarnwick::parse_exact_json(text);
    (void)tarnwick::shown_form(exact);
    (void)tarnwick::truth_value(exact);
    const std::string written = tarnwick::dump_exact(exact, -1, tarnwick::Json::error_handler_t::strict);
    if (tarnwick::parse_exact_json(written) != exact) __builtin_trap();
    if (!value.is_discarded() && tarnwick::parse_exact_json(value.dump(
                                     -1, ' ', false, tarnwick::Json::error_handler_t::strict)) != value)
      __builtin_trap();
  } catch (const std::exception&) {
  }
  if (auto amount = tarnwick::text::parse_amount(text)) {
    // Whatever reads as an amount shows as a text that reads back to the same double.
    std::string shown = tarnwick::float_text(*amount);
    if (std::isfinite(*amount)) {
      auto again = tarnwick::text::parse_amount(shown);
      if (!again || *again != *amount) __builtin_trap();
    }
  }
  if (auto count = tarnwick::text::parse_count(text)) {
    if (tarnwick::text::parse_count(std::to_string(*count)) != count) __builtin_trap();
  }
  std::string trimmed = tarnwick::text::trim_unicode(text);
  if (trimmed.size() > text.size() || text.find(trimmed) == std::string::npos) __builtin_trap();
  return 0;
}
