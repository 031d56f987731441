#include "platform/secure_random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace tarnwick::platform {

bool secure_random(std::span<unsigned char> buffer) noexcept {
  // RAND_bytes counts in int; no buffer here comes near that, but a larger one is not cut short.
  while (!buffer.empty()) {
    const std::size_t part = std::min<std::size_t>(buffer.size(), INT_MAX);
    if (RAND_bytes(buffer.data(), static_cast<int>(part)) != 1) return false;
    buffer = buffer.subspan(part);
  }
  return true;
}

}  // namespace tarnwick::platform
