// The faults of the Ethereum library, as values its callers can put into their own words.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick::eth {

/// What went wrong, for a caller that words it for its users.
enum class Fault {
  kKeyFormat,     ///< a key text that is not exactly 64 hex digits (after an optional "0x")
  kKeyRange,      ///< a key of 64 digits outside 1 .. n-1 of secp256k1
  kNoRandomness,  ///< the secure random source gave no bytes
  kNoContext,     ///< the secp256k1 context could not be created
  kContextSeed,   ///< the secp256k1 context could not be randomised
  kLibrary,       ///< libsecp256k1 refused a step on checked input: a defect, not bad input
};

/// A fault of the library. what() is a short English text for developers; it never quotes
/// a key.
class Error : public std::runtime_error {
 public:
  Error(Fault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
  Fault fault() const noexcept { return fault_; }

 private:
  Fault fault_;
};

}  // namespace tarnwick::eth
