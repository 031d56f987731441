// How numbers and JSON values read and show in messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/json_fwd.h"

namespace tarnwick {

/// Shortest text that reads back to `value`; ".0" when integral; plain for decimal
/// exponents -4..15, otherwise mantissa, "e", sign and at least two exponent digits.
std::string float_text(double value);

/// The member `key` of `object`, or nullptr when there is none (or `object` is no object).
const Json* member(const Json& object, const char* key);

/// False for null, false, 0, "", [] and {}; true for everything else ("false" and "0" too).
/// A kept number is false when its written value is zero.
bool truth_value(const Json& value);
/// A missing key (nullptr) is false.
bool truth_value(const Json* value);

/// The form a JSON value takes inside a message: texts bare, integers as digits, other
/// numbers as float_text, True/False, None for null or a missing key (nullptr), and a
/// bracketed rendering for arrays and objects. A kept number (exact_json.h) shows its written
/// value: an integer of any size in its digits, a decimal in the float-text layout of its own
/// digits (which is float_text of its double wherever a double holds it).
std::string shown_form(const Json* value);
std::string shown_form(const Json& value);

}  // namespace tarnwick
