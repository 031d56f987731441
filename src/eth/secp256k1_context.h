// The one secp256k1 context of the process, and the wiping of key buffers.
#pragma once

#include <secp256k1.h>

#include <cstddef>
#include <span>

namespace tarnwick::eth {

/// A context for signing and key derivation, created and randomised on first use.
/// Throws std::runtime_error when it cannot be made.
const secp256k1_context* secp256k1_ctx();

/// Fills `buffer` with secure random bytes from getrandom(2); throws std::runtime_error.
void secure_random(std::span<unsigned char> buffer);

/// Zeroes memory the optimiser may not skip (secret material past its use).
void wipe(void* data, std::size_t size) noexcept;

}  // namespace tarnwick::eth
