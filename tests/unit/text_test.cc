#include <gtest/gtest.h>

#include <string>

#include "text/ascii.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace tarnwick::text {
namespace {

TEST(Utf8, FirstBadByteOfEachKindOfMalformedSequence) {
  struct TestCase {
    const char* name;
    std::string text;
    std::size_t bad;
  } cases[] = {
      {"ASCII, Chinese and emoji", "ok 打卡 👋", std::string::npos},
      {"largest code point", "\xF4\x8F\xBF\xBF", std::string::npos},
      {"stray continuation", "ab\x80", 2},
      {"overlong space",
       "\xC0\xA0"
       "5",
       0},
      {"overlong three-byte form", "a\xE0\x80\xA0", 1},
      {"surrogate", "\xED\xA0\x80", 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut off at the end", "ab\xE6\x89", 2},
      {"lead byte then ASCII",
       "\xE6"
       "a",
       0},
      {"never a lead byte", "\xF5\x80\x80\x80", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(find_invalid_utf8(c.text), c.bad) << c.name;

  char32_t cp = 0;
  EXPECT_EQ(utf8_sequence("\xF0\x9F\x91\x8B", 0, cp), 4u);
  EXPECT_EQ(cp, U'\U0001F44B');
  EXPECT_EQ(utf8_sequence("a\xC2\xA0", 1, cp), 2u);
  EXPECT_EQ(cp, U'\u00A0');
}

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
  struct TestCase {
    std::string text;
    std::size_t limit;
    std::string prefix;
  } cases[] = {
      {"abc", 5, "abc"},   {"abc", 2, "ab"},    {"a打卡", 1, "a"}, {"a打卡", 2, "a"},
      {"a打卡", 4, "a打"}, {"a打卡", 6, "a打"}, {"打", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.limit), c.prefix) << c.text << " " << c.limit;
}

TEST(Ascii, OnlyAsciiLettersChangeCase) {
  EXPECT_EQ(ascii_lower("0xAbCdEF-Z@[`{"), "0xabcdef-z@[`{");
  // Bytes of multi-byte characters (here Ä and 打) are never touched.
  EXPECT_EQ(ascii_lower("\xC3\x84\xE6\x89\x93Q"), "\xC3\x84\xE6\x89\x93q");
  EXPECT_TRUE(equal_ignoring_ascii_case("Content-Type", "content-TYPE"));
  EXPECT_FALSE(equal_ignoring_ascii_case("Content-Type", "content-typ"));
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\x84", "\xC3\xA4"));
  EXPECT_FALSE(equal_ignoring_ascii_case("[", "{"));
}

TEST(NumberText, AmountsReadOnlyPlainDecimalNotation) {
  struct TestCase {
    const char* text;
    std::optional<double> amount;
  } cases[] = {
      {"0.01", 0.01}, {".5", 0.5},   {"5.", 5.0},    {"1e-3", 0.001}, {"+5", 5.0},
      {"-1", -1.0},   {"03", 3.0},   {"1E5", 1e5},   {"1,5", {}},     {"", {}},
      {"abc", {}},    {"1e", {}},    {"e5", {}},     {".", {}},       {"1.2.3", {}},
      {"inf", {}},    {"nan", {}},   {" 1", {}},     {"1 ", {}},      {"0x10", {}},
      {"１", {}},     {"1e400", {}}, {"-1e400", {}}, {"1e-400", {}},  {"4e-320", 4e-320},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_amount(c.text), c.amount) << "'" << c.text << "'";
}

TEST(NumberText, CountsReadOnlySignedWholeNumbers) {
  struct TestCase {
    const char* text;
    std::optional<std::int64_t> count;
  } cases[] = {
      {"3", 3},
      {"+5", 5},
      {"-1", -1},
      {"007", 7},
      {"0", 0},
      {"2.5", {}},
      {"1e2", {}},
      {"", {}},
      {"+", {}},
      {"3 ", {}},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", {}},
      {"３", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_count(c.text), c.count) << "'" << c.text << "'";
}

TEST(NumberText, JsonNumbersReadToTheirExactValue) {
  struct TestCase {
    std::string text;
    bool valid;
    bool negative;
    const char* digits;
    std::int64_t exponent;
  } cases[] = {
      {"0", true, false, "", 0},
      {"-0", true, true, "", 0},
      {"0.000e-99999999999999999999999", true, false, "", 0},  // zero, whatever its exponent
      {"12.50", true, false, "125", 1},
      {"-0.00120", true, true, "12", -3},
      {"1E+400", true, false, "1", 400},
      {"4.9e-325", true, false, "49", -325},
      {"100e-2", true, false, "1", 0},
      {"12345678901234567890123", true, false, "12345678901234567890123", 22},
      {"1e1000000000000000", true, false, "1", 1000000000000000},
      {"1e1000000000000001", false, false, "", 0},  // beyond reckoning in digits
      {"1e99999999999999999999999", false, false, "", 0},
      {"-1e-99999999999999999999999", false, false, "", 0},
      {"01", false, false, "", 0},
      {"1.", false, false, "", 0},
      {".5", false, false, "", 0},
      {"+1", false, false, "", 0},
      {"1e", false, false, "", 0},
      {"1e+", false, false, "", 0},
      {"-", false, false, "", 0},
      {"", false, false, "", 0},
      {"1 ", false, false, "", 0},
  };
  for (const auto& c : cases) {
    const std::optional<DecimalValue> value = parse_json_number(c.text);
    ASSERT_EQ(value.has_value(), c.valid) << c.text;
    if (!value) continue;
    EXPECT_EQ(value->negative, c.negative) << c.text;
    EXPECT_EQ(value->digits, c.digits) << c.text;
    EXPECT_EQ(value->exponent, c.exponent) << c.text;
  }
}

TEST(NumberText, WholeNumbersOfAnySize) {
  struct TestCase {
    const char* text;
    std::optional<std::string> digits;     // whole_number_digits
    std::optional<std::string> truncated;  // truncated_whole of the JSON number, at most 25 digits
  } cases[] = {
      {"0", "0", "0"},
      {"-0", "0", "0"},
      {"-007", "-7", std::nullopt},
      {"+5", "5", std::nullopt},
      {"99999999999999999999", "99999999999999999999", "99999999999999999999"},
      {"-3.9", std::nullopt, "-3"},
      {"-0.5", std::nullopt, "0"},
      {"1.5e3", std::nullopt, "1500"},
      {"1e24", std::nullopt, "1000000000000000000000000"},
      {"1e25", std::nullopt, std::nullopt},
      {"4.9e-325", std::nullopt, "0"},
      {"1 2", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_number_digits(c.text), c.digits) << c.text;
    const auto number = parse_json_number(c.text);
    EXPECT_EQ(number ? truncated_whole(*number, 25) : std::nullopt, c.truncated) << c.text;
  }
}

TEST(TrimUnicode, RemovesUnicodeSpacesButKeepsByteOrderMark) {
  struct TestCase {
    const char* text;
    const char* trimmed;
    const char* end_trimmed;  // trim_unicode_end
  } cases[] = {
      {"  key \t\r\n", "key", "  key"},
      {"\u3000\u00a0key\u2003", "key", "\u3000\u00a0key"},
      {"\ufeffkey ", "\ufeffkey", "\ufeffkey"},
      {" a b ", "a b", " a b"},
      {"\u3000", "", ""},
      {"\xff ", "\xff", "\xff"},
      // Overlong forms and surrogates are bad bytes, never white space.
      {"\xC0\xA0"
       "5",
       "\xC0\xA0"
       "5",
       "\xC0\xA0"
       "5"},
      {"5\xE0\x80\xA0", "5\xE0\x80\xA0", "5\xE0\x80\xA0"},
      {" \xED\xA0\x80 ", "\xED\xA0\x80", " \xED\xA0\x80"},
      {"key\xE3\x80", "key\xE3\x80", "key\xE3\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode(c.text), c.trimmed) << c.text;
    EXPECT_EQ(trim_unicode_end(c.text), c.end_trimmed) << c.text;
  }
}

}  // namespace
}  // namespace tarnwick::text
