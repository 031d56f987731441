#include "chain/network_settings.h"

#include <fmt/format.h>

#include <stdexcept>

#include "eth/address.h"
#include "settings/config.h"

namespace tarnwick {

std::string network_setting(std::string_view network, std::string_view key) {
  const Json& value = require_setting({"networks", network, key});
  if (!value.is_string())
    throw std::runtime_error(
        fmt::format("配置项 networks.{}.{} 应为文本，实际为 {}", network, key, value.type_name()));
  return value.get<std::string>();
}

eth::Address contract_address(const Json& value, std::string_view name) {
  if (!value.is_string())
    throw std::runtime_error(fmt::format("配置项 {} 应为地址文本，实际为 {}", name, value.type_name()));
  const std::optional<eth::Address> address = eth::parse_address(value.get_ref<const std::string&>());
  // The settings' text itself is not repeated: a placeholder may hold anything.
  if (!address)
    throw AddressSettingError(
        fmt::format("配置项 {} 不是合约地址（应为 0x 加 40 位十六进制数字），请填写实际的合约地址", name));
  if (*address == eth::Address{})
    throw AddressSettingError(fmt::format("配置项 {} 是零地址，请填写实际的合约地址", name));
  return *address;
}

eth::Address network_contract(std::string_view network, std::string_view key) {
  return contract_address(require_setting({"networks", network, key}),
                          fmt::format("networks.{}.{}", network, key));
}

ChainClient open_network_client(std::string_view network) {
  ChainClient client = get_chain_client(network_setting(network, "rpc"));
  const Json* wanted = find_setting({"networks", network, "chain_id"});
  if (wanted != nullptr && !wanted->is_null()) {
    const std::string name = fmt::format("networks.{}.chain_id", network);
    // Start-up has already refused anything else; checked again for settings installed later.
    const bool positive =
        wanted->is_number_integer() &&
        (wanted->is_number_unsigned() ? wanted->get<std::uint64_t>() > 0 : wanted->get<std::int64_t>() > 0);
    if (!positive) throw std::runtime_error(fmt::format("配置项 {} 应为正整数", name));
    client.require_chain_id(wanted->get<std::uint64_t>(), name);
  }
  return client;
}

}  // namespace tarnwick
