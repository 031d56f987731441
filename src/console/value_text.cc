#include "console/value_text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "console/bounded_json.h"
#include "console/exact_json.h"
#include "text/mapped.h"
#include "text/numbers.h"

namespace tarnwick {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shortest round-trip digits of a finite, non-zero |value| and its decimal exponent.
void shortest_digits(double value, std::string& digits, int& exponent) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  auto e = text.find('e');
  for (char c : text.substr(0, e))
    if (is_digit(c)) digits.push_back(c);
  exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// The float-text layout of sign × d1.d2… × 10^exponent, `digits` without trailing zeros:
// plain for exponents -4..15 (".0" when whole), otherwise mantissa, "e", sign and at least
// two exponent digits.
std::string float_layout(bool negative, const std::string& digits, std::int64_t exponent) {
  const std::string sign = negative ? "-" : "";
  const auto count = static_cast<std::int64_t>(digits.size());
  if (exponent < -4 || exponent >= 16) {
    std::string out = sign + digits.substr(0, 1);
    if (count > 1) out += "." + digits.substr(1);
    std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
    if (e.size() < 2) e.insert(0, "0");
    return out + "e" + (exponent < 0 ? "-" : "+") + e;
  }
  if (exponent < 0) return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  const auto whole_count = static_cast<std::size_t>(exponent) + 1;
  std::string whole = count > exponent + 1 ? digits.substr(0, whole_count)
                                           : digits + std::string(whole_count - digits.size(), '0');
  std::string fraction = count > exponent + 1 ? digits.substr(whole_count) : "0";
  return sign + whole + "." + fraction;
}

// A kept number (see exact_json.h) as a message shows it. Written without fraction or
// exponent it is an integer of any size: its digits as written ("-0" gives 0, as for any
// integer). Any other is a decimal, laid out as float text from its own exact digits rather
// than from the nearest double: for a decimal a double holds (its written value is the
// shortest text of that double, once zeros at the end go: 12.50, 5e0, 1e3) this is exactly
// float text of the double (12.5, 5.0, 1000.0); for one no double holds, beyond the range of
// doubles or finer than they are, it is the written value itself (4.9e-325, 1e+400,
// 0.1000000000000000000001) where the double would show 0.0, inf or 0.1. A number whose
// exponent is beyond reckoning in digits shows as written.
std::string kept_number_shown(std::string_view text) {
  const std::optional<text::DecimalValue> value = text::parse_json_number(text);
  if (!value) return std::string(text);
  if (text.find_first_of(".eE") == std::string_view::npos)
    return value->digits.empty() ? "0" : std::string(text);
  if (value->digits.empty()) return value->negative ? "-0.0" : "0.0";
  return float_layout(value->negative, value->digits, value->exponent);
}

// Python's repr of a text, for texts inside arrays and objects.
std::string quoted(const std::string& text) {
  char quote = (text.find('\'') != std::string::npos && text.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

std::string rendered(const Json& value, bool nested) {
  if (const auto kept = kept_number_text(value)) return kept_number_shown(*kept);
  switch (value.type()) {
    case Json::value_t::string:
      return nested ? quoted(value.get_ref<const std::string&>()) : value.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return float_text(value.get<double>());
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::array: {
      const auto element = [](const Json& element) { return rendered(element, true); };
      return fmt::format("[{}]", fmt::join(text::mapped(value, element), ", "));
    }
    case Json::value_t::object: {
      const auto member = [](const auto& item) {
        return quoted(item.key()) + ": " + rendered(item.value(), true);
      };
      return fmt::format("{{{}}}", fmt::join(text::mapped(value.items(), member), ", "));
    }
    default:
      return "None";
  }
}

}  // namespace

std::string float_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  std::string digits;
  int exponent = 0;
  shortest_digits(std::fabs(value), digits, exponent);
  return float_layout(std::signbit(value), digits, exponent);
}

bool truth_value(const Json& value) {
  // A kept number is false only when its written value is zero ("-0", "0.00", "0e7").
  if (const auto kept = kept_number_text(value)) {
    const auto number = text::parse_json_number(*kept);
    return !number || !number->digits.empty();
  }
  switch (value.type()) {
    case Json::value_t::null:
      return false;
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
      return value.get<double>() != 0.0;
    case Json::value_t::string:
      return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !value.empty();
    default:
      return true;
  }
}

bool truth_value(const Json* value) { return value != nullptr && truth_value(*value); }

const Json* member(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string shown_form(const Json& value) { return rendered(value, false); }

std::string shown_form(const Json* value) { return value == nullptr ? "None" : rendered(*value, false); }

}  // namespace tarnwick
