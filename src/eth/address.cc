#include "eth/address.h"

#include "eth/hex.h"
#include "eth/keccak.h"

namespace tarnwick::eth {

std::optional<Address> parse_address(std::string_view text) noexcept {
  const std::string_view digits = strip_hex_prefix(text);
  // Only one prefix is taken: a second "0x" counts as two non-hex digits.
  Address address{};
  if (!decode_hex_digits(digits, address.bytes)) return std::nullopt;
  return address;
}

std::string checksum_address(const Address& address) {
  const std::string lower = to_hex(address);
  const Hash hash = keccak256(std::string_view(lower));
  std::string text = "0x";
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // A letter is upper case when the matching nibble of the hash of the lower-case text is >= 8.
    const std::uint8_t nibble = (i % 2 == 0) ? hash.bytes[i / 2] >> 4 : hash.bytes[i / 2] & 0x0f;
    const char c = lower[i];
    text.push_back(c >= 'a' && nibble >= 8 ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return text;
}

}  // namespace tarnwick::eth
