// The wallet report's values: the whole-number rule, the points record, ETH text.
#include "runs/report_values.h"

#include <gtest/gtest.h>

#include "console/exact_json.h"

namespace tarnwick {
namespace {

TEST(WholePointsNumber, EachKindOfValue) {
  struct TestCase {
    const char* json;  // nullptr: the key is missing
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, "0"},
      {"7", "7"},
      {"-12", "-12"},
      {"3.9", "3"},
      {"-2.5", "-2"},
      {"1e3", "1000"},
      {"99.9", "99"},
      {"-0.5", "0"},
      {"true", "1"},
      {"false", "0"},
      {R"(" 12 ")", "12"},
      {R"("40")", "40"},
      {R"("-7")", "-7"},
      {R"("+5")", "5"},
      {R"("-007")", "-7"},
      {R"("\u3000 8\t")", "8"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {R"("12.5")", std::nullopt},
      {R"("")", std::nullopt},
      {R"("1e3")", std::nullopt},
      {R"("abc")", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {R"({"n":1})", std::nullopt},
      // Past 64 bits: the written value, never a double's.
      {"9223372036854775808", "9223372036854775808"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"99999999999999999999", "99999999999999999999"},
      {R"("99999999999999999999")", "99999999999999999999"},
      {"1e19", "10000000000000000000"},
      {"1e+20", "100000000000000000000"},
      {"1.5e30", "1500000000000000000000000000000"},
      {"12345678901234567890123.9", "12345678901234567890123"},
      {"-0", "0"},
      {"4.9e-325", "0"},
      {"1e4095", "1" + std::string(4095, '0')},
      {"1e4096", std::nullopt},
      {"1e999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.json == nullptr) {
      EXPECT_EQ(whole_points_number(nullptr), c.expected) << "missing";
      continue;
    }
    const Json value = parse_exact_json(c.json);
    EXPECT_EQ(whole_points_number(&value), c.expected) << c.json;
  }
}

TEST(PointsStatusFromAnswer, NormalAndFailureRecords) {
  struct TestCase {
    const char* answer;
    bool can_check_in;
    const char* streak;
    const char* total;
    bool error;
    const char* last;  // the expected lastCheckIn and nextCheckIn as JSON text; "" when absent
    const char* next;
  } cases[] = {
      {R"({"canCheckIn":true,"streak":5,"totalPoints":320})", true, "5", "320", false, "null", "null"},
      {R"({"canCheckIn":"false","totalPoints":"40","lastCheckIn":"2025-01-01","nextCheckIn":{"at":1}})", true,
       "0", "40", false, R"("2025-01-01")", R"({"at":1})"},
      {R"({"canCheckIn":0,"streak":true,"totalPoints":99.9,"nextCheckIn":null})", false, "1", "99", false,
       "null", "null"},
      {R"({"canCheckIn":true,"streak":99999999999999999999,"totalPoints":1.50})", true,
       "99999999999999999999", "1", false, "null", "null"},
      {R"({"canCheckIn":true,"streak":null,"totalPoints":320})", false, "0", "0", true, "", ""},
      {R"({"canCheckIn":true,"streak":1,"totalPoints":"12.5"})", false, "0", "0", true, "", ""},
      {R"({"error":"rate limited"})", false, "0", "0", false, "null", "null"},
      {R"([{"canCheckIn":true}])", false, "0", "0", true, "", ""},
  };
  for (const auto& c : cases) {
    const PointsStatus record = points_status_from_answer(parse_exact_json(c.answer));
    EXPECT_EQ(record.can_check_in, c.can_check_in) << c.answer;
    EXPECT_EQ(record.streak, c.streak) << c.answer;
    EXPECT_EQ(record.total_points, c.total) << c.answer;
    EXPECT_EQ(record.error, c.error) << c.answer;
    EXPECT_EQ(record.last_check_in ? record.last_check_in->dump() : "", c.last) << c.answer;
    EXPECT_EQ(record.next_check_in ? record.next_check_in->dump() : "", c.next) << c.answer;
  }
}

TEST(EthText, ExactDecimalWithoutTrailingZeros) {
  struct TestCase {
    const char* wei;
    const char* text;
  } cases[] = {
      {"0", "0.0"},
      {"1", "0.000000000000000001"},
      {"10000000000000000", "0.01"},
      {"250000000000000000", "0.25"},
      {"1500000000000000000", "1.5"},
      {"2000000000000000000", "2.0"},
      {"10000000000000000000000", "10000.0"},
      {"123456789012345678901", "123.456789012345678901"},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639935",
       "115792089237316195423570985008687907853269984665640564039457.584007913129639935"},
  };
  for (const auto& c : cases) EXPECT_EQ(eth_text(eth::uint256(c.wei)), c.text) << c.wei;
}

}  // namespace
}  // namespace tarnwick
