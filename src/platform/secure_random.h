// The program's one source of secure random bytes: keys, key-file salts and IVs, the names of
// temporary files.
#pragma once

#include <span>

namespace tarnwick::platform {

/// Fills `buffer` from OpenSSL's generator, which the kernel seeds and reseeds; false when it
/// cannot, and then nothing in `buffer` may be used.
[[nodiscard]] bool secure_random(std::span<unsigned char> buffer) noexcept;

}  // namespace tarnwick::platform
