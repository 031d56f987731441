// JSON whose numbers keep their text: which numbers are kept, that writing is nlohmann's own
// for everything else, and that the reader's bounds and failures stay the reader's.
#include "console/exact_json.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(ExactJson, NumbersThatWouldWriteBackDifferentlyAreKeptAsText) {
  struct TestCase {
    std::string text;
    bool kept;
  } cases[] = {
      {"0", false},
      {"-0", true},
      {"-12", false},
      {"18446744073709551615", false},
      {"18446744073709551616", true},
      {"-9223372036854775808", false},
      {"-9223372036854775809", true},
      {"12345678901234567890123", true},
      {"1" + std::string(400, '0'), true},  // nlohmann alone refuses it: too large for a double
      {"1.5", false},
      {"1.0", false},
      {"0.30000000000000004", false},
      {"1.50", true},
      {"1e5", true},
      {"1e+20", false},
      {"1E+20", true},
      {"4.9e-325", true},
      {"1e400", true},
      {"-1e400", true},
      {"0.1000000000000000000001", true},
  };
  for (const auto& c : cases) {
    const std::string document = R"({"n":[)" + c.text + R"(,{"m":)" + c.text + "}]}";
    const Json value = parse_exact_json(document);
    const auto kept = kept_number_text(value["n"][0]);
    EXPECT_EQ(kept.has_value(), c.kept) << c.text;
    if (kept) {
      EXPECT_EQ(*kept, c.text);
    }
    EXPECT_EQ(kept_number_text(value["n"][1]["m"]), kept) << c.text;
    EXPECT_EQ(dump_exact(value, -1, Json::error_handler_t::strict), document) << c.text;
  }
  // Numbers inside texts and member names are texts.
  const Json texts = parse_exact_json(R"({"1.50":"-0","a":["1e400"]})");
  EXPECT_EQ(texts, Json::parse(R"({"1.50":"-0","a":["1e400"]})"));
}

// `value` with every text "#" made the kept number 1.50.
Json with_kept_numbers(Json value) {
  if (value == "#") return kept_number("1.50");
  if (value.is_structured())
    for (Json& element : value) element = with_kept_numbers(element);
  return value;
}

TEST(ExactJson, WritesTheLayoutOfDumpWithKeptNumbersAsTheirText) {
  // Each document once as it is (nlohmann's own text throughout) and once with kept numbers
  // in place of its "#" texts (the layout written around them, deep and shallow).
  const char* documents[] = {
      "[]",
      "{}",
      R"(["#"])",
      R"([1,-2,3.5,true,false,null,"x","#"])",
      R"({"b":{"c":[[],{},[{}],["#",{"k":"#"}]],"d":""},"a":[1,{"e":null}],"z":"#"})",
      R"(["\"\\\b\f\n\r\t\u0001","é钱包✅",{"名\"\n":"#"},{"x":[1,2]}])",
  };
  for (const char* text : documents) {
    const Json plain = Json::parse(text);
    EXPECT_EQ(parse_exact_json(text), plain) << text;
    const Json kept = with_kept_numbers(plain);
    for (int indent : {-1, 0, 2, 4}) {
      EXPECT_EQ(dump_exact(plain, indent, Json::error_handler_t::strict), plain.dump(indent, ' ', false))
          << text << " at indent " << indent;
      std::string expected = plain.dump(indent, ' ', false);
      for (std::size_t at; (at = expected.find("\"#\"")) != std::string::npos;)
        expected.replace(at, 3, "1.50");
      EXPECT_EQ(dump_exact(kept, indent, Json::error_handler_t::strict), expected)
          << text << " at " << indent;
    }
  }
  // Texts that are no UTF-8 as the handler says, beside a kept number too.
  const Json mixed = Json::array({Json{{"n", kept_number("1.50")}, {"s", "\xC3\x28"}}});
  EXPECT_EQ(dump_exact(mixed, 2, Json::error_handler_t::replace),
            "[\n  {\n    \"n\": 1.50,\n    \"s\": \"\xEF\xBF\xBD(\"\n  }\n]");
  EXPECT_THROW(dump_exact(mixed, 2, Json::error_handler_t::strict), Json::type_error);
}

TEST(ExactJson, BoundsAndFailuresAreTheReaders) {
  EXPECT_THROW(parse_exact_json(std::string(513, '[') + std::string(513, ']')), JsonTooDeep);
  const auto failure = [](const auto& parse, const std::string& text) -> std::string {
    try {
      parse(text);
    } catch (const Json::exception& e) {
      return e.what();
    }
    return "accepted";
  };
  struct TestCase {
    const char* text;
    bool readers_own;  // false: nlohmann alone refuses the huge number before the fault
  } cases[] = {
      {"", true},
      {"{", true},
      {"[01]", true},
      {"[1-2]", true},
      {"[-]", true},
      {"[1e400", false},
      {R"({"a":1e400,})", false},
  };
  for (const auto& c : cases) {
    const std::string exact = failure([](const std::string& t) { return parse_exact_json(t); }, c.text);
    EXPECT_NE(exact.find("parse_error"), std::string::npos) << c.text << ": " << exact;
    if (c.readers_own) {
      EXPECT_EQ(exact, failure([](const std::string& t) { return parse_bounded_json(t); }, c.text)) << c.text;
    }
  }
}

}  // namespace
}  // namespace tarnwick
