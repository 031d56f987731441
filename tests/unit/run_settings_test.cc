// The settings a run reads at its start: good values as they are used, and each bad one kept,
// with the very failure reading it gave, until the moment it is needed.
#include "runs/run_settings.h"

#include <gtest/gtest.h>

#include <functional>

#include "eth/address.h"
#include "support/expected_text.h"

namespace tarnwick {
namespace {

// What using one value gives: its text form, or "failure: <message>".
template <typename T>
std::string used(const Checked<T>& value, const std::function<std::string(const T&)>& shown) {
  try {
    return shown(value.get());
  } catch (const std::exception& e) {
    return std::string("failure: ") + e.what();
  }
}

std::string number(std::int64_t value) { return std::to_string(value); }

std::string bound(const std::optional<double>& value) { return value ? std::to_string(*value) : "none"; }

TEST(RunSettings, BadValuesAreKeptWithTheirOwnFailureUntilUsed) {
  const std::string zero = "0x" + std::string(40, '0');
  struct TestCase {
    const char* name;
    std::vector<std::pair<std::vector<std::string>, std::optional<Json>>> set;  // path, value or erased
    std::function<std::string(const RunSettings&)> read;
    std::string expected;
  } cases[] = {
      {"timeout as a fractional number",
       {{{"runtime", "request_timeout_s"}, 30.9}},
       [](const RunSettings& s) { return used<std::int64_t>(s.net.timeout_s, number); },
       "30"},
      {"timeout as a word",
       {{{"runtime", "request_timeout_s"}, "soon"}},
       [](const RunSettings& s) { return used<std::int64_t>(s.net.timeout_s, number); },
       "failure: 配置项 runtime.request_timeout_s 不是整数: \"soon\""},
      {"pause between wallets without max",
       {{{"runtime", "delay_between_wallets_ms"}, Json{{"min", 1}}}},
       [](const RunSettings& s) {
         return used<PauseRange>(s.delays.between_wallets.range, [](const PauseRange&) { return "range"; });
       },
       "failure: 配置项 runtime.delay_between_wallets_ms 的 max 不是数字"},
      {"check-in pause as a word",
       {{{"runtime", "delay_checkin_ms"}, "soon"}},
       [](const RunSettings& s) { return used<std::int64_t>(s.delays.checkin_ms, number); },
       "failure: 配置项 runtime.delay_checkin_ms 不是整数: \"soon\""},
      {"interval missing",
       {{{"runtime", "auto_run_interval_hours"}, std::nullopt}},
       [](const RunSettings& s) {
         return used<double>(s.delays.auto_run_interval_hours, [](double h) { return std::to_string(h); });
       },
       "failure: 配置缺少字段: runtime.auto_run_interval_hours"},
      {"receipt limit negative",
       {{{"runtime", "receipt_timeout_s"}, -1}},
       [](const RunSettings& s) {
         return used<std::chrono::milliseconds>(s.chain.receipt_timeout,
                                                [](auto ms) { return std::to_string(ms.count()); });
       },
       "failure: 配置项 runtime.receipt_timeout_s 无效: -1"},
      {"receipt limit absent: three minutes",
       {},
       [](const RunSettings& s) {
         return used<std::chrono::milliseconds>(s.chain.receipt_timeout,
                                                [](auto ms) { return std::to_string(ms.count()); });
       },
       "180000"},
      {"gas price bound as set",
       {{{"networks", "sova", "max_gas_price_gwei"}, 2.5}},
       [](const RunSettings& s) {
         return used<std::optional<double>>(s.chain.sova.max_gas_price_gwei, bound);
       },
       "2.500000"},
      {"fee bound absent: none",
       {},
       [](const RunSettings& s) { return used<std::optional<double>>(s.chain.max_fee_eth, bound); },
       "none"},
      {"fee bound as a text",
       {{{"runtime", "max_fee_eth"}, "0.01"}},
       [](const RunSettings& s) { return used<std::optional<double>>(s.chain.max_fee_eth, bound); },
       "failure: 配置项 runtime.max_fee_eth 应为大于 0 的数"},
      {"rpc not a text",
       {{{"networks", "sova", "rpc"}, 5}},
       [](const RunSettings& s) { return used<std::string>(s.chain.sova.rpc, [](auto& t) { return t; }); },
       "failure: 配置项 networks.sova.rpc 应为文本，实际为 number"},
      {"bridge contract in lower case comes back checksummed",
       {{{"networks", "sepolia", "bridge"}, "0x52908400098527886e0f7030069857d2e4169ee7"}},
       [](const RunSettings& s) { return used<eth::Address>(s.chain.bridge, eth::checksum_address); },
       "0x52908400098527886E0F7030069857D2E4169EE7"},
      {"spender override zero",
       {{{"contracts", "deposit", "spender"}, zero}},
       [](const RunSettings& s) { return used<eth::Address>(s.deposit.spender, eth::checksum_address); },
       "failure: 配置项 contracts.deposit.spender 是零地址，请填写实际的合约地址"},
      {"the deposit contract stands in for an absent spender",
       {},
       [](const RunSettings& s) { return used<eth::Address>(s.deposit.spender, eth::checksum_address); },
       "0x0000000000000000000000000000000000000003"},
      {"contracts not an object fails each override where it is read",
       {{{"contracts"}, 5}},
       [](const RunSettings& s) { return used<std::string>(s.deposit.signature, [](auto& t) { return t; }); },
       "failure: 配置项 contracts 应为对象，实际为 number"},
      {"api_base not a text",
       {{{"api_base"}, Json(nullptr)}},
       [](const RunSettings& s) { return used<std::string>(s.points.api_base, [](auto& t) { return t; }); },
       "failure: api_base 不是文本: null"},
      {"Referer parts that are no text keep the defaults",
       {{{"runtime", "referer_url"}, 5}, {{"runtime", "referral_code"}, Json::array()}},
       [](const RunSettings& s) { return s.points.referer_url + "?ref=" + s.points.referral_code; },
       "https://testnet.sova.io/points?ref=TARNWICK"},
      {"Referer parts from the settings",
       {{{"runtime", "referer_url"}, "https://example.test/p"}, {{"runtime", "referral_code"}, "ABC"}},
       [](const RunSettings& s) { return s.points.referer_url + "?ref=" + s.points.referral_code; },
       "https://example.test/p?ref=ABC"},
  };
  for (const auto& c : cases) {
    Json document = testing::base_config();
    for (const auto& [path, value] : c.set) {
      Json* node = &document;
      for (std::size_t i = 0; i + 1 < path.size(); ++i) node = &(*node)[path[i]];
      if (value)
        (*node)[path.back()] = *value;
      else
        node->erase(path.back());
    }
    RunSettings settings;
    ASSERT_NO_THROW(settings = run_settings_from(document)) << c.name;
    EXPECT_EQ(c.read(settings), c.expected) << c.name;
  }
}

TEST(RunSettings, AContractThatCannotBeSentToKeepsItsKindOfFailure) {
  Json document = testing::base_config();
  document["networks"]["sova"]["wbtc"] = "填写代币地址";
  const RunSettings settings = run_settings_from(document);
  EXPECT_THROW(settings.chain.wbtc.get(), AddressSettingError);
  // Used again, it fails again the same way.
  EXPECT_THROW(settings.chain.wbtc.get(), AddressSettingError);
  EXPECT_EQ(eth::checksum_address(settings.chain.bridge.get()), "0x0000000000000000000000000000000000000001");
}

}  // namespace
}  // namespace tarnwick
