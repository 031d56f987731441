// Work that cannot be broken off once started (a key derivation inside OpenSSL), run so that
// a stop signal still ends the wait for it at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick::platform {

/// Runs `work` on a thread of its own and waits until it is done or a stop signal comes. A
/// stop throws Interrupted at once and leaves the work to run to its end unseen: it keeps its
/// memory and a CPU until then, frees them and drops its result. So `work` must own all it
/// uses. Only one such work runs at a time: a call first waits, as interruptibly, for one that
/// was left. Rethrows what `work` throws.
void run_interruptibly(std::function<void()> work);

/// run_interruptibly for work with a result.
template <class T>
T run_interruptibly(std::function<T()> work) {
  auto result = std::make_shared<std::optional<T>>();
  run_interruptibly(std::function<void()>([work = std::move(work), result] { *result = work(); }));
  return std::move(**result);
}

/// True while work that a stop left behind may still run (its thread was not joined yet). The
/// process should then end with _exit: exit() would run the libraries' exit handlers
/// (OpenSSL's among them), which free what the work still uses.
bool left_work_running();

}  // namespace tarnwick::platform
