/*
 * Draws numbers from one seeded engine; the mutex covers only the draw, since each call builds its
 * own distribution.
 */
#include "platform/pseudo_random.h"

namespace tarnwick::platform {

PseudoRandom::PseudoRandom(std::uint64_t seed) : engine_(seed) {}

std::uint64_t PseudoRandom::fresh_seed() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

double PseudoRandom::uniform(double low, double high) {
  std::uniform_real_distribution<double> draw(low, high);
  const std::lock_guard<std::mutex> lock(mutex_);
  return draw(engine_);
}

std::size_t PseudoRandom::index(std::size_t count) {
  // Both bounds are inclusive: a count of 3 gives 0, 1 or 2, and a count of 0 would wrap.
  std::uniform_int_distribution<std::size_t> draw(0, count - 1);
  const std::lock_guard<std::mutex> lock(mutex_);
  return draw(engine_);
}

}  // namespace tarnwick::platform
