#include "platform/background_work.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/interrupt.h"

namespace tarnwick::platform {
namespace detail {

struct WorkItem {
  enum class Stage { kWithdrawn, kQueued, kRunning, kDone };
  std::function<void()> work;
  std::uint64_t memory = 0;
  WorkLimits limits;
  const WorkBatch* batch = nullptr;  // while queued by one
  Stage stage = Stage::kWithdrawn;
  std::exception_ptr failure;
  std::vector<int> wakeups;  // the write ends of the pipes of the threads waiting for it
};

}  // namespace detail
namespace {

using detail::WorkItem;
using Stage = WorkItem::Stage;

// No machine this runs on has more cores than this; a limit above it asks for no more threads.
constexpr std::size_t kMaxThreads = 512;

// The process's background threads and their one queue. Made once and never destroyed: its
// threads never end (a thread that ends unwinds OpenSSL's thread state, which must not meet
// the exit handlers), and at exit nothing must pull the queue from under one that still works.
class Pool {
 public:
  std::mutex mutex;

  // Under `mutex`.
  void enqueue(const std::shared_ptr<WorkItem>& item, bool first) {
    item->stage = Stage::kQueued;
    if (first)
      queue_.push_front(item);
    else
      queue_.push_back(item);
    grow(item->limits.threads);
    changed_.notify_all();
  }
  // Under `mutex`: moves a queued item to the front.
  void hurry(const std::shared_ptr<WorkItem>& item) {
    std::erase(queue_, item);
    enqueue(item, true);
  }
  // Under `mutex`.
  void withdraw(const WorkBatch* batch) {
    std::erase_if(queue_, [&](const std::shared_ptr<WorkItem>& item) {
      if (item->batch != batch) return false;
      item->stage = Stage::kWithdrawn;
      item->batch = nullptr;
      return true;
    });
  }
  bool running() {
    std::lock_guard lock(mutex);
    return running_ > 0;
  }

 private:
  // Under `mutex`. Only the first piece in the queue may start (may_start): the queue keeps
  // its order, so a small piece never passes a large one that waits for memory.
  bool first_can_start() const {
    if (queue_.empty()) return false;
    const WorkItem& item = *queue_.front();
    return may_start(item.limits, item.memory, running_, running_memory_);
  }

  // Under `mutex`.
  void grow(std::size_t wanted) {
    wanted = std::min(wanted, kMaxThreads);
    while (threads_ < wanted) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::system_error&) {
        // One thread does all the work, only slower.
        if (threads_ > 0) return;
        throw;
      }
      ++threads_;
    }
  }

  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      // Checked before the lock is let go after the last piece ended, so a thread that saw that
      // piece end sees the next one under way already.
      changed_.wait(lock, [&] { return first_can_start(); });
      const std::shared_ptr<WorkItem> item = queue_.front();
      queue_.pop_front();
      item->stage = Stage::kRunning;
      item->batch = nullptr;
      ++running_;
      running_memory_ += item->memory;
      lock.unlock();
      std::exception_ptr failure;
      try {
        item->work();
      } catch (...) {
        failure = std::current_exception();
      }
      // What the work held (a password, a derived key's inputs) goes now, not when its waiter does.
      item->work = nullptr;
      lock.lock();
      item->failure = failure;
      item->stage = Stage::kDone;
      --running_;
      running_memory_ -= item->memory;
      for (int fd : item->wakeups) {
        char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
      }
      changed_.notify_all();
    }
  }

  std::condition_variable changed_;
  std::deque<std::shared_ptr<WorkItem>> queue_;
  std::size_t threads_ = 0;
  std::size_t running_ = 0;
  std::uint64_t running_memory_ = 0;
};

Pool& pool() {
  static Pool* const the_pool = new Pool;
  return *the_pool;
}

// A pipe that the worker writes to when `item` ends, for one wait.
class Wakeup {
 public:
  Wakeup(const std::shared_ptr<WorkItem>& item) : item_(item) {
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
      throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    item_->wakeups.push_back(fds_[1]);
  }
  // Under the pool's mutex, as the constructor.
  void forget() {
    std::erase(item_->wakeups, fds_[1]);
    for (int& fd : fds_) {
      ::close(fd);
      fd = -1;
    }
  }
  int fd() const { return fds_[0]; }

 private:
  std::shared_ptr<WorkItem> item_;
  int fds_[2] = {-1, -1};
};

}  // namespace

bool may_start(const WorkLimits& limits, std::uint64_t memory, std::size_t running,
               std::uint64_t running_memory) {
  if (running == 0) return true;
  return running < limits.threads && running_memory <= limits.memory &&
         memory <= limits.memory - running_memory;
}

void BackgroundWork::wait() const {
  Pool& p = pool();
  std::unique_lock lock(p.mutex);
  if (item_->stage != Stage::kDone) {
    // Whoever waits needs it now: ahead of everything not yet started.
    if (item_->stage == Stage::kQueued) p.hurry(item_);
    if (item_->stage == Stage::kWithdrawn) p.enqueue(item_, true);
    Wakeup wakeup(item_);
    try {
      while (item_->stage != Stage::kDone) {
        lock.unlock();
        throw_if_interrupted();
        pollfd fds[2] = {{wakeup.fd(), POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
        const int polled = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
        const int error = errno;
        lock.lock();
        if (polled < 0 && error != EINTR)
          throw std::runtime_error(std::string("poll: ") + std::strerror(error));
      }
    } catch (...) {
      if (!lock.owns_lock()) lock.lock();
      wakeup.forget();
      throw;
    }
    wakeup.forget();
  }
  if (item_->failure) std::rethrow_exception(item_->failure);
}

bool BackgroundWork::done() const {
  std::lock_guard lock(pool().mutex);
  return item_->stage == Stage::kDone;
}

WorkBatch::WorkBatch(WorkLimits limits) : limits_(limits) {
  limits_.threads = std::max<std::size_t>(1, limits.threads);
}

WorkBatch::~WorkBatch() {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  p.withdraw(this);
}

BackgroundWork WorkBatch::add(std::function<void()> work, std::uint64_t memory, bool queued) {
  auto item = std::make_shared<WorkItem>();
  item->work = std::move(work);
  item->memory = memory;
  item->limits = limits_;
  const BackgroundWork made(item);
  if (queued) adopt(made);
  return made;
}

void WorkBatch::adopt(const BackgroundWork& work) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  const std::shared_ptr<WorkItem>& item = work.item_;
  if (item->stage != Stage::kWithdrawn) return;
  item->limits = limits_;
  item->batch = this;
  p.enqueue(item, false);
}

void run_interruptibly(std::function<void()> work) {
  throw_if_interrupted();
  // Alone: two derivations at once would double the memory a key file may take.
  WorkBatch batch({.threads = 1, .memory = 0});
  batch.add(std::move(work), 0).wait();
}

bool left_work_running() { return pool().running(); }

}  // namespace tarnwick::platform
