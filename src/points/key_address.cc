#include "points/key_address.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

namespace tarnwick {

eth::Account account_of(const PrivateKey& key) {
  try {
    return eth::account_from_key(key.text);
  } catch (const std::exception& e) {
    // The account facility's reasons never quote the key, so they can be shown as they are.
    throw std::runtime_error(fmt::format("无法从私钥导出地址（{}）: {}", key.source, e.what()));
  }
}

}  // namespace tarnwick
