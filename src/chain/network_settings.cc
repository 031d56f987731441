/*
 * Turns settings values into what the chain code uses: a display label from a network's name, and
 * a checked contract address from JSON.
 */
#include "chain/network_settings.h"

#include <fmt/format.h>

#include <stdexcept>

#include "console/bounded_json.h"
#include "eth/address.h"

namespace tarnwick {

std::string network_label(std::string_view name) {
  std::string label(name);
  // Only an ASCII lowercase initial changes: "sepolia" becomes "Sepolia", and an empty name stays
  // empty.
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

eth::Address contract_address(const Json& value, std::string_view name) {
  if (!value.is_string())
    throw std::runtime_error(fmt::format("配置项 {} 应为地址文本，实际为 {}", name, value.type_name()));
  const std::optional<eth::Address> address = eth::parse_address(value.get_ref<const std::string&>());
  // The settings' text itself is not repeated: a placeholder may hold anything.
  if (!address)
    throw AddressSettingError(
        fmt::format("配置项 {} 不是合约地址（应为 0x 加 40 位十六进制数字），请填写实际的合约地址", name));
  // The zero address is well-formed and gets through the parse, so it needs its own refusal.
  if (*address == eth::Address{})
    throw AddressSettingError(fmt::format("配置项 {} 是零地址，请填写实际的合约地址", name));
  return *address;
}

}  // namespace tarnwick
