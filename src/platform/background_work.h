// Work that cannot be broken off once started (a key derivation inside OpenSSL), done on a few
// threads the process keeps for it, so that a stop signal still ends the wait for it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick::platform {

/// How much of the machine the work of one batch may take at once.
struct WorkLimits {
  /// Pieces under way at once at most, counting those of earlier batches still running.
  std::size_t threads = 1;
  /// Bytes the pieces under way may hold together; one piece alone may always run, so work
  /// larger than this still runs, by itself.
  std::uint64_t memory = std::numeric_limits<std::uint64_t>::max();
};

/// The rule by which queued work of `memory` bytes starts while `running` pieces holding
/// `running_memory` bytes are under way: fewer than `limits.threads` run, and all of them with
/// it fit `limits.memory`; with nothing under way it always starts.
bool may_start(const WorkLimits& limits, std::uint64_t memory, std::size_t running,
               std::uint64_t running_memory);

namespace detail {
struct WorkItem;
}

/// One piece of background work: waiting its turn, withdrawn, under way or done. Copies share
/// the work. Safe to use from several threads.
class BackgroundWork {
 public:
  /// Waits until the work has ended. Work that has not started is put first in the queue (a
  /// withdrawn one too, under the limits it was made with). A stop signal throws Interrupted
  /// at once and leaves the work where it is: under way, it runs to its end unseen. Rethrows
  /// what the work threw.
  void wait() const;
  /// True once the work has ended: wait() returns at once.
  bool done() const;

 private:
  friend class WorkBatch;
  explicit BackgroundWork(std::shared_ptr<detail::WorkItem> item) : item_(std::move(item)) {}
  std::shared_ptr<detail::WorkItem> item_;
};

/// Work handed to the background threads together, under one set of limits, started in the
/// order it was added. What has not started when the batch goes is withdrawn: it never starts
/// unless someone waits for it (or a later batch adopts it); what is under way runs on.
class WorkBatch {
 public:
  explicit WorkBatch(WorkLimits limits);
  ~WorkBatch();
  WorkBatch(const WorkBatch&) = delete;
  WorkBatch& operator=(const WorkBatch&) = delete;

  /// `work`, holding about `memory` bytes while it runs, behind the batch's earlier work; or,
  /// with `queued` false, withdrawn from the start (it starts when waited for or adopted).
  /// `work` runs on another thread and must own all it uses. Throws when no thread can be had.
  BackgroundWork add(std::function<void()> work, std::uint64_t memory, bool queued = true);
  /// Queues withdrawn `work` (of an earlier batch, or added withdrawn) behind this batch's
  /// earlier work, under this batch's limits; work queued, under way or done is left as it is.
  void adopt(const BackgroundWork& work);

 private:
  WorkLimits limits_;
};

/// Runs `work` on a background thread, alone (after any work a stop left running), and waits
/// for it as BackgroundWork::wait does: a stop throws Interrupted at once and leaves the work
/// to run to its end unseen, keeping its memory and a CPU until then. So `work` must own all
/// it uses. Rethrows what `work` throws.
void run_interruptibly(std::function<void()> work);

/// run_interruptibly for work with a result.
template <class T>
T run_interruptibly(std::function<T()> work) {
  auto result = std::make_shared<std::optional<T>>();
  run_interruptibly(std::function<void()>([work = std::move(work), result] { *result = work(); }));
  return std::move(**result);
}

/// True while background work is under way (a stop left it running, or a run ended before
/// it did). The process should then end with _exit: exit() would run the libraries' exit
/// handlers (OpenSSL's among them), which free what the work still uses.
bool left_work_running();

}  // namespace tarnwick::platform
