#include "eth/address.h"

#include <stdexcept>
#include <utility>

#include "eth/hex.h"
#include "eth/keccak.h"

namespace tarnwick::eth {

namespace {

// Error texts stay one line long even for a pasted blob; the cut backs off to a UTF-8
// character boundary so the message stays valid text.
std::string shortened(std::string_view text) {
  constexpr std::size_t kLimit = 64;
  if (text.size() <= kLimit) return std::string(text);
  std::size_t cut = kLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

}  // namespace

std::optional<Address> parse_address(std::string_view text) noexcept {
  const std::string_view digits = strip_hex_prefix(text);
  // Only one prefix is taken: a second "0x" counts as two non-hex digits.
  Address address{};
  if (!decode_hex_digits(digits, address)) return std::nullopt;
  return address;
}

std::string checksum_address(const Address& address) {
  const std::string lower = to_hex(address);
  const Hash hash = keccak256(std::string_view(lower));
  std::string text = "0x";
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // A letter is upper case when the matching nibble of the hash of the lower-case text is >= 8.
    const std::uint8_t nibble = (i % 2 == 0) ? hash[i / 2] >> 4 : hash[i / 2] & 0x0f;
    const char c = lower[i];
    text.push_back(c >= 'a' && nibble >= 8 ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return text;
}

std::optional<std::string> checksum_address(std::string_view text) noexcept {
  const auto address = parse_address(text);
  if (!address) return std::nullopt;
  return checksum_address(*address);
}

std::string to_checksum_address(std::string_view text) {
  auto checksummed = checksum_address(text);
  if (!checksummed) throw std::invalid_argument("无效的地址: " + shortened(text));
  return std::move(*checksummed);
}

}  // namespace tarnwick::eth
