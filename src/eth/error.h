// The faults of the Ethereum library, as values its callers can put into their own words.
#pragma once

#include <stdexcept>
#include <string>

namespace tarnwick::eth {

/// What went wrong, for a caller that words it for its users.
enum class Fault {
  kKeyFormat,     ///< a key text that is not exactly 64 hex digits (after an optional "0x")
  kKeyRange,      ///< a key of 64 digits outside 1 .. n-1 of secp256k1
  kNoRandomness,  ///< getrandom(2) failed; system_error() holds its errno
  kNoContext,     ///< the secp256k1 context could not be created
  kContextSeed,   ///< the secp256k1 context could not be randomised
  kLibrary,       ///< libsecp256k1 refused a step on checked input: a defect, not bad input
};

/// A fault of the library. what() is a short English text for developers; it never quotes
/// a key.
class Error : public std::runtime_error {
 public:
  Error(Fault fault, const std::string& what, int system_error = 0)
      : std::runtime_error(what), fault_(fault), system_error_(system_error) {}
  Fault fault() const noexcept { return fault_; }
  /// The errno of the failed system call, or 0.
  int system_error() const noexcept { return system_error_; }

 private:
  Fault fault_;
  int system_error_;
};

}  // namespace tarnwick::eth
