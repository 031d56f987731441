/*
 * Checks how a settings text is accepted or refused and how single values are then read as whole
 * numbers. check_config_text returns either a document or an error text, and the prefix of that
 * text tells an unreadable file from a wrong shape or a missing key. Most inputs start from the
 * complete base document with one part removed or replaced, so a failure points at that part.
 */
#include "settings/config.h"

#include <gtest/gtest.h>

#include "support/expected_text.h"

namespace tarnwick {
namespace {

// Removes the key at a dotted path from a complete document.
std::string without(const char* path) {
  Json document = testing::base_config();
  Json* node = &document;
  std::string text(path);
  // Each round enters the object named before the first dot, then cuts that name off, so the text
  // ends up as the last key alone. "networks.sepolia.rpc" enters networks, then sepolia, and
  // leaves "rpc" to be erased there. The path has to exist in the base document, since operator[]
  // would add a missing key.
  for (std::size_t dot; (dot = text.find('.')) != std::string::npos; text.erase(0, dot + 1))
    node = &(*node)[text.substr(0, dot)];
  node->erase(text);
  return document.dump();
}

// The error names the last key only, so a missing rpc reads the same for both networks. The
// hand-written document lacks runtime and files as well as sova's rpc, yet 'rpc' is expected: the
// networks are examined before those sections. A key that is present but null counts as a wrong
// shape, not as missing.
TEST(CheckConfig, ReportsOnlyTheFirstMissingKeyByItsOwnName) {
  struct TestCase {
    std::string text;
    const char* error;
  } cases[] = {
      {without("api_base"), "配置缺少必要字段: 'api_base'"},
      {without("networks"), "配置缺少必要字段: 'networks'"},
      {without("networks.sepolia.rpc"), "配置缺少必要字段: 'rpc'"},
      {without("networks.sova.rpc"), "配置缺少必要字段: 'rpc'"},
      {without("networks.sova.deposit"), "配置缺少必要字段: 'deposit'"},
      {without("runtime.min_deposit_wbtc"), "配置缺少必要字段: 'min_deposit_wbtc'"},
      {without("files.proxy"), "配置缺少必要字段: 'proxy'"},
      {without("files"), "配置缺少必要字段: 'files'"},
      {R"({"api_base":"x","networks":{"sepolia":{"rpc":"r","bridge":"b"},"sova":{"deposit":"d"}}})",
       "配置缺少必要字段: 'rpc'"},
      {"[]", "配置文件格式错误: 顶层应为 JSON 对象"},
      {R"({"api_base":"x","networks":[]})", "配置文件格式错误: 'networks' 应为对象"},
      {R"({"api_base":"x","networks":null})", "配置文件格式错误: 'networks' 应为对象"},
  };
  for (const auto& c : cases) {
    ConfigCheck check = check_config_text(c.text);
    EXPECT_FALSE(check.document) << c.text;
    EXPECT_EQ(check.error, c.error) << c.text;
  }
}

TEST(CheckConfig, PresenceAndShapeAreAllThatIsChecked) {
  Json document = testing::base_config();
  document["api_base"] = nullptr;
  document["runtime"]["delay_between_txs_ms"] = Json::object();
  document["runtime"]["request_timeout_s"] = "soon";
  // What the optional values mean, start-up refusals included, is for the one reading.
  document["networks"]["sova"]["chain_id"] = "1";
  document["runtime"]["proxy_mode"] = "sometimes";
  document["unused"] = {1, 2, 3};
  EXPECT_TRUE(check_config_text(document.dump()).document);
}

// The text after the byte-order mark is a complete JSON object, so the mark alone must cause that
// refusal. In the last text the only defect is the byte 0xFF, which cannot occur in UTF-8.
TEST(CheckConfig, UnreadableTextsFailWithTheirReason) {
  for (const char* text : {"", "{", "\xEF\xBB\xBF{}", "not json", "{\"a\":\"\xff\"}"}) {
    ConfigCheck check = check_config_text(text);
    EXPECT_FALSE(check.document) << text;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // error begins with the prefix; the size check below then requires a reason after it.
    EXPECT_EQ(check.error.rfind("读取配置文件失败: ", 0), 0u) << check.error;
    EXPECT_GT(check.error.size(), std::string("读取配置文件失败: ").size());
  }
}

// Truncation goes towards zero, so -1.5 gives -1 and not -2, and 0.5 gives 0 without an error.
TEST(Settings, TimeoutIsTruncated) {
  struct TestCase {
    Json value;
    std::int64_t seconds;
  } cases[] = {{12.9, 12}, {0.5, 0}, {30, 30}, {-1.5, -1}};
  for (const auto& c : cases) {
    Json document = testing::base_config();
    document["runtime"]["request_timeout_s"] = c.value;
    EXPECT_EQ(
        whole_number(require_in(document, {"runtime", "request_timeout_s"}), "runtime.request_timeout_s"),
        c.seconds)
        << c.value;
  }
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A plain cast would turn 18446744073709551615 into -1, so values outside the signed 64-bit range
// must throw. Numbers and texts differ: the number 2.9 is cut to 2, but the text "12.5" is
// refused, while blanks around "12" are tolerated.
TEST(Settings, WholeNumbersNeverWrap) {
  struct TestCase {
    Json value;
    // Empty means that the call must throw.
    std::optional<std::int64_t> number;
  } cases[] = {
      {Json(9223372036854775807ULL), INT64_MAX},
      {Json(18446744073709551615ULL), {}},
      {Json(-3), -3},
      {Json(2.9), 2},
      {Json(" 12 "), 12},
      {Json("12.5"), {}},
      {Json(nullptr), {}},
      {Json(1e300), {}},
  };
  for (const auto& c : cases) {
    if (c.number)
      EXPECT_EQ(whole_number(c.value, "x"), *c.number) << c.value;
    else
      EXPECT_THROW(whole_number(c.value, "x"), std::runtime_error) << c.value;
  }
}

}  // namespace
}  // namespace tarnwick
