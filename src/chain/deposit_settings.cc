#include "chain/deposit_settings.h"

#include <fmt/format.h>

#include <stdexcept>

#include "chain/network_settings.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "settings/config.h"

namespace tarnwick {
namespace {

[[noreturn]] void wrong_type(std::string_view name, std::string_view wanted, const Json& value) {
  throw std::runtime_error(fmt::format("配置项 {} 应为{}，实际为 {}", name, wanted, value.type_name()));
}

// contracts.deposit, or nullptr when either level is absent; an absent level is an empty object.
const Json* deposit_overrides() {
  const Json* contracts = find_setting({"contracts"});
  if (contracts == nullptr) return nullptr;
  if (!contracts->is_object()) wrong_type("contracts", "对象", *contracts);
  auto deposit = contracts->find("deposit");
  if (deposit == contracts->end()) return nullptr;
  if (!deposit->is_object()) wrong_type("contracts.deposit", "对象", *deposit);
  return &*deposit;
}

// contracts.deposit.<key> when it counts as set (true by its truth value), else nullptr.
const Json* deposit_override(std::string_view key) {
  const Json* overrides = deposit_overrides();
  if (overrides == nullptr) return nullptr;
  auto found = overrides->find(key);
  if (found == overrides->end() || !truth_value(*found)) return nullptr;
  return &*found;
}

}  // namespace

bool runtime_flag(std::string_view key, bool fallback) {
  const Json* value = find_setting({"runtime", key});
  return value == nullptr ? fallback : truth_value(*value);
}

eth::Address deposit_address_setting(std::string_view key) {
  if (const Json* value = deposit_override(key))
    return contract_address(*value, fmt::format("contracts.deposit.{}", key));
  return network_contract("sova", "deposit");
}

std::optional<eth::Address> receiver_override_setting() {
  const Json* value = deposit_override("receiver");
  // A receiver that is no address is ignored: the wallet itself receives.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::optional<eth::Address> address = eth::parse_address(value->get_ref<const std::string&>());
  if (!address) return std::nullopt;
  // The zero address is an address, but whatever is deposited for it is gone for good.
  if (*address == eth::Address{})
    throw AddressSettingError("配置项 contracts.deposit.receiver 是零地址，请填写接收地址或删除此项");
  return address;
}

std::string signature_preference_setting() {
  const Json* value = deposit_override("signature");
  if (value == nullptr) return {};
  if (!value->is_string()) wrong_type("contracts.deposit.signature", "文本", *value);
  return value->get<std::string>();
}

}  // namespace tarnwick
