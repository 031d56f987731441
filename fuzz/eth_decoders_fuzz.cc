// Hex, quantities, addresses, keys and ABI results as they arrive from outside.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "eth/abi.h"
#include "eth/account.h"
#include "eth/address.h"
#include "eth/error.h"
#include "eth/hex.h"
#include "eth/uint256.h"

namespace {

std::string rejection(const std::string& key) {
  try {
    tarnwick::eth::account_from_key(key);
  } catch (const tarnwick::eth::Error& e) {
    return e.what();
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::eth;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = from_hex(text)) {
    if (from_hex(to_hex(*bytes)) != bytes) __builtin_trap();
  }
  if (auto quantity = parse_quantity(text)) {
    // Strict: one spelling per value, apart from the letter case of the digits.
    std::string lowered = text;
    for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    if (to_quantity(*quantity) != lowered) __builtin_trap();
  }
  if (auto address = parse_address(text)) {
    if (parse_address(checksum_address(*address)) != address) __builtin_trap();
  }
  try {
    Account account = account_from_key(text);
    if (account_from_key(secret_hex(account)).address != account.address) __builtin_trap();
  } catch (const Error& e) {
    // A rejected key text is never echoed back: the message is one of the fixed texts.
    static const std::string malformed = rejection("zz"), out_of_range = rejection(std::string(64, 'f'));
    if (e.what() != malformed && e.what() != out_of_range) __builtin_trap();
  }
  std::span<const std::uint8_t> raw(data, size);
  (void)decode_uint256(raw);
  (void)decode_uint8(raw);
  (void)decode_bool(raw);
  return 0;
}
