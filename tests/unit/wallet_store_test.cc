// The byte layout of wallets.json.
#include "settings/wallet_store.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(WalletFileText, LayoutOfEachKindOfValue) {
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

TEST(WalletFileText, TextThatIsNotUtf8FailsInsteadOfWritingGarbage) {
  EXPECT_THROW(wallet_file_text(Json::array({"\xC3\x28"})), std::exception);
}

}  // namespace
}  // namespace tarnwick
