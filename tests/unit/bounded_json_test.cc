// The nesting bound on outside JSON, and what the settings check and the JSON-RPC reply
// check make of a text beyond it.
#include "console/bounded_json.h"

#include <gtest/gtest.h>

#include "chain/json_rpc.h"
#include "settings/config.h"

namespace tarnwick {
namespace {

// Builds JSON of a chosen depth and checks where the bound of 512 levels falls, first in
// json_depth_within, then in parse_bounded_json, then in the settings and node reply checks that
// report it. The helper wraps `inside` in `depth` arrays, so the text's full depth is `depth` plus
// whatever `inside` adds.
std::string nested(std::size_t depth, const std::string& inside = "1") {
  return std::string(depth, '[') + inside + std::string(depth, ']');
}

// Arrays and objects share one count: an outer object, 510 arrays and an inner {} make 512 and
// pass, while {"b":{}} inside makes 513 and fails.
TEST(BoundedJson, DepthIsCountedOutsideTextsOnly) {
  struct TestCase {
    const char* name;
    std::string text;
    bool within;
  } cases[] = {
      {"at the bound", nested(512), true},
      {"one past", nested(513), false},
      {"objects count too", "{\"a\":" + nested(510, "{}") + "}", true},
      {"objects past the bound", "{\"a\":" + nested(510, "{\"b\":{}}") + "}", false},
      {"brackets in a text", "[\"" + std::string(5000, '[') + "\"]", true},
      {"an escaped quote keeps the text open", "[\"\\\"" + std::string(5000, '{') + "\"]", true},
      {"an escaped backslash ends before the quote", "[\"\\\\\"" + nested(600) + "]", false},
      {"siblings do not add up", "[" + nested(400) + "," + nested(400) + "]", true},
      {"stray closers do not lend depth", std::string(2000, ']') + nested(512), true},
      {"cut off while deep", std::string(513, '['), false},
  };
  for (const auto& c : cases) EXPECT_EQ(json_depth_within(c.text), c.within) << c.name;
}

TEST(BoundedJson, ParseRefusesTooDeepAndOtherwiseIsTheReader) {
  // 512 opening brackets, one digit and 512 closing brackets make 1025 characters, so nothing was
  // lost at the bound.
  EXPECT_EQ(parse_bounded_json(nested(512)).dump().size(), 1025u);
  EXPECT_THROW(parse_bounded_json(nested(513)), JsonTooDeep);
  // Passing false turns a syntax error into a discarded value, but excess depth still throws.
  EXPECT_THROW(parse_bounded_json(nested(513), false), JsonTooDeep);
  EXPECT_TRUE(parse_bounded_json("{", false).is_discarded());
  EXPECT_THROW(parse_bounded_json("{"), Json::parse_error);
  try {
    parse_bounded_json(nested(30000));
  } catch (const Json::exception& e) {
    EXPECT_STREQ(e.what(), "JSON 嵌套过深 (超过 512 层)");
  }
}

TEST(BoundedJson, SettingsAndNodeRepliesNameTheFault) {
  const std::string deep = nested(30000);
  EXPECT_EQ(check_config_text("{\"api_base\":" + deep + "}").error,
            "读取配置文件失败: JSON 嵌套过深 (超过 512 层)");
  // The depth is reported the same way for a success and an error status.
  for (long status : {200L, 500L}) {
    try {
      check_rpc_reply("eth_chainId", 1, status, R"({"jsonrpc":"2.0","id":1,"result":)" + deep + "}");
      ADD_FAILURE() << "accepted at HTTP " << status;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "eth_chainId: JSON 嵌套过深 (超过 512 层)");
    }
  }
}

}  // namespace
}  // namespace tarnwick
