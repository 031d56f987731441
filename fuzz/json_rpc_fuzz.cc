// A node's reply, and the quantities, hashes and data inside it, as a hostile node may send them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "chain/json_rpc.h"
#include "eth/hex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick;
  std::string body(reinterpret_cast<const char*>(data), size);
  for (long status : {200L, 500L}) {
    try {
      Json result = check_rpc_reply("eth_call", 7, status, body);
      try {
        (void)quantity_result("eth_gasPrice", result);
      } catch (const std::exception&) {
      }
      try {
        const eth::Hash hash = hash_result("eth_sendRawTransaction", result);
        if (hash_result("eth_sendRawTransaction", eth::to_hex_prefixed(hash)) != hash) __builtin_trap();
      } catch (const std::exception&) {
      }
      try {
        (void)data_result("eth_call", result);
      } catch (const std::exception&) {
      }
    } catch (const std::exception& e) {
      // Failures carry a message of bounded size, whatever the node sent.
      if (std::string(e.what()).size() > 4096) __builtin_trap();
    }
  }
  return 0;
}
