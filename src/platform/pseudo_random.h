// The run's one source of pseudo-random numbers: for what only has to look irregular (pauses,
// retry jitter, the User-Agent of a call), never for keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <random>

namespace tarnwick::platform {

/// A seeded generator that several threads may draw from (one mutex, held for one draw).
class PseudoRandom {
 public:
  /// Seeded with `seed`, so that a test can repeat a run's draws.
  explicit PseudoRandom(std::uint64_t seed);
  PseudoRandom(const PseudoRandom&) = delete;
  PseudoRandom& operator=(const PseudoRandom&) = delete;

  /// A seed from the system's entropy source, for a run that need not repeat.
  static std::uint64_t fresh_seed();

  /// Uniform in [low, high).
  double uniform(double low, double high);
  /// Uniform in 0 .. count - 1; `count` above 0.
  std::size_t index(std::size_t count);

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

}  // namespace tarnwick::platform
