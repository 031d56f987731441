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
  for (std::size_t dot; (dot = text.find('.')) != std::string::npos; text.erase(0, dot + 1))
    node = &(*node)[text.substr(0, dot)];
  node->erase(text);
  return document.dump();
}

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

TEST(CheckConfig, PresenceIsAllThatIsChecked) {
  Json document = testing::base_config();
  document["api_base"] = nullptr;
  document["runtime"]["delay_between_txs_ms"] = Json::object();
  document["runtime"]["request_timeout_s"] = "soon";
  document["unused"] = {1, 2, 3};
  EXPECT_TRUE(check_config_text(document.dump()).document);
}

TEST(CheckConfig, ParallelWalletsIsAWholeNumberFromOne) {
  struct TestCase {
    const char* name;
    std::optional<Json> value;  // nullopt: the key is absent
    bool passes;
  } cases[] = {
      {"absent", std::nullopt, true},   {"1", Json(1), true},
      {"64", Json(64), true},           {"0", Json(0), false},
      {"-4", Json(-4), false},          {"4.0", Json(4.0), false},
      {"the text 4", Json("4"), false}, {"null", Json(nullptr), false},
      {"true", Json(true), false},
  };
  for (const auto& c : cases) {
    Json document = testing::base_config();
    if (c.value) document["runtime"]["parallel_wallets"] = *c.value;
    const ConfigCheck check = check_config_text(document.dump());
    EXPECT_EQ(check.document.has_value(), c.passes) << c.name << ": " << check.error;
    EXPECT_EQ(check.error, c.passes ? "" : "配置项 runtime.parallel_wallets 应为不小于 1 的整数") << c.name;
  }
}

TEST(CheckConfig, UnreadableTextsFailWithTheirReason) {
  for (const char* text : {"", "{", "\xEF\xBB\xBF{}", "not json", "{\"a\":\"\xff\"}"}) {
    ConfigCheck check = check_config_text(text);
    EXPECT_FALSE(check.document) << text;
    EXPECT_EQ(check.error.rfind("读取配置文件失败: ", 0), 0u) << check.error;
    EXPECT_GT(check.error.size(), std::string("读取配置文件失败: ").size());
  }
}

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

TEST(Settings, LookupsWalkTheInstalledDocument) {
  install_config(testing::base_config("http://points"));
  EXPECT_EQ(find_setting({"networks"}), &CONFIG["networks"]);
  EXPECT_EQ(api_base_text(CONFIG), "http://points");
  EXPECT_EQ(find_setting({"networks", "sova", "wbtc"})->get<std::string>(),
            "0x0000000000000000000000000000000000000002");
  EXPECT_EQ(find_setting({"networks", "nope", "wbtc"}), nullptr);
  EXPECT_EQ(find_setting({"api_base", "deeper"}), nullptr);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(Settings, WholeNumbersNeverWrap) {
  struct TestCase {
    Json value;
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
