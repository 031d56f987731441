/*
 * Loads the settings document and converts single values from it. Loading runs from the existence
 * test through the file read to the structure check, and a step that fails returns a ConfigCheck
 * with an error line and no document. The structure check does not judge the required values
 * themselves; that is left to the converters. Of these, the positive_ ones answer nullopt for a
 * value they do not accept, while the others throw a message about the setting.
 */
#include "settings/config.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "console/bounded_json.h"
#include "console/platform_text.h"
#include "platform/files.h"
#include "text/numbers.h"
#include "text/utf8.h"

namespace tarnwick {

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
  // Parents stand before their children in the list, so a document without "networks" is reported
  // for 'networks' and not for 'sepolia'.
  for (const auto& path : kRequired) {
    const Json* node = &document;
    for (std::size_t i = 0; i < path.size(); ++i) {
      // i is at least 1 when this fails, since the top level was found to be an object above;
      // path[i - 1] is therefore a valid index. A "networks" of 5 passes its own path and is
      // caught here on the way to "sepolia".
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
  // Moved only after the last check, because `node` points into the local document during the
  // walk.
  result.document = std::move(document);
  return result;
}

ConfigCheck load_config(const RunFiles& files) {
  const std::string path = files.config();
  // Tested apart from the read so that an absent file sets `missing`, while one that exists but
  // cannot be read does not.
  if (!platform::path_exists(path)) {
    ConfigCheck missing;
    missing.error = "缺少配置文件 config/config.json，请先创建并填写必需字段。";
    missing.missing = true;
    return missing;
  }
  std::string text;
  try {
    text = with_program_text([&] { return platform::read_utf8_file(path); });
  } catch (const std::exception& e) {
    ConfigCheck unread;
    unread.error = fmt::format("读取配置文件失败: {}", e.what());
    return unread;
  }
  return check_config_text(text);
}

// The pointer leads into `document` and is good only while that lives unchanged. A key whose value
// is JSON null counts as found, and an empty path gives the document itself.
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
  // The message names the full path, such as networks.sova.rpc, whichever key along it was absent.
  std::string name;
  for (std::string_view key : path) {
    if (!name.empty()) name += '.';
    name += key;
  }
  throw std::runtime_error(fmt::format("配置缺少字段: {}", name));
}

std::optional<std::uint64_t> positive_chain_id(const Json& value) {
  // A signed value is compared as signed, because a negative one read as uint64_t would wrap to a
  // large positive number. Floats are refused even when whole, so 5.0 is no chain id.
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
    // A larger unsigned value matches none of the later branches and ends in the throw.
    if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    double number = value.get<double>();
    // The bound lies just under 2^63 (about 9.223e18), beyond which the cast would be undefined.
    // 2.9 becomes 2 and -2.9 becomes -2; infinities and NaN go on to the throw.
    if (std::isfinite(number) && std::fabs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string())
    if (auto parsed = text::parse_count(text::trim_unicode(value.get_ref<const std::string&>())))
      return *parsed;
  throw std::runtime_error(fmt::format("配置项 {} 不是整数: {}", name, value.dump()));
}

// Numbers pass through with their sign, so a caller that needs a positive value must check for it.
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
  // A missing key is treated as JSON null, so it fails with the same message as a value of the
  // wrong type.
  const Json value = found ? *found : Json();
  if (!value.is_string()) throw std::runtime_error(fmt::format("api_base 不是文本: {}", value.dump()));
  return value.get<std::string>();
}

}  // namespace tarnwick
