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

/// The EIP-55 form of an address text accepted by parse_address, or nullopt.
std::optional<std::string> checksum_address(std::string_view text) noexcept;

/// Like checksum_address(text) but throws std::invalid_argument("无效的地址: " + text,
/// with the text cut to 64 bytes) when the text is no address.
std::string to_checksum_address(std::string_view text);

}  // namespace tarnwick::eth
