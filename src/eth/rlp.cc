/*
 * Builds RLP from the inside out: integers and addresses become byte strings for the span overload
 * of encode, and encode_list wraps items that are already encoded. Strings and lists share
 * with_prefix and differ only in the base bytes they pass.
 */
#include "eth/rlp.h"

namespace tarnwick::eth::rlp {

namespace {

// Short payloads (< 56 bytes) put their length into the prefix byte; longer ones put the
// length's own big-endian length there, followed by the length.
Bytes with_prefix(std::uint8_t short_base, std::uint8_t long_base, std::size_t payload_size) {
  Bytes out;
  if (payload_size < 56) {
    out.push_back(static_cast<std::uint8_t>(short_base + payload_size));
    return out;
  }
  const Bytes length = to_big_endian(uint256(payload_size));
  // A 1024-byte string has the length bytes 04 00, so its prefix is 0xb7 + 2 = 0xb9, then 04 00.
  out.push_back(static_cast<std::uint8_t>(long_base + length.size()));
  out.insert(out.end(), length.begin(), length.end());
  return out;
}

}  // namespace

Bytes encode(std::span<const std::uint8_t> bytes) {
  // From 0x80 up a lone byte would read as a prefix, so 0x80 itself becomes 81 80.
  if (bytes.size() == 1 && bytes[0] < 0x80) return Bytes{bytes[0]};
  Bytes out = with_prefix(0x80, 0xb7, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
  return out;
}

Bytes encode(const uint256& value) { return encode(to_big_endian(value)); }

Bytes encode(std::uint64_t value) { return encode(uint256(value)); }

Bytes encode(const Address& address) { return encode(std::span<const std::uint8_t>(address.bytes)); }

Bytes encode_list(const std::vector<Bytes>& encoded_items) {
  std::size_t payload_size = 0;
  // The list's length counts its items' own prefixes too.
  for (const Bytes& item : encoded_items) payload_size += item.size();
  Bytes out = with_prefix(0xc0, 0xf7, payload_size);
  out.reserve(out.size() + payload_size);
  for (const Bytes& item : encoded_items) out.insert(out.end(), item.begin(), item.end());
  return out;
}

}  // namespace tarnwick::eth::rlp
