// The optional chain ids are checked with the settings at start-up: a value that cannot be a
// chain id stops the program there, before anything can be signed for a wrong chain.
#include <gtest/gtest.h>

#include <vector>

#include "settings/config.h"
#include "support/expected_text.h"

namespace tarnwick {
namespace {

// Each row writes one chain id into an otherwise complete document, which is dumped to text and
// parsed again by the check. The accepted range runs from 1 to the largest unsigned 64-bit
// integer: 18446744073709551615 passes, while one more no longer fits, is held as a floating-point
// number and is reported as 1.8446744073709552e+19. A float is refused even when its value is
// whole, as 11155111.0 shows.
TEST(CheckConfigChainId, APositiveWholeNumberOrNothingPassesAndAnythingElseIsTheStartUpError) {
  // The added quotes make this a JSON string. A short string is quoted back in the error, but one
  // of this length is reduced to its type, "string". The variable must outlive the table, which
  // keeps only the pointer from c_str().
  const std::string long_text = "\"" + std::string(100, 'x') + "\"";
  struct TestCase {
    const char* network;
    const char* value;  // JSON text; nullptr: the key is absent
    const char* error;  // nullptr: the settings pass
  } cases[] = {
      {"sepolia", nullptr, nullptr},
      {"sepolia", "11155111", nullptr},
      {"sova", "18446744073709551615", nullptr},
      {"sepolia", "null", nullptr},
      {"sepolia", "0", "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 0"},
      {"sova", "-1", "配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 -1"},
      {"sepolia", "1.5", "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 1.5"},
      {"sepolia", "11155111.0",
       "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 11155111.0"},
      {"sepolia", R"("11155111")",
       "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 \"11155111\""},
      {"sova", "true", "配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 true"},
      {"sova", "[11155111]", "配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 array"},
      {"sepolia", "18446744073709551616",
       "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 1.8446744073709552e+19"},
      {"sepolia", long_text.c_str(),
       "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 string"},
  };
  for (const auto& c : cases) {
    Json document = testing::base_config();
    // A null pointer leaves the key out, whereas the text "null" writes a key that is present and
    // null; both must pass. Parsing keeps the kind of number, so 11155111.0 stays a float instead
    // of turning into an integer.
    if (c.value != nullptr) document["networks"][c.network]["chain_id"] = Json::parse(c.value);
    const ConfigCheck check = check_config_text(document.dump());
    const std::string shown = std::string(c.network) + " " + (c.value ? c.value : "absent");
    if (c.error == nullptr) {
      EXPECT_TRUE(check.document.has_value()) << shown << ": " << check.error;
    } else {
      EXPECT_FALSE(check.document.has_value()) << shown;
      EXPECT_EQ(check.error, c.error) << shown;
    }
  }
}

// The fee bounds are checked the same way: a number above 0 or nothing, else the start-up error.
TEST(CheckConfigFeeBounds, ANumberAboveZeroOrNothingPassesAndAnythingElseIsTheStartUpError) {
  struct TestCase {
    // Keys from the root down to the setting, so that one table covers both the per-network gas
    // prices and the fee limit under runtime.
    std::vector<const char*> path;
    const char* value;  // JSON text
    const char* error;  // nullptr: the settings pass
  } cases[] = {
      {{"networks", "sepolia", "max_gas_price_gwei"}, "50", nullptr},
      {{"networks", "sova", "max_gas_price_gwei"}, "0.25", nullptr},
      {{"networks", "sova", "max_gas_price_gwei"}, "null", nullptr},
      {{"runtime", "max_fee_eth"}, "0.01", nullptr},
      {{"networks", "sepolia", "max_gas_price_gwei"},
       "0",
       "配置文件格式错误: networks.sepolia.max_gas_price_gwei 应为大于 0 的数（gwei），实际为 0"},
      {{"networks", "sova", "max_gas_price_gwei"},
       R"("50")",
       "配置文件格式错误: networks.sova.max_gas_price_gwei 应为大于 0 的数（gwei），实际为 \"50\""},
      {{"runtime", "max_fee_eth"},
       "-0.5",
       "配置文件格式错误: runtime.max_fee_eth 应为大于 0 的数（ETH），实际为 -0.5"},
      {{"runtime", "max_fee_eth"},
       "true",
       "配置文件格式错误: runtime.max_fee_eth 应为大于 0 的数（ETH），实际为 true"},
      {{"runtime", "max_fee_eth"},
       "{}",
       "配置文件格式错误: runtime.max_fee_eth 应为大于 0 的数（ETH），实际为 object"},
  };
  for (const auto& c : cases) {
    Json document = testing::base_config();
    Json* node = &document;
    // Steps down with a pointer, because assigning to a reference would overwrite the node instead
    // of moving on. For runtime and max_fee_eth it goes from the root to the runtime object and
    // then to the value, which the parsed text replaces.
    for (const char* key : c.path) node = &(*node)[key];
    *node = Json::parse(c.value);
    const ConfigCheck check = check_config_text(document.dump());
    const std::string shown = std::string(c.path.back()) + " " + c.value;
    if (c.error == nullptr) {
      EXPECT_TRUE(check.document.has_value()) << shown << ": " << check.error;
    } else {
      EXPECT_FALSE(check.document.has_value()) << shown;
      EXPECT_EQ(check.error, c.error) << shown;
    }
  }
}

}  // namespace
}  // namespace tarnwick
