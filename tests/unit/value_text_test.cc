#include "console/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "console/exact_json.h"

namespace tarnwick {
namespace {

TEST(FloatText, ShortestDigitsAndPythonStyleForms) {
  struct TestCase {
    double value;
    const char* text;
  } cases[] = {
      {24, "24.0"},
      {0.01, "0.01"},
      {1, "1.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.2345e20, "1.2345e+20"},
      {1e100, "1e+100"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << "value " << c.text;
}

TEST(ShownForm, EachKindOfJsonValue) {
  struct TestCase {
    const char* json;
    const char* shown;
  } cases[] = {
      {R"("2026-12-19T00:00:00Z")", "2026-12-19T00:00:00Z"},
      {"3", "3"},
      {"-7", "-7"},
      {"18446744073709551615", "18446744073709551615"},
      {"5.0", "5.0"},
      {"5e0", "5.0"},
      {"12.50", "12.5"},
      {"1e3", "1000.0"},
      {"true", "True"},
      {"false", "False"},
      {"null", "None"},
      {R"([1,"a",null,true])", "[1, 'a', None, True]"},
      {R"({"k":"v","n":1.5})", "{'k': 'v', 'n': 1.5}"},
      {"[]", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_form(Json::parse(c.json)), c.shown) << c.json;
  EXPECT_EQ(shown_form(nullptr), "None");
}

// Numbers as the program reads them from the points service and wallets.json: integers of any
// size in their digits, decimals in float text where a double holds them and as their exact
// value where none does. `plain` is what the value shows as nlohmann alone reads it (nullptr:
// the same; "": it refuses the text).
TEST(ShownForm, NumbersKeptAsWrittenShowTheirWrittenValue) {
  struct TestCase {
    const char* json;
    const char* shown;
    const char* plain;
  } cases[] = {
      {"99999999999999999999", "99999999999999999999", "1e+20"},
      {"-9223372036854775809", "-9223372036854775809", "-9.223372036854776e+18"},
      {"12345678901234567890123", "12345678901234567890123", "1.2345678901234568e+22"},
      {"-0", "0", nullptr},
      {"-0.0", "-0.0", nullptr},
      {"0.00", "0.0", nullptr},
      {"0e7", "0.0", nullptr},
      {"12.50", "12.5", nullptr},
      {"100e-2", "1.0", nullptr},
      {"-1E+16", "-1e+16", nullptr},
      {"1.5E-5", "1.5e-05", nullptr},
      {"4.9e-325", "4.9e-325", "0.0"},
      {"1.2345678901234567890123e22", "1.2345678901234567890123e+22", "1.2345678901234568e+22"},
      {"0.1000000000000000000001", "0.1000000000000000000001", "0.1"},
      {"1e400", "1e+400", ""},
      {"1e999999999999999999999", "1e999999999999999999999", ""},
      {"[1.50,99999999999999999999]", "[1.5, 99999999999999999999]", "[1.5, 1e+20]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_form(parse_exact_json(c.json)), c.shown) << c.json;
    if (c.plain != nullptr && *c.plain == '\0') {
      EXPECT_THROW(Json::parse(c.json), Json::exception) << c.json;
    } else {
      EXPECT_EQ(shown_form(Json::parse(c.json)), c.plain ? c.plain : c.shown) << c.json;
    }
  }
}

TEST(TruthValue, FalseOnlyForEmptyAndZeroValues) {
  struct TestCase {
    const char* json;
    bool truth;
  } cases[] = {
      {"null", false}, {"false", false},     {"0", false},     {"0.0", false}, {R"("")", false},
      {"[]", false},   {"{}", false},        {"true", true},   {"1", true},    {"-1", true},
      {"0.5", true},   {R"("false")", true}, {R"("0")", true}, {"[0]", true},  {R"({"a":null})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(truth_value(Json::parse(c.json)), c.truth) << c.json;
  EXPECT_FALSE(truth_value(static_cast<const Json*>(nullptr)));
  // Kept numbers by their written value: 4.9e-325 is no zero, though its nearest double is.
  const TestCase kept[] = {{"-0", false},      {"0.00", false}, {"0e99", false},
                           {"4.9e-325", true}, {"1e400", true}, {"99999999999999999999", true}};
  for (const auto& c : kept) EXPECT_EQ(truth_value(parse_exact_json(c.json)), c.truth) << c.json;
}

}  // namespace
}  // namespace tarnwick
