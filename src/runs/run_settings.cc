#include "runs/run_settings.h"

#include <fmt/format.h>

#include <cmath>
#include <stdexcept>

#include "eth/address.h"
#include "settings/config.h"

namespace tarnwick {
namespace {

std::string runtime_text(const Json& document, std::string_view key, std::string fallback) {
  if (const Json* value = find_in(document, {"runtime", key}); value && value->is_string())
    return value->get<std::string>();
  return fallback;
}

bool runtime_flag(const Json& document, std::string_view key, bool fallback) {
  const Json* value = find_in(document, {"runtime", key});
  return value == nullptr ? fallback : truth_value(*value);
}

NetSettings net_settings(const Json& document) {
  NetSettings net;
  net.timeout_s = Checked<std::int64_t>::capture([&] {
    return whole_number(require_in(document, {"runtime", "request_timeout_s"}), "runtime.request_timeout_s");
  });
  if (const Json* path = find_in(document, {"files", "proxy"}); path && path->is_string())
    net.proxy_file = path->get<std::string>();
  const Json* required = find_in(document, {"runtime", "proxy_required"});
  net.proxy_required = required != nullptr && required->is_boolean() && required->get<bool>();
  net.retries = Checked<std::int64_t>::capture([&]() -> std::int64_t {
    const Json* value = find_in(document, {"runtime", "rpc_retries"});
    if (value == nullptr || value->is_null()) return 0;
    const std::int64_t retries = whole_number(*value, "runtime.rpc_retries");
    if (retries < 0) throw std::runtime_error("配置项 runtime.rpc_retries 应为不小于 0 的整数");
    return retries;
  });
  // Start-up has refused every other value.
  if (runtime_text(document, "proxy_mode", "first") == "per_wallet") net.proxy_mode = ProxyMode::kPerWallet;
  net.health_url = Checked<std::string>::capture([&] { return api_base_text(document) + "/health"; });
  net.ip_echo_url = runtime_text(document, "ip_echo_url", net.ip_echo_url);
  return net;
}

[[noreturn]] void wrong_type(std::string_view name, std::string_view wanted, const Json& value) {
  throw std::runtime_error(fmt::format("配置项 {} 应为{}，实际为 {}", name, wanted, value.type_name()));
}

std::string network_text(const Json& document, std::string_view network, std::string_view key) {
  const Json& value = require_in(document, {"networks", network, key});
  if (!value.is_string())
    throw std::runtime_error(
        fmt::format("配置项 networks.{}.{} 应为文本，实际为 {}", network, key, value.type_name()));
  return value.get<std::string>();
}

NetworkSettings network_settings(const Json& document, std::string_view network) {
  NetworkSettings settings;
  settings.rpc = Checked<std::string>::capture([&] { return network_text(document, network, "rpc"); });
  settings.rpc_fallbacks = Checked<std::vector<std::string>>::capture([&] {
    std::vector<std::string> urls;
    const Json* value = find_in(document, {"networks", network, "rpc_fallbacks"});
    if (value == nullptr || value->is_null()) return urls;
    const std::string name = fmt::format("networks.{}.rpc_fallbacks", network);
    if (!value->is_array()) wrong_type(name, "地址文本的数组", *value);
    for (const Json& url : *value) {
      if (!url.is_string()) wrong_type(name + " 的元素", "地址文本", url);
      urls.push_back(url.get<std::string>());
    }
    return urls;
  });
  settings.chain_id_setting = fmt::format("networks.{}.chain_id", network);
  settings.chain_id = Checked<std::optional<std::uint64_t>>::capture([&]() -> std::optional<std::uint64_t> {
    const Json* wanted = find_in(document, {"networks", network, "chain_id"});
    if (wanted == nullptr || wanted->is_null()) return std::nullopt;
    // Start-up has already refused anything else; checked again for documents made elsewhere.
    const std::optional<std::uint64_t> id = positive_chain_id(*wanted);
    if (!id) throw std::runtime_error(fmt::format("配置项 {} 应为正整数", settings.chain_id_setting));
    return id;
  });
  return settings;
}

Checked<eth::Address> network_contract(const Json& document, std::string_view network, std::string_view key) {
  return Checked<eth::Address>::capture([&] {
    return contract_address(require_in(document, {"networks", network, key}),
                            fmt::format("networks.{}.{}", network, key));
  });
}

Checked<std::chrono::milliseconds> receipt_timeout(const Json& document) {
  return Checked<std::chrono::milliseconds>::capture([&] {
    const Json* setting = find_in(document, {"runtime", "receipt_timeout_s"});
    if (setting == nullptr || setting->is_null()) return std::chrono::milliseconds{180'000};
    const double seconds = decimal_number(*setting, "runtime.receipt_timeout_s");
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9)
      throw std::invalid_argument(fmt::format("配置项 runtime.receipt_timeout_s 无效: {}", setting->dump()));
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
  });
}

// contracts.deposit.<key> when it counts as set (true by its truth value), else nullptr. Fails
// when contracts or contracts.deposit is there but no object; an absent level is an empty one.
const Json* deposit_override(const Json& document, std::string_view key) {
  const Json* contracts = find_in(document, {"contracts"});
  if (contracts == nullptr) return nullptr;
  if (!contracts->is_object()) wrong_type("contracts", "对象", *contracts);
  auto deposit = contracts->find("deposit");
  if (deposit == contracts->end()) return nullptr;
  if (!deposit->is_object()) wrong_type("contracts.deposit", "对象", *deposit);
  auto found = deposit->find(key);
  if (found == deposit->end() || !truth_value(*found)) return nullptr;
  return &*found;
}

Checked<eth::Address> deposit_contract(const Json& document, std::string_view key) {
  return Checked<eth::Address>::capture([&] {
    if (const Json* value = deposit_override(document, key))
      return contract_address(*value, fmt::format("contracts.deposit.{}", key));
    return contract_address(require_in(document, {"networks", "sova", "deposit"}), "networks.sova.deposit");
  });
}

DepositSettings deposit_settings(const Json& document) {
  DepositSettings deposit;
  deposit.min_wbtc = Checked<double>::capture([&] {
    return decimal_number(require_in(document, {"runtime", "min_deposit_wbtc"}), "runtime.min_deposit_wbtc");
  });
  deposit.spender = deposit_contract(document, "spender");
  deposit.address = deposit_contract(document, "address");
  deposit.receiver = Checked<std::optional<eth::Address>>::capture([&]() -> std::optional<eth::Address> {
    const Json* value = deposit_override(document, "receiver");
    // A receiver that is no address is ignored: the wallet itself receives.
    if (value == nullptr || !value->is_string()) return std::nullopt;
    const std::optional<eth::Address> address = eth::parse_address(value->get_ref<const std::string&>());
    if (!address) return std::nullopt;
    // The zero address is an address, but whatever is deposited for it is gone for good.
    if (*address == eth::Address{})
      throw AddressSettingError("配置项 contracts.deposit.receiver 是零地址，请填写接收地址或删除此项");
    return address;
  });
  deposit.signature = Checked<std::string>::capture([&] {
    const Json* value = deposit_override(document, "signature");
    if (value == nullptr) return std::string();
    if (!value->is_string()) wrong_type("contracts.deposit.signature", "文本", *value);
    return value->get<std::string>();
  });
  deposit.skip_call = runtime_flag(document, "skip_call_on_deposit", false);
  deposit.silent_errors = runtime_flag(document, "silent_deposit_errors", true);
  return deposit;
}

double range_end(const Json& range, const char* end, std::string_view setting) {
  auto value = range.find(end);
  if (value == range.end() || !value->is_number())
    throw std::runtime_error(fmt::format("配置项 runtime.{} 的 {} 不是数字", setting, end));
  return value->get<double>();
}

PauseSetting pause_setting(const Json& document, std::string name) {
  PauseSetting pause{std::move(name), {}};
  pause.range = Checked<PauseRange>::capture([&] {
    const Json* range = find_in(document, {"runtime", pause.name});
    if (range == nullptr || !range->is_object())
      throw std::runtime_error(fmt::format("配置项 runtime.{} 不是含 min 和 max 的对象", pause.name));
    const double min = range_end(*range, "min", pause.name);
    return PauseRange{min, range_end(*range, "max", pause.name)};
  });
  return pause;
}

Checked<std::int64_t> runtime_whole(const Json& document, std::string_view key) {
  return Checked<std::int64_t>::capture([&] {
    return whole_number(require_in(document, {"runtime", key}), fmt::format("runtime.{}", key));
  });
}

}  // namespace

RunSettings for_wallet(const RunSettings& settings, std::size_t position) {
  RunSettings wallet = settings;
  wallet.net.wallet = position;
  wallet.points.net.wallet = position;
  wallet.chain.net.wallet = position;
  return wallet;
}

RunSettings run_settings_from(const Json& document) {
  RunSettings settings;
  settings.net = net_settings(document);

  settings.points.api_base = Checked<std::string>::capture([&] { return api_base_text(document); });
  settings.points.referer_url = runtime_text(document, "referer_url", settings.points.referer_url);
  settings.points.referral_code = runtime_text(document, "referral_code", settings.points.referral_code);
  settings.points.net = settings.net;

  settings.chain.sepolia = network_settings(document, "sepolia");
  settings.chain.sova = network_settings(document, "sova");
  settings.chain.bridge = network_contract(document, "sepolia", "bridge");
  settings.chain.wbtc = network_contract(document, "sova", "wbtc");
  settings.chain.deposit = network_contract(document, "sova", "deposit");
  settings.chain.receipt_timeout = receipt_timeout(document);
  settings.chain.net = settings.net;

  settings.deposit = deposit_settings(document);

  settings.delays.between_txs = pause_setting(document, "delay_between_txs_ms");
  settings.delays.between_wallets = pause_setting(document, "delay_between_wallets_ms");
  settings.delays.info_ms = runtime_whole(document, "delay_info_ms");
  settings.delays.checkin_ms = runtime_whole(document, "delay_checkin_ms");
  settings.delays.auto_run_interval_hours = Checked<double>::capture([&] {
    return decimal_number(require_in(document, {"runtime", "auto_run_interval_hours"}),
                          "runtime.auto_run_interval_hours");
  });
  return settings;
}

}  // namespace tarnwick
