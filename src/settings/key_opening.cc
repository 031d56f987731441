#include "settings/key_opening.h"

#include <algorithm>
#include <utility>

#include "platform/machine.h"

namespace tarnwick {

KeyFileOpening::KeyFileOpening(OpenedKeyFile opened)
    : result_(std::make_shared<const OpenedKeyFile>(std::move(opened))) {}

KeyFileOpening::KeyFileOpening(std::shared_ptr<const OpenedKeyFile> result,
                               platform::BackgroundWork derivation)
    : result_(std::move(result)), derivation_(std::move(derivation)) {}

const OpenedKeyFile& KeyFileOpening::get() const {
  // The derivation's result is written before it is marked done, and read only after.
  if (derivation_) derivation_->wait();
  return *result_;
}

bool KeyFileOpening::ready() const { return !derivation_ || derivation_->done(); }

std::shared_ptr<const KeyFileOpening> OpenedKeyFiles::find(const eth::Hash& content) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = opened_.find(content); found != opened_.end()) return found->second;
  return nullptr;
}

void OpenedKeyFiles::keep(const eth::Hash& content, std::shared_ptr<const KeyFileOpening> opening) {
  const std::lock_guard<std::mutex> lock(mutex_);
  opened_.insert_or_assign(content, std::move(opening));
}

bool OpenedKeyFiles::opened_any() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(opened_.begin(), opened_.end(), [](const auto& entry) {
    const KeyFileOpening& opening = *entry.second;
    return opening.ready() && !opening.get().key_hex.empty();
  });
}

platform::WorkLimits derivation_limits(std::size_t threads) {
  const std::size_t cores = platform::usable_cores();
  platform::WorkLimits limits;
  limits.threads = threads == 0 ? cores : std::min(threads, cores);
  // The memory rule: a derivation holds its KDF's memory (scrypt: 128·r·n bytes, 256 MiB at
  // geth's cost) for its whole length, so several at once must fit what the machine has free
  // now; more threads than that would push the machine into swap (or its cgroup into the OOM
  // killer), which costs far more than it gains.
  if (const std::optional<std::uint64_t> memory = platform::available_memory())
    limits.memory = *memory;
  else
    limits.threads = 1;
  return limits;
}

}  // namespace tarnwick
