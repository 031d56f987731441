// The deposit's settings, looked up at the moment each is needed, with their defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "eth/bytes.h"

namespace tarnwick {

/// runtime.<key> by its truth value; `fallback` only when the key is absent.
bool runtime_flag(std::string_view key, bool fallback);

/// The contract address at contracts.deposit.<key> ("spender" or "address") when set (true by its
/// truth value), else of networks.sova.deposit. Fails, naming the setting, for a value that
/// is no address or the zero address, and when `contracts` or `contracts.deposit` is present
/// but not an object.
eth::Address deposit_address_setting(std::string_view key);

/// The address at contracts.deposit.receiver when set and an address; else nothing.
/// Fails for the zero address.
std::optional<eth::Address> receiver_override_setting();

/// contracts.deposit.signature when set, else an empty text; fails when set but not a text.
std::string signature_preference_setting();

}  // namespace tarnwick
