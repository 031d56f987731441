// The one secp256k1 context of the process, and the secure random bytes it and new keys need.
#pragma once

#include <secp256k1.h>

#include <span>

namespace tarnwick::eth {

/// A context for signing and key derivation, created and randomised on first use.
/// Throws eth::Error (Fault::kNoContext, kContextSeed or kNoRandomness) when it cannot be made.
const secp256k1_context* secp256k1_ctx();

/// Fills `buffer` with secure random bytes from getrandom(2); throws eth::Error
/// (Fault::kNoRandomness, with errno).
void secure_random(std::span<unsigned char> buffer);

}  // namespace tarnwick::eth
