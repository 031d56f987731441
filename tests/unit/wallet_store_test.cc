// The byte layout of wallets.json.
#include "settings/wallet_store.h"

#include <gtest/gtest.h>

#include "console/exact_json.h"
#include "console/value_text.h"

namespace tarnwick {
namespace {

TEST(WalletFileText, LayoutOfEachKindOfValue) {
  // The control character row passes a length of 5 because its text begins with a NUL, at which a
  // plain C string would end. The member order row holds only while Json keeps insertion order; a
  // sorted object would put a before z.
  struct TestCase {
    const char* name;
    Json value;
    std::string text;
  } cases[] = {
      {"empty array", Json::array(), "[]"},
      {"empty object", Json::object(), "{}"},
      {"one record", Json::array({Json{{"address", "0xAbC"}, {"privateKey", "00ff"}, {"mnemonic", nullptr}}}),
       "[\n"
       "  {\n"
       "    \"address\": \"0xAbC\",\n"
       "    \"privateKey\": \"00ff\",\n"
       "    \"mnemonic\": null\n"
       "  }\n"
       "]"},
      {"nested and empty containers",
       Json::array({Json{{"a", Json::array({1, Json{{"b", Json::array()}}})}, {"c", Json::object()}}, 2}),
       "[\n"
       "  {\n"
       "    \"a\": [\n"
       "      1,\n"
       "      {\n"
       "        \"b\": []\n"
       "      }\n"
       "    ],\n"
       "    \"c\": {}\n"
       "  },\n"
       "  2\n"
       "]"},
      {"member order as held", Json{{"z", 1}, {"a", true}, {"m", false}},
       "{\n  \"z\": 1,\n  \"a\": true,\n  \"m\": false\n}"},
      {"short escapes", Json::array({"\"\\\b\f\n\r\t"}), "[\n  \"\\\"\\\\\\b\\f\\n\\r\\t\"\n]"},
      {"other control characters in lower-case hex", Json::array({std::string("\x00\x01\x0b\x1b\x1f", 5)}),
       "[\n  \"\\u0000\\u0001\\u000b\\u001b\\u001f\"\n]"},
      {"DEL, slash and non-ASCII as themselves", Json::array({"\x7f/é钱包✅"}), "[\n  \"\x7f/é钱包✅\"\n]"},
      {"escapes in member names", Json{{"名\"\n", "x"}}, "{\n  \"名\\\"\\n\": \"x\"\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(wallet_file_text(c.value), c.text) << c.name;
}

// Parses with plain Json::parse, so the numbers here are ones it keeps unchanged, such as -3 and
// 1.5. Harder numbers go through parse_exact_json in the next test.
TEST(WalletFileText, WhatItWroteReadsBackToTheSameBytes) {
  const std::string texts[] = {
      "[]",
      "[\n  {\n    \"address\": \"0x1\",\n    \"privateKey\": \"ab\",\n    \"mnemonic\": null\n  }\n]",
      // A loaded record with members this program never makes, in another order, Chinese text.
      "[\n  {\n    \"note\": \"我的钱包\\t一\",\n    \"privateKey\": \"cd\",\n    \"address\": \"0x2\",\n"
      "    \"tags\": [\n      \"a\",\n      -3,\n      1.5\n    ],\n    \"mnemonic\": null\n  }\n]",
      "{\n  \"not\": \"an array\"\n}",
  };
  for (const auto& text : texts) EXPECT_EQ(wallet_file_text(Json::parse(text)), text) << text;
}

// Numbers nlohmann alone would change (into a double, into 0.0, into another spelling, or not
// read at all) go back to the file as they stood, and show in their digits.
TEST(WalletFileText, NumbersSurviveASaveByteForByteAndShowAsWritten) {
  // number is the spelling in the file and shown is what shown_form gives for it. They differ
  // where the spelling is not the plain one: 2E+3 stays so in the file but shows as 2000.0. The
  // integer rows include values one step outside the 64-bit ranges, such as 18446744073709551616,
  // which is 2^64; 1e400 is too large for a double and 4.9e-325 would round to zero.
  struct TestCase {
    std::string number;
    std::string shown;
  } cases[] = {
      {"12345678901234567890123", "12345678901234567890123"},
      {"-9223372036854775809", "-9223372036854775809"},
      {"18446744073709551616", "18446744073709551616"},
      {"99999999999999999999", "99999999999999999999"},
      {std::string(350, '9'), std::string(350, '9')},
      {"-0", "0"},
      {"4.9e-325", "4.9e-325"},
      {"1e400", "1e+400"},
      {"1.50", "1.5"},
      {"2E+3", "2000.0"},
      {"0.1000000000000000000001", "0.1000000000000000000001"},
      {"1.5", "1.5"},
      {"7", "7"},
  };
  for (const auto& c : cases) {
    // The number stands in three places, as a member, as an array element and as a member of an
    // object inside that array, so a loader that kept the spelling only at one depth would fail
    // the byte comparison.
    const std::string file = "[\n  {\n    \"address\": \"0x1\",\n    \"n\": " + c.number +
                             ",\n    \"list\": [\n      " + c.number +
                             ",\n      {\n        \"m\": " + c.number + "\n      }\n    ]\n  }\n]";
    const Json loaded = parse_exact_json(file);
    EXPECT_EQ(wallet_file_text(loaded), file) << c.number;
    EXPECT_EQ(shown_form(loaded[0]["n"]), c.shown) << c.number;
    // Element 0 of the list is the bare number, so the nested object is at index 1.
    EXPECT_EQ(shown_form(loaded[0]["list"][1]["m"]), c.shown) << c.number;
  }
}

// C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte. Building the Json value does
// not check this, so the error has to come when the text is made.
TEST(WalletFileText, TextThatIsNotUtf8FailsInsteadOfWritingGarbage) {
  EXPECT_THROW(wallet_file_text(Json::array({"\xC3\x28"})), std::exception);
}

}  // namespace
}  // namespace tarnwick
