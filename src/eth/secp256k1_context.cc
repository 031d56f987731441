#include "eth/secp256k1_context.h"

#include <array>

#include "eth/error.h"
#include "platform/secure_random.h"

namespace tarnwick::eth {

namespace {

secp256k1_context* make_context() {
  // Randomising blinds the signing computations against side channels. The seed is drawn
  // first, so a failed draw leaves no context behind.
  std::array<unsigned char, 32> seed{};
  if (!platform::secure_random(seed))
    throw Error(Fault::kNoRandomness, "no secure random bytes for the context");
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

}  // namespace tarnwick::eth
