// The background threads' rules: when queued work may start (threads and memory), and what a
// batch that goes leaves behind: its work under way runs on, the rest starts only when waited for.
#include "platform/background_work.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarnwick::platform {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(MayStart, ThreadsAndMemoryBoundWhatRunsAtOnceButOneAloneAlwaysRuns) {
  struct TestCase {
    const char* what;
    WorkLimits limits;
    std::uint64_t memory;
    std::size_t running;
    std::uint64_t running_memory;
    bool starts;
  };
  const WorkLimits four_cores_one_gib{.threads = 4, .memory = 1024 * kMiB};
  const TestCase cases[] = {
      {"nothing under way", four_cores_one_gib, 256 * kMiB, 0, 0, true},
      {"the fourth of 256 MiB fills the GiB", four_cores_one_gib, 256 * kMiB, 3, 768 * kMiB, true},
      {"no fifth thread", {.threads = 4, .memory = 8192 * kMiB}, 256 * kMiB, 4, 1024 * kMiB, false},
      {"a fifth of 256 MiB does not fit 1 GiB",
       {.threads = 8, .memory = 1024 * kMiB},
       256 * kMiB,
       4,
       1024 * kMiB,
       false},
      {"one byte too many", four_cores_one_gib, 256 * kMiB + 1, 3, 768 * kMiB, false},
      {"larger than the memory, alone", {.threads = 4, .memory = 100 * kMiB}, 1024 * kMiB, 0, 0, true},
      {"larger than the memory, beside another",
       {.threads = 4, .memory = 100 * kMiB},
       1024 * kMiB,
       1,
       kMiB,
       false},
      {"what runs holds more than the memory already", four_cores_one_gib, 0, 1, 2048 * kMiB, false},
      {"work of no memory, up to the threads", {.threads = 2, .memory = 0}, 0, 1, 0, true},
      {"one thread: never beside another", {.threads = 1}, 0, 1, 0, false},
  };
  for (const TestCase& test : cases)
    EXPECT_EQ(may_start(test.limits, test.memory, test.running, test.running_memory), test.starts)
        << test.what;
}

// Work that holds its thread until let go.
class Latch {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void hold() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false, entered_ = false;
};

TEST(WorkBatch, WhatHasNotStartedWhenItGoesStartsOnlyWhenWaitedFor) {
  auto latch = std::make_shared<Latch>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  std::optional<BackgroundWork> first, second, third;
  {
    WorkBatch batch({.threads = 1});
    first = batch.add([latch] { latch->hold(); }, 0);
    second = batch.add([ran] { ++*ran; }, 0);
    third = batch.add([] { throw std::runtime_error("third failed"); }, 0);
    latch->wait_entered();
  }
  latch->open();
  first->wait();
  while (left_work_running()) std::this_thread::yield();
  EXPECT_FALSE(second->done());
  EXPECT_FALSE(third->done());
  EXPECT_EQ(ran->load(), 0);
  // Waited for, withdrawn work runs by itself; what it threw comes out of the wait.
  EXPECT_THROW(third->wait(), std::runtime_error);
  EXPECT_EQ(ran->load(), 0);
  second->wait();
  EXPECT_EQ(ran->load(), 1);
  // A later batch may take withdrawn work up again; work done stays done.
  WorkBatch later({.threads = 2});
  later.adopt(*second);
  EXPECT_TRUE(second->done());
  EXPECT_EQ(ran->load(), 1);
}

TEST(WorkBatch, RunInterruptiblyReturnsTheResultAndRethrows) {
  EXPECT_EQ(run_interruptibly<int>([] { return 42; }), 42);
  EXPECT_THROW(run_interruptibly<int>([]() -> int { throw std::invalid_argument("no"); }),
               std::invalid_argument);
}

}  // namespace
}  // namespace tarnwick::platform
