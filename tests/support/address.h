// Addresses a test writes as text, as the program's typed form.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "eth/address.h"

namespace tarnwick::testing {

/// The 20 bytes of `text` ("0x" and 40 hex digits, any case); throws for anything else, so a
/// typo in a test fails loudly. Inline: only test programs, which link eth, call it.
inline eth::Address to_address(std::string_view text) {
  if (auto address = eth::parse_address(text)) return *address;
  throw std::invalid_argument("not an address: " + std::string(text));
}

/// A distinct address for each `n`: 19 zero bytes and then n, for tables of wallets.
inline eth::Address numbered_address(std::uint8_t n) {
  eth::Address address{};
  address.bytes[19] = n;
  return address;
}

}  // namespace tarnwick::testing
