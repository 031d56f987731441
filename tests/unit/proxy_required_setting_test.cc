// runtime.proxy_required and runtime.proxy_mode are checked when the settings are read.
#include <gtest/gtest.h>

#include "settings/config.h"
#include "support/expected_text.h"

namespace tarnwick {
namespace {

TEST(ProxyRequiredSetting, OnlyTrueOrFalseOrAbsentPass) {
  struct TestCase {
    const char* name;
    std::optional<Json> value;  // nullopt: the key is absent
    bool passes;
  } cases[] = {
      {"absent", std::nullopt, true},       {"true", Json(true), true},
      {"false", Json(false), true},         {"the text true", Json("true"), false},
      {"the number 1", Json(1), false},     {"null", Json(nullptr), false},
      {"an object", Json::object(), false},
  };
  for (const auto& c : cases) {
    Json document = testing::base_config();
    if (c.value) document["runtime"]["proxy_required"] = *c.value;
    const ConfigCheck check = check_config_text(document.dump());
    EXPECT_EQ(check.document.has_value(), c.passes) << c.name << ": " << check.error;
    EXPECT_EQ(check.error, c.passes ? "" : "配置项 runtime.proxy_required 应为 true 或 false") << c.name;
  }
}

TEST(ProxyModeSetting, OnlyFirstOrPerWalletOrAbsentPass) {
  struct TestCase {
    const char* name;
    std::optional<Json> value;  // nullopt: the key is absent
    bool passes;
  } cases[] = {
      {"absent", std::nullopt, true},
      {"first", Json("first"), true},
      {"per_wallet", Json("per_wallet"), true},
      {"another word", Json("per-wallet"), false},
      {"upper case", Json("FIRST"), false},
      {"null", Json(nullptr), false},
      {"true", Json(true), false},
  };
  for (const auto& c : cases) {
    Json document = testing::base_config();
    if (c.value) document["runtime"]["proxy_mode"] = *c.value;
    const ConfigCheck check = check_config_text(document.dump());
    EXPECT_EQ(check.document.has_value(), c.passes) << c.name << ": " << check.error;
    EXPECT_EQ(check.error, c.passes ? "" : "配置项 runtime.proxy_mode 应为 \"first\" 或 \"per_wallet\"")
        << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
