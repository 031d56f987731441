// The settings a run reads at its start: good values as they are used, and each bad one kept,
// with the very failure reading it gave, until the moment it is needed.
#include "runs/run_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "eth/address.h"
#include "settings/config.h"
#include "support/expected_text.h"

namespace tarnwick {
namespace {

// What using one value gives: its text form, or "failure: <message>".
template <typename T>
std::string used(const Checked<T>& value, const std::function<std::string(const T&)>& shown) {
  // get() either returns the value or throws the failure kept from reading, and both end up as
  // plain text, so one table can hold good and bad cases. Callers spell out T because a lambda or
  // function name gives the compiler nothing to deduce it from for the std::function parameter.
  try {
    return shown(value.get());
  } catch (const std::exception& e) {
    // Keeps the message and drops the exception's type. The type is checked on its own in
    // AContractThatCannotBeSentToKeepsItsKindOfFailure.
    return std::string("failure: ") + e.what();
  }
}

// A function of its own because std::to_string is overloaded, and its bare name could not be
// handed to used() without a cast.
std::string number(std::int64_t value) { return std::to_string(value); }

// std::to_string prints six decimals, so a bound of 2.5 is expected as "2.500000".
std::string bound(const std::optional<double>& value) { return value ? std::to_string(*value) : "none"; }

// The document base_config gives, with some values set (or erased, for nullopt).
Json document_with(const std::vector<std::pair<std::vector<std::string>, std::optional<Json>>>& set) {
  // Built anew on each call, so the changes of one case do not reach the next.
  Json document = testing::base_config();
  for (const auto& [path, value] : set) {
    Json* node = &document;
    // Stops one key short, so that the last key can be set or erased in its parent. For contracts,
    // deposit, spender the node ends at contracts.deposit; for a path of one key the loop does not
    // run and the node stays at the top of the document. A path must hold at least one key,
    // because path.back() is read below.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) node = &(*node)[path[i]];
    // The outer optional tells two cases apart: nullopt takes the key out of the document, while a
    // Json holding null is a value and is written as null. Several settings treat an absent key
    // and a null differently, so the tables depend on this.
    if (value)
      (*node)[path.back()] = *value;
    else
      node->erase(path.back());
  }
  return document;
}

// The cases also show which gaps are filled and which are not. A missing auto_run_interval_hours
// is a failure, while a missing receipt_timeout_s has a default and a missing max_fee_eth means no
// bound. Referer parts of the wrong type quietly fall back to their defaults instead of failing.
TEST(RunSettings, BadValuesAreKeptWithTheirOwnFailureUntilUsed) {
  const std::string zero = "0x" + std::string(40, '0');
  struct TestCase {
    const char* name;
    std::vector<std::pair<std::vector<std::string>, std::optional<Json>>> set;  // path, value or erased
    // Picks out the one setting the case is about, which lets the loop below treat settings of
    // different types alike.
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
         // The fixed word is enough, since the case expects a failure. If the range were accepted
         // after all, "range" would show up in the comparison.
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
         // The setting is given in seconds and kept as milliseconds. A negative limit is refused
         // at reading, so no count of milliseconds is ever printed here.
         return used<std::chrono::milliseconds>(s.chain.receipt_timeout,
                                                [](auto ms) { return std::to_string(ms.count()); });
       },
       "failure: 配置项 runtime.receipt_timeout_s 无效: -1"},
      {"receipt limit absent: three minutes",
       {},
       [](const RunSettings& s) {
         // The default of three minutes as milliseconds: 3 * 60 * 1000 = 180000.
         return used<std::chrono::milliseconds>(s.chain.receipt_timeout,
                                                [](auto ms) { return std::to_string(ms.count()); });
       },
       "180000"},
      {"gas price bound as set",
       {{{"networks", "sova", "max_gas_price_gwei"}, 2.5}},
       [](const RunSettings& s) {
         // There are two layers here: Checked says whether reading worked, and the optional inside
         // says whether a bound was set. An absent bound is therefore read without failure and
         // shown as "none".
         return used<std::optional<double>>(s.chain.sova.max_gas_price_gwei, bound);
       },
       "2.500000"},
      {"fee bound absent: none",
       {},
       [](const RunSettings& s) { return used<std::optional<double>>(s.chain.max_fee_eth, bound); },
       "none"},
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
    // Declared outside the assertion because the next line assigns it inside the macro's own
    // block, and it is still needed after that.
    RunSettings settings;
    // Reading must get through a bad value without throwing, or one wrong setting would stop runs
    // that never use it. The failure comes out later, when c.read asks for the value.
    ASSERT_NO_THROW(settings = run_settings_from(document_with(c.set))) << c.name;
    EXPECT_EQ(c.read(settings), c.expected) << c.name;
  }
}

TEST(RunSettings, AContractThatCannotBeSentToKeepsItsKindOfFailure) {
  Json document = testing::base_config();
  document["networks"]["sova"]["wbtc"] = "填写代币地址";
  const RunSettings settings = run_settings_from(document);
  // The kept failure has to come back as its own exception type. Had it been stored as text and
  // thrown again as a general error, a handler that catches AddressSettingError would no longer
  // see it.
  EXPECT_THROW(settings.chain.wbtc.get(), AddressSettingError);
  // Used again, it fails again the same way.
  EXPECT_THROW(settings.chain.wbtc.get(), AddressSettingError);
  // The bad token address leaves the other contracts alone: the bridge is still read from the base
  // document and can be used.
  EXPECT_EQ(eth::checksum_address(settings.chain.bridge.get()), "0x0000000000000000000000000000000000000001");
}

// What check shows of the settings is what the reading found: every value a run would fail
// on, each once however many values fall back on it, and the settings a run quietly does
// without; nothing for values the runs take as they are.
TEST(RunSettings, TheFindingsNameWhatARunWouldFailOnEachOnce) {
  // A text that is no address, set as the deposit contract. Both the spender and the deposit
  // address fall back on that setting, yet one finding is expected.
  const std::string placeholder = "填写合约地址";
  struct TestCase {
    const char* name;
    std::vector<std::pair<std::vector<std::string>, std::optional<Json>>> set;
    // Pause ranges are judged by what can be drawn from them. From 10 to -1500 a draw can be
    // negative, which is a fault, whereas -0.5 to 0 truncates to 0 and passes. 5 to 1 is taken as
    // a range between its two ends. The time limit loses its fraction as well: 30.9 is used as 30,
    // so 0.5 leaves no whole second and falls below the minimum of 1.
    std::vector<std::string> faults;
    // For settings a run can do without, such as the proxy file. The order does not follow the
    // case: accounts is set before proxy, but the proxy warning is expected first.
    std::vector<std::string> warnings;
  } cases[] = {
      {"the good document", {}, {}, {}},
      {"a pause range the wrong way round is drawn between its ends",
       {{{"runtime", "delay_between_txs_ms"}, Json{{"min", 5}, {"max", 1}}}},
       {},
       {}},
      {"a pause range that can draw below zero",
       {{{"runtime", "delay_between_wallets_ms"}, Json{{"min", 10}, {"max", -1500}}}},
       {"配置项 runtime.delay_between_wallets_ms 的暂停时长可能为负数"},
       {}},
      {"fractions of a millisecond below zero truncate to no pause",
       {{{"runtime", "delay_between_txs_ms"}, Json{{"min", -0.5}, {"max", 0}}}},
       {},
       {}},
      {"a pause range beyond any sleep",
       {{{"runtime", "delay_between_txs_ms"}, Json{{"min", 0}, {"max", 1e16}}}},
       {"配置项 runtime.delay_between_txs_ms 的暂停时长超出范围"},
       {}},
      {"a negative info pause",
       {{{"runtime", "delay_info_ms"}, -1}},
       {"配置项 runtime.delay_info_ms 应为不小于 0 的整数"},
       {}},
      {"a time limit under a second",
       {{{"runtime", "request_timeout_s"}, 0.5}},
       {"配置项 runtime.request_timeout_s 应为不小于 1 的整数"},
       {}},
      {"intervals of no time or below run the passes back to back",
       {{{"runtime", "auto_run_interval_hours"}, -1}},
       {},
       {}},
      {"an interval no countdown can count",
       {{{"runtime", "auto_run_interval_hours"}, 1e306}},
       {"循环间隔无效: 1e+306 小时"},
       {}},
      {"a negative deposit minimum lets every amount through",
       {{{"runtime", "min_deposit_wbtc"}, -1}},
       {},
       {}},
      {"the deposit contract, which spender and address fall back on, named once",
       {{{"networks", "sova", "deposit"}, placeholder}},
       {"配置项 networks.sova.deposit 不是合约地址（应为 0x 加 40 位十六进制数字），请填写实际的合约地址"},
       {}},
      {"contracts that is no object, named once for its four overrides",
       {{{"contracts"}, 5}},
       {"配置项 contracts 应为对象，实际为 number"},
       {}},
      {"api_base, which the proxy probe builds on too, named once",
       {{{"api_base"}, Json(nullptr)}},
       {"api_base 不是文本: null"},
       {}},
      {"retries below zero",
       {{{"runtime", "rpc_retries"}, -1}},
       {"配置项 runtime.rpc_retries 应为不小于 0 的整数"},
       {}},
      {"null retries and null fallbacks",
       {{{"runtime", "rpc_retries"}, nullptr}, {{"networks", "sova", "rpc_fallbacks"}, nullptr}},
       {},
       {}},
      {"fallbacks that are no array",
       {{{"networks", "sepolia", "rpc_fallbacks"}, "http://127.0.0.1:1"}},
       {"配置项 networks.sepolia.rpc_fallbacks 应为地址文本的数组，实际为 string"},
       {}},
      {"a fallback that is no address",
       {{{"networks", "sova", "rpc_fallbacks"}, Json::array({"http://127.0.0.1:1", "127.0.0.1:2"})}},
       {"配置项 networks.sova.rpc_fallbacks 的地址应以 http:// 或 https:// 开头"},
       {}},
      {"faults in reading order",
       {{{"networks", "sepolia", "rpc"}, 5}, {{"runtime", "delay_checkin_ms"}, "2.5"}},
       {"配置项 networks.sepolia.rpc 应为文本，实际为 number",
        "配置项 runtime.delay_checkin_ms 不是整数: \"2.5\""},
       {}},
      // The example's .invalid names, found by the host libcurl reads: any letter case, with
      // user information, a port or a final dot; an IPv6 literal is a host like any other.
      {"services still at the example's names",
       {{{"api_base"}, "https://u:p@POINTS.Invalid.:8443/api"},
        {{"networks", "sova", "rpc"}, "sova.rpc.invalid/path?x=1"}},
       {"配置项 api_base 仍是示例中的地址，请填写实际的积分服务地址",
        "配置项 networks.sova.rpc 仍是示例中的地址，请填写实际的节点地址"},
       {}},
      {"names that only look like the example's",
       {{{"api_base"}, "https://points.invalid.example.com"},
        {{"networks", "sova", "rpc"}, "http://[::1]:8545"},
        {{"networks", "sepolia", "rpc"}, "http://node.test/?next=x.invalid"}},
       {},
       {}},
      {"files that name no file",
       {{{"files", "accounts"}, 5}, {{"files", "proxy"}, ""}},
       {},
       {"配置项 files.proxy 不是非空文本，不使用代理",
        "配置项 files.accounts 不是非空文本，私钥只取自环境变量 PRIVATE_KEY_n"}},
  };
  for (const auto& c : cases) {
    // No value is used between reading and comparing, so the findings must be complete as soon as
    // run_settings_from returns.
    const RunSettings settings = run_settings_from(document_with(c.set));
    // Compares whole lists, so a repeated or additional fault fails the case just as a missing one
    // does, and the order counts too.
    EXPECT_EQ(settings.findings.faults, c.faults) << c.name;
    EXPECT_EQ(settings.findings.warnings, c.warnings) << c.name;
  }
}

// The values that guard what is signed, spent and sent, and where the keys come from, refuse
// start-up when they cannot be what they guard: one line naming the key, the program ends with
// status 1. Read once, with the other values: a guarded value that is kept also fails with
// that one line where it is used. Every document here passes the shape check.
TEST(RunSettings, AGuardedValuePassesOrRefusesStartUpWithItsOneLine) {
  // JSON text for a string of 100 characters. It is too long to be quoted in the message, which is
  // expected to give its type, "string", in place of the value.
  const std::string long_text = "\"" + std::string(100, 'x') + "\"";
  // The message up to the point where the value is shown. Numbers, booleans and short strings
  // follow as JSON text, so the string "11155111" keeps its quotes and can be told from the
  // number. Arrays, objects and long strings appear as the name of their type.
  const std::string chain_id = "配置文件格式错误: networks.sepolia.chain_id 应为正整数（链 ID），实际为 ";
  // This message and those below do not show the value. A wrong type, a wrong spelling and, where
  // it is refused, a null share one text for each key.
  const char* proxy_required = "配置项 runtime.proxy_required 应为 true 或 false";
  const char* proxy_mode = "配置项 runtime.proxy_mode 应为 \"first\" 或 \"per_wallet\"";
  // The bounds are 2^12 and 2^18. 2048 and 524288 are powers of two just outside them, 5000 lies
  // inside but is no power of two, and 4096.0 is refused because it is not written as an integer.
  const char* scrypt_n = "配置项 runtime.keystore_scrypt_n 应为 4096 到 262144 之间的 2 的幂";
  const char* keystore = "配置项 files.keystore 应为密钥文件目录的路径（非空文本）";
  // Zero and null are accepted here. 3.0 is refused although it is a whole number: as with
  // chain_id and parallel_wallets, the JSON value itself has to be an integer.
  const char* rpc_retries = "配置项 runtime.rpc_retries 应为不小于 0 的整数";
  // Unlike rpc_retries, this setting does not take null: leaving the key out is the way to get the
  // default.
  const char* parallel = "配置项 runtime.parallel_wallets 应为不小于 1 的整数";
  const char* batch_reads = "配置项 runtime.batch_reads 应为 true 或 false";
  // The two names are matched exactly, so "EIP1559" and "eip-1559" are both refused instead of
  // being read as a near match.
  const char* sepolia_tx_type = "配置项 networks.sepolia.tx_type 应为 \"legacy\" 或 \"eip1559\"";
  struct TestCase {
    std::vector<std::string> path;
    // Kept as text so that the parser sees what a settings file would hold, and 4096 stays
    // distinct from 4096.0. It also allows numbers at the edge: 18446744073709551615, the largest
    // unsigned 64-bit value, passes as a chain id, while one more is parsed as a floating-point
    // number and refused as 1.8446744073709552e+19.
    const char* value;  // JSON text; nullptr: the key is absent
    std::string error;  // empty: start-up goes on
  } cases[] = {
      {{"networks", "sepolia", "chain_id"}, nullptr, ""},
      {{"networks", "sepolia", "chain_id"}, "11155111", ""},
      {{"networks", "sova", "chain_id"}, "18446744073709551615", ""},
      {{"networks", "sepolia", "chain_id"}, "null", ""},
      {{"networks", "sepolia", "chain_id"}, "0", chain_id + "0"},
      {{"networks", "sova", "chain_id"},
       "-1",
       "配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 -1"},
      {{"networks", "sepolia", "chain_id"}, "1.5", chain_id + "1.5"},
      {{"networks", "sepolia", "chain_id"}, "11155111.0", chain_id + "11155111.0"},
      {{"networks", "sepolia", "chain_id"}, R"("11155111")", chain_id + "\"11155111\""},
      {{"networks", "sova", "chain_id"},
       "true",
       "配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 true"},
      {{"networks", "sova", "chain_id"},
       "[11155111]",
       "配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 array"},
      {{"networks", "sepolia", "chain_id"}, "18446744073709551616", chain_id + "1.8446744073709552e+19"},
      {{"networks", "sepolia", "chain_id"}, long_text.c_str(), chain_id + "string"},
      {{"networks", "sepolia", "max_gas_price_gwei"}, "50", ""},
      {{"networks", "sova", "max_gas_price_gwei"}, "0.25", ""},
      {{"networks", "sova", "max_gas_price_gwei"}, "null", ""},
      {{"runtime", "max_fee_eth"}, "0.01", ""},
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
       "\"0.01\"",
       "配置文件格式错误: runtime.max_fee_eth 应为大于 0 的数（ETH），实际为 \"0.01\""},
      {{"runtime", "max_fee_eth"},
       "{}",
       "配置文件格式错误: runtime.max_fee_eth 应为大于 0 的数（ETH），实际为 object"},
      {{"networks", "sepolia", "tx_type"}, R"("legacy")", ""},
      {{"networks", "sova", "tx_type"}, R"("eip1559")", ""},
      {{"networks", "sepolia", "tx_type"}, R"("EIP1559")", sepolia_tx_type},
      {{"networks", "sepolia", "tx_type"}, R"("eip-1559")", sepolia_tx_type},
      {{"networks", "sepolia", "tx_type"}, "2", sepolia_tx_type},
      {{"networks", "sepolia", "tx_type"}, "null", sepolia_tx_type},
      {{"networks", "sova", "tx_type"},
       R"("")",
       "配置项 networks.sova.tx_type 应为 \"legacy\" 或 \"eip1559\""},
      {{"runtime", "proxy_required"}, "true", ""},
      {{"runtime", "proxy_required"}, "false", ""},
      {{"runtime", "proxy_required"}, R"("true")", proxy_required},
      {{"runtime", "proxy_required"}, "1", proxy_required},
      {{"runtime", "proxy_required"}, "null", proxy_required},
      {{"runtime", "proxy_required"}, "{}", proxy_required},
      {{"runtime", "proxy_mode"}, R"("first")", ""},
      {{"runtime", "proxy_mode"}, R"("per_wallet")", ""},
      {{"runtime", "proxy_mode"}, R"("per-wallet")", proxy_mode},
      {{"runtime", "proxy_mode"}, R"("FIRST")", proxy_mode},
      {{"runtime", "proxy_mode"}, "null", proxy_mode},
      {{"runtime", "proxy_mode"}, "true", proxy_mode},
      {{"runtime", "rpc_retries"}, "0", ""},
      {{"runtime", "rpc_retries"}, "3", ""},
      {{"runtime", "rpc_retries"}, "null", ""},
      {{"runtime", "rpc_retries"}, "-1", rpc_retries},
      {{"runtime", "rpc_retries"}, R"("3")", rpc_retries},
      {{"runtime", "rpc_retries"}, "true", rpc_retries},
      {{"runtime", "rpc_retries"}, "1.5", rpc_retries},
      {{"runtime", "rpc_retries"}, "3.0", rpc_retries},
      {{"runtime", "batch_reads"}, "true", ""},
      {{"runtime", "batch_reads"}, "false", ""},
      {{"runtime", "batch_reads"}, R"("true")", batch_reads},
      {{"runtime", "batch_reads"}, "1", batch_reads},
      {{"runtime", "batch_reads"}, "null", batch_reads},
      {{"runtime", "keystore_scrypt_n"}, "4096", ""},
      {{"runtime", "keystore_scrypt_n"}, "262144", ""},
      {{"runtime", "keystore_scrypt_n"}, "null", ""},
      {{"runtime", "keystore_scrypt_n"}, "5000", scrypt_n},
      {{"runtime", "keystore_scrypt_n"}, "2048", scrypt_n},
      {{"runtime", "keystore_scrypt_n"}, "524288", scrypt_n},
      {{"runtime", "keystore_scrypt_n"}, "4096.0", scrypt_n},
      {{"runtime", "keystore_scrypt_n"}, "-4096", scrypt_n},
      {{"files", "keystore"}, R"("keys")", ""},
      {{"files", "keystore"}, "null", ""},
      {{"files", "keystore"}, R"("")", keystore},
      {{"files", "keystore"}, "5", keystore},
      {{"runtime", "parallel_wallets"}, "1", ""},
      {{"runtime", "parallel_wallets"}, "64", ""},
      {{"runtime", "parallel_wallets"}, "0", parallel},
      {{"runtime", "parallel_wallets"}, "-4", parallel},
      {{"runtime", "parallel_wallets"}, "4.0", parallel},
      {{"runtime", "parallel_wallets"}, R"("4")", parallel},
      {{"runtime", "parallel_wallets"}, "null", parallel},
      {{"runtime", "parallel_wallets"}, "true", parallel},
  };
  for (const auto& c : cases) {
    const std::string shown = c.path.back() + " " + (c.value ? c.value : "absent");
    // A null pointer erases the key, while the text "null" is parsed and written as a JSON null.
    // For chain_id both are accepted, but they reach the reader as different documents.
    const Json document =
        document_with({{c.path, c.value ? std::optional<Json>(Json::parse(c.value)) : std::nullopt}});
    // Sends the document through the shape check as text, the form a settings file has. Passing it
    // shows that a refusal below comes from reading the values and not from this earlier check.
    ASSERT_TRUE(check_config_text(document.dump()).document) << shown;
    const SettingsFindings findings = run_settings_from(document).findings;
    // An absent refusal turns into the empty text, which is how the table writes that start-up
    // goes on. A refusal that was not expected therefore fails here with its message shown.
    EXPECT_EQ(findings.refusal.value_or(""), c.error) << shown;
    // A value kept for the run says the same where it is used; the guards of another form
    // (the flags, the key folder and its cost) have nothing a run could use.
    const bool kept = c.path.back() == "chain_id" || c.path.back() == "max_gas_price_gwei" ||
                      c.path.back() == "max_fee_eth" || c.path.back() == "rpc_retries";
    if (!c.error.empty()) {
      // The refusal is held apart from the faults. A bad chain_id must be in both, and just once
      // among the faults, while a bad proxy_mode must be in the refusal alone. Faults are not
      // looked at for accepted values.
      EXPECT_EQ(std::count(findings.faults.begin(), findings.faults.end(), c.error), kept ? 1 : 0) << shown;
    }
  }

  // How many wallets at once: the setting, else one after another.
  EXPECT_EQ(run_settings_from(document_with({{{"runtime", "parallel_wallets"}, 16}})).parallel_wallets, 16u);
  // With the key absent from the base document the count is 1, a plain number that can be used
  // without a check.
  EXPECT_EQ(run_settings_from(document_with({})).parallel_wallets, 1u);

  // Of several, start-up names the first in a fixed order, whatever the order of reading.
  const Json several = document_with({{{"runtime", "proxy_mode"}, "sometimes"},
                                      {{"networks", "sepolia", "max_gas_price_gwei"}, 0},
                                      {{"networks", "sova", "chain_id"}, 0}});
  // Each of the three values would be refused by itself, and the refusal has room for one message.
  // The chain id is named although the list above sets it last, so the order belongs to the check
  // and not to the document. Moving the checks around would change which line a user sees first.
  EXPECT_EQ(
      run_settings_from(several).findings.refusal,
      std::optional<std::string>("配置文件格式错误: networks.sova.chain_id 应为正整数（链 ID），实际为 0"));
}

TEST(RunSettings, AValueNeverReadIsAFailureThatCanBeLookedAtWithoutThrowing) {
  // A Checked that was never assigned starts out as a failure, not as zero. A setting that the
  // reading forgot thus shows up at its first use and cannot pass for a real 0.
  const Checked<std::int64_t> unread;
  // failure() returns a pointer to the message, or null when the value is good. It must be known
  // to be set before the next line dereferences it.
  ASSERT_NE(unread.failure(), nullptr);
  EXPECT_EQ(*unread.failure(), "value never read");
  EXPECT_THROW(unread.get(), std::runtime_error);

  // -1 is a proper integer but below the minimum of 0, so this failure comes from the range and
  // not from the type.
  const RunSettings settings = run_settings_from(document_with({{{"runtime", "delay_info_ms"}, -1}}));
  ASSERT_NE(settings.delays.info_ms.failure(), nullptr);
  EXPECT_EQ(*settings.delays.info_ms.failure(), "配置项 runtime.delay_info_ms 应为不小于 0 的整数");
  // Looking at the failure and using the value must give the same message, so that what is
  // reported beforehand is what a run would later stop on.
  EXPECT_EQ(used<std::int64_t>(settings.delays.info_ms, number),
            "failure: 配置项 runtime.delay_info_ms 应为不小于 0 的整数");
  // A null pointer here promises that get() will not throw. The value that follows is 0, which
  // shows that a zero pause counts as a good value and is not mistaken for a missing one.
  EXPECT_EQ(settings.delays.checkin_ms.failure(), nullptr);
  EXPECT_EQ(settings.delays.checkin_ms.get(), 0);
}

}  // namespace
}  // namespace tarnwick
