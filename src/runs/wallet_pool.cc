#include "runs/wallet_pool.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "chain/sent_wait.h"
#include "console/logger.h"
#include "platform/interrupt.h"

namespace tarnwick {
namespace {

// What the calling thread and the workers share; every member under `mutex`.
class Pool {
 public:
  explicit Pool(const PoolWork& work) : work_(work) {}

  // The calling thread: hands the items out in order, spacing their starts.
  void dispatch() {
    for (std::size_t index = 0; index < work_.count; ++index) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return halted_ || busy_ < workers_; });
        if (halted_) return;
      }
      if (index > 0 && !run_guarded([&] { work_.between(); })) return;
      const std::lock_guard<std::mutex> lock(mutex_);
      if (halted_) return;
      queue_.push_back(index);
      ++busy_;
      show_status();
      changed_.notify_all();
    }
  }

  // A worker thread: takes items until there are none, or the walk halts.
  void serve() {
    platform::ConnectionCache connections;
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return halted_ || no_more_ || !queue_.empty(); });
        if (halted_ || queue_.empty()) return;
        index = queue_.front();
        queue_.pop_front();
      }
      // The wallet's lines, written whole when it ends however it ends.
      OutputBlock block;
      bool go_on = true;
      run_guarded([&] { go_on = work_.work(index, connections); });
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!go_on) {
          finished_ = false;
          halt();
        }
        --busy_;
        ++done_;
        // Drawn below the block, in the block's own write.
        show_status(false);
        changed_.notify_all();
      }
      block.write();
    }
  }

  void set_workers(std::size_t workers) {
    const std::lock_guard<std::mutex> lock(mutex_);
    workers_ = workers;
  }

  // No item comes after those handed out already.
  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    no_more_ = true;
    changed_.notify_all();
  }

  // After every worker has been joined: the stop, or the first failure, or the walk's end. A
  // stop names every receipt wait it broke (each wait wrote its own line, in its block), so the
  // run counts them all.
  bool result() {
    if (stop_ && broken_waits_ > 0) throw UnconfirmedStop{{stop_->signal}, *broken_wait_, broken_waits_};
    if (stop_) throw *stop_;
    if (failure_) std::rethrow_exception(failure_);
    return finished_;
  }

 private:
  // Runs `step`; a stop or a failure is kept and halts the walk. False when it did.
  template <class Step>
  bool run_guarded(Step&& step) {
    try {
      step();
      return true;
    } catch (const UnconfirmedStop& stop) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!stop_) stop_ = stop;
      if (!broken_wait_) broken_wait_ = stop.hash;
      broken_waits_ += stop.transactions;
      halt();
    } catch (const platform::Interrupted& stop) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!stop_) stop_ = stop;
      halt();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      halt();
    }
    return false;
  }

  // Under the lock: nothing more starts.
  void halt() {
    halted_ = true;
    queue_.clear();
    changed_.notify_all();
  }

  // Under the lock, so that two threads cannot draw their counts in the wrong order.
  void show_status(bool now = true) const {
    show_status_line(fmt::format("进行中 {}/{}，完成 {}", busy_, work_.count, done_), now);
  }

  const PoolWork& work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> queue_;
  std::size_t workers_ = 0;
  std::size_t busy_ = 0;  // handed out and not yet done
  std::size_t done_ = 0;
  bool no_more_ = false;
  bool halted_ = false;
  bool finished_ = true;
  std::optional<platform::Interrupted> stop_;
  std::optional<eth::Hash> broken_wait_;
  std::int64_t broken_waits_ = 0;
  std::exception_ptr failure_;
};

// The worker threads, joined however the calling thread leaves.
class Workers {
 public:
  Workers(Pool& pool, std::size_t count) : pool_(pool) {
    for (std::size_t i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([&pool] { pool.serve(); });
      } catch (const std::system_error&) {
        // The system gives no more threads: the walk goes on with those it has.
        if (threads_.empty()) throw;
        break;
      }
    }
    pool_.set_workers(threads_.size());
  }
  ~Workers() { join(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void join() {
    pool_.close();
    for (std::thread& thread : threads_)
      if (thread.joinable()) thread.join();
  }

 private:
  Pool& pool_;
  std::vector<std::thread> threads_;
};

}  // namespace

bool work_in_parallel(const PoolWork& work) {
  if (work.count == 0) return true;
  Pool pool(work);
  {
    Workers workers(pool, std::min(work.jobs, work.count));
    pool.dispatch();
    workers.join();
  }
  clear_status_line();
  return pool.result();
}

}  // namespace tarnwick
