// The one secp256k1 context of the process.
#pragma once

#include <secp256k1.h>

namespace tarnwick::eth {

/// A context for signing and key derivation, created and randomised on first use.
/// Throws eth::Error (Fault::kNoContext, kContextSeed or kNoRandomness) when it cannot be made.
const secp256k1_context* secp256k1_ctx();

}  // namespace tarnwick::eth
