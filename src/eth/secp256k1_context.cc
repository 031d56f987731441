#include "eth/secp256k1_context.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tarnwick::eth {

namespace {

secp256k1_context* make_context() {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  if (ctx == nullptr) throw std::runtime_error("无法创建 secp256k1 上下文");
  // Randomising blinds the signing computations against side channels.
  std::array<unsigned char, 32> seed{};
  secure_random(seed);
  const int ok = secp256k1_context_randomize(ctx, seed.data());
  wipe(seed.data(), seed.size());
  if (ok != 1) {
    secp256k1_context_destroy(ctx);
    throw std::runtime_error("无法初始化 secp256k1 上下文");
  }
  return ctx;
}

}  // namespace

const secp256k1_context* secp256k1_ctx() {
  // Lives for the whole process; never destroyed, so no use after static destruction.
  static const secp256k1_context* const ctx = make_context();
  return ctx;
}

void secure_random(std::span<unsigned char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("无法取得安全随机数: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
}

void wipe(void* data, std::size_t size) noexcept { explicit_bzero(data, size); }

}  // namespace tarnwick::eth
