#include "eth/secp256k1_context.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "eth/error.h"

namespace tarnwick::eth {

namespace {

secp256k1_context* make_context() {
  // Randomising blinds the signing computations against side channels. The seed is drawn
  // first, so a failed draw leaves no context behind.
  std::array<unsigned char, 32> seed{};
  secure_random(seed);
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  if (ctx == nullptr) throw Error(Fault::kNoContext, "secp256k1_context_create failed");
  if (secp256k1_context_randomize(ctx, seed.data()) != 1) {
    secp256k1_context_destroy(ctx);
    throw Error(Fault::kContextSeed, "secp256k1_context_randomize failed");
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
      const int error = errno;
      throw Error(Fault::kNoRandomness, std::string("getrandom: ") + std::strerror(error), error);
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace tarnwick::eth
