// Account addresses as text: parsing and the EIP-55 mixed-case checksum form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "eth/bytes.h"

namespace tarnwick::eth {

/// The 20 bytes of exactly 40 hex digits of any case, with or without "0x"/"0X";
/// nullopt for anything else. The letter case is not checked against the checksum.
std::optional<Address> parse_address(std::string_view text) noexcept;

/// "0x" and the EIP-55 mixed-case form of `address`.
std::string checksum_address(const Address& address);

}  // namespace tarnwick::eth
