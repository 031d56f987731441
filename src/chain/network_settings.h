// The texts the chain actions take from the networks section of the settings.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "chain/chain_client.h"
#include "console/value_text.h"
#include "eth/bytes.h"

namespace tarnwick {

/// The text at networks.<network>.<key>, read now; fails when it is missing or no text.
std::string network_setting(std::string_view network, std::string_view key);

/// A contract address in the settings that cannot be sent to; what() names the setting.
class AddressSettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The contract address `value` held by the setting `name`. Fails with a
/// message naming the setting when the value is no text, and with AddressSettingError when it
/// is no address (a placeholder left in the settings) or the zero address, so nothing is ever
/// sent to such a contract.
eth::Address contract_address(const Json& value, std::string_view name);

/// contract_address of networks.<network>.<key>; fails when the key is missing.
eth::Address network_contract(std::string_view network, std::string_view key);

/// A client for networks.<network>.rpc (with a fresh proxy probe) that refuses to sign for
/// any chain but networks.<network>.chain_id when that is set.
ChainClient open_network_client(std::string_view network);

}  // namespace tarnwick
