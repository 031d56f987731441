// Wallets worked several at once: the worker threads, the starts spaced out, each wallet's
// lines written as one block, and the status line.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/http_connections.h"

namespace tarnwick {

/// What a pool of workers is given.
struct PoolWork {
  /// Items 0 .. count - 1, started in this order.
  std::size_t count = 0;
  /// Workers at most; no more than `count` are made.
  std::size_t jobs = 1;
  /// Works item `index` on a worker thread, on that worker's own connections (kept for its
  /// next items, and never used by another thread). Everything it writes through the logger
  /// is collected and written as one block when it returns or fails. False: no further item
  /// is started.
  std::function<bool(std::size_t index, platform::ConnectionCache& connections)> work;
  /// Runs on the calling thread before each item but the first starts, once a worker is free
  /// for it: what spaces the starts out. Its lines stand on their own between blocks.
  std::function<void()> between;
};

/// Works the items on up to `jobs` threads at once. While the screen is a terminal, the status
/// line "进行中 {a}/{n}，完成 {d}" stays below the blocks (a: items being worked, n: `count`,
/// d: items done), and is erased at the end. A stop, a failure from `work` or `between`, or an
/// item that returns false starts no further item; the items under way go on to their end (a
/// stop ends them at their next safe point), every worker is joined, and then the stop or else
/// the first failure travels out; a stop that broke receipt waits travels as one UnconfirmedStop
/// that counts them all. Returns false when an item returned false.
bool work_in_parallel(const PoolWork& work);

}  // namespace tarnwick
