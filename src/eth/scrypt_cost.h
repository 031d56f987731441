// The scrypt cost of a key file this program writes, apart from the key files themselves so that
// the settings can name it without the JSON library.
#pragma once

#include <cstdint>

namespace tarnwick::eth {

/// The scrypt cost of files this program writes. The default is geth's standard cost.
struct ScryptCost {
  std::uint64_t n = 262144;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
};

}  // namespace tarnwick::eth
