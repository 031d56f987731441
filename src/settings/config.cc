#include "settings/config.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "console/bounded_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "platform/files.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace tarnwick {

Json CONFIG = Json::object();

namespace {

// The required keys in the order they are checked.
const std::vector<std::vector<std::string_view>> kRequired = {
    {"api_base"},
    {"networks"},
    {"networks", "sepolia"},
    {"networks", "sepolia", "rpc"},
    {"networks", "sepolia", "bridge"},
    {"networks", "sova"},
    {"networks", "sova", "rpc"},
    {"networks", "sova", "wbtc"},
    {"networks", "sova", "deposit"},
    {"runtime"},
    {"runtime", "request_timeout_s"},
    {"runtime", "delay_between_txs_ms"},
    {"runtime", "delay_between_wallets_ms"},
    {"runtime", "delay_info_ms"},
    {"runtime", "delay_checkin_ms"},
    {"runtime", "auto_run_interval_hours"},
    {"runtime", "min_deposit_wbtc"},
    {"files"},
    {"files", "accounts"},
    {"files", "proxy"},
};

std::string quoted_key(std::string_view key) { return fmt::format("'{}'", key); }

// A value as a start-up error shows it: short primitives as written, anything else by type.
std::string shown_value(const Json& value) {
  const std::string shown = value.is_primitive() ? value.dump() : value.type_name();
  return shown.size() <= 80 ? shown : value.type_name();
}

// A fee bound that is there but no number above 0, shown as the error line names it.
std::string fee_bound_error(const Json& holder, std::string_view key, std::string_view name,
                            std::string_view unit) {
  auto value = holder.find(key);
  if (value == holder.end() || value->is_null() || positive_decimal(*value)) return {};
  return fmt::format("配置文件格式错误: {} 应为大于 0 的数（{}），实际为 {}", name, unit,
                     shown_value(*value));
}

// The optional chain ids guard what every transaction is signed for, so a value that could
// not be one stops the program here instead of letting it sign for whatever a node says.
std::string optional_key_error(const Json& document) {
  for (const char* network : {"sepolia", "sova"}) {
    const Json& settings = document.at("networks").at(network);
    auto value = settings.find("chain_id");
    if (value == settings.end() || value->is_null()) continue;
    if (positive_chain_id(*value)) continue;
    return fmt::format("配置文件格式错误: networks.{}.chain_id 应为正整数（链 ID），实际为 {}", network,
                       shown_value(*value));
  }
  // The fee bounds guard what a node may make a transaction cost; a bound that cannot be one
  // must not quietly leave every fee unbounded.
  for (const char* network : {"sepolia", "sova"}) {
    const std::string error = fee_bound_error(document.at("networks").at(network), "max_gas_price_gwei",
                                              fmt::format("networks.{}.max_gas_price_gwei", network), "gwei");
    if (!error.empty()) return error;
  }
  // Optional flags are checked for their type here, so a typo ("yes", "true" in quotes)
  // cannot quietly leave a guard off.
  if (auto runtime = document.find("runtime"); runtime != document.end() && runtime->is_object()) {
    if (auto flag = runtime->find("proxy_required"); flag != runtime->end() && !flag->is_boolean())
      return "配置项 runtime.proxy_required 应为 true 或 false";
    if (std::string error = fee_bound_error(*runtime, "max_fee_eth", "runtime.max_fee_eth", "ETH");
        !error.empty())
      return error;
    if (auto mode = runtime->find("proxy_mode");
        mode != runtime->end() && *mode != "first" && *mode != "per_wallet")
      return "配置项 runtime.proxy_mode 应为 \"first\" 或 \"per_wallet\"";
    // How many wallets are worked at once: a typo must not quietly leave a run one at a time,
    // nor make one of thousands at once.
    if (auto jobs = runtime->find("parallel_wallets");
        jobs != runtime->end() && !(jobs->is_number_unsigned() && jobs->get<std::uint64_t>() >= 1))
      return "配置项 runtime.parallel_wallets 应为不小于 1 的整数";
    // Only lower than the standard cost, and never so low that a stolen file is cheap to try.
    if (auto n = runtime->find("keystore_scrypt_n"); n != runtime->end() && !n->is_null()) {
      const std::uint64_t value = n->is_number_unsigned() ? n->get<std::uint64_t>() : 0;
      if ((value & (value - 1)) != 0 || value < 4096 || value > 262144)
        return "配置项 runtime.keystore_scrypt_n 应为 4096 到 262144 之间的 2 的幂";
    }
  }
  // A key folder replaces every other key source, so a value that names none must not
  // quietly leave the run with the accounts file instead.
  if (auto files = document.find("files"); files != document.end() && files->is_object()) {
    if (auto folder = files->find("keystore");
        folder != files->end() && !folder->is_null() &&
        (!folder->is_string() || folder->get_ref<const std::string&>().empty()))
      return "配置项 files.keystore 应为密钥文件目录的路径（非空文本）";
  }
  return {};
}

}  // namespace

ConfigCheck check_config_text(const std::string& text) {
  ConfigCheck result;
  // The JSON reader would skip a byte-order mark silently; a settings file must not have one.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    result.error = "读取配置文件失败: 文件以 UTF-8 BOM 开头，请以无 BOM 的 UTF-8 保存";
    return result;
  }
  Json document;
  try {
    document = parse_bounded_json(text);
  } catch (const std::exception& e) {
    result.error = fmt::format("读取配置文件失败: {}", e.what());
    return result;
  }
  if (!document.is_object()) {
    result.error = "配置文件格式错误: 顶层应为 JSON 对象";
    return result;
  }
  for (const auto& path : kRequired) {
    const Json* node = &document;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (!node->is_object()) {
        result.error = fmt::format("配置文件格式错误: {} 应为对象", quoted_key(path[i - 1]));
        return result;
      }
      auto found = node->find(path[i]);
      if (found == node->end()) {
        result.error = fmt::format("配置缺少必要字段: {}", quoted_key(path[i]));
        return result;
      }
      node = &*found;
    }
  }
  result.error = optional_key_error(document);
  if (result.error.empty()) result.document = std::move(document);
  return result;
}

Json load_config(const RunFiles& files, std::string_view missing_hint) {
  const std::string path = files.config();
  if (!platform::path_exists(path)) {
    logger.error("缺少配置文件 config/config.json，请先创建并填写必需字段。");
    if (!missing_hint.empty()) logger.info(missing_hint);
    std::exit(1);
  }
  std::string text;
  try {
    text = with_program_text([&] { return platform::read_utf8_file(path); });
  } catch (const std::exception& e) {
    logger.error(fmt::format("读取配置文件失败: {}", e.what()));
    std::exit(1);
  }
  ConfigCheck check = check_config_text(text);
  if (!check.document) {
    logger.error(check.error);
    std::exit(1);
  }
  return std::move(*check.document);
}

void install_config(Json document) { CONFIG = std::move(document); }

const Json* find_setting(std::initializer_list<std::string_view> path) { return find_in(CONFIG, path); }

const Json& require_setting(std::initializer_list<std::string_view> path) { return require_in(CONFIG, path); }

const Json* find_in(const Json& document, std::initializer_list<std::string_view> path) {
  const Json* node = &document;
  for (std::string_view key : path) {
    if (!node->is_object()) return nullptr;
    auto found = node->find(key);
    if (found == node->end()) return nullptr;
    node = &*found;
  }
  return node;
}

const Json& require_in(const Json& document, std::initializer_list<std::string_view> path) {
  if (const Json* value = find_in(document, path)) return *value;
  std::string name;
  for (std::string_view key : path) {
    if (!name.empty()) name += '.';
    name += key;
  }
  throw std::runtime_error(fmt::format("配置缺少字段: {}", name));
}

std::optional<std::uint64_t> positive_chain_id(const Json& value) {
  const bool positive =
      value.is_number_integer() &&
      (value.is_number_unsigned() ? value.get<std::uint64_t>() > 0 : value.get<std::int64_t>() > 0);
  if (!positive) return std::nullopt;
  return value.get<std::uint64_t>();
}

std::optional<double> positive_decimal(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  const double number = value.get<double>();
  if (!std::isfinite(number) || number <= 0) return std::nullopt;
  return number;
}

std::int64_t whole_number(const Json& value, std::string_view name) {
  // Unsigned first: nlohmann counts unsigned values as integers too, and those above
  // INT64_MAX would wrap to negative numbers.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    if (std::isfinite(number) && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string())
    if (auto parsed = text::parse_count(text::trim_unicode(value.get_ref<const std::string&>())))
      return *parsed;
  throw std::runtime_error(fmt::format("配置项 {} 不是整数: {}", name, value.dump()));
}

double decimal_number(const Json& value, std::string_view name) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string())
    if (auto parsed = text::parse_amount(text::trim_unicode(value.get_ref<const std::string&>())))
      return *parsed;
  throw std::runtime_error(fmt::format("配置项 {} 不是数字: {}", name, value.dump()));
}

std::string api_base_text(const Json& document) {
  const Json* found = find_in(document, {"api_base"});
  const Json value = found ? *found : Json();
  if (!value.is_string()) throw std::runtime_error(fmt::format("api_base 不是文本: {}", value.dump()));
  return value.get<std::string>();
}

}  // namespace tarnwick
