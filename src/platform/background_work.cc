#include "platform/background_work.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/interrupt.h"

namespace tarnwick::platform {
namespace {

// One piece of work, shared by the thread that does it and the one that waits for it; the
// last of the two to let go frees it.
struct Job {
  std::function<void()> work;
  std::mutex mutex;
  bool done = false;
  std::exception_ptr failure;
  int pipe[2] = {-1, -1};  // the worker writes a byte when done

  ~Job() {
    for (int fd : pipe)
      if (fd >= 0) ::close(fd);
  }
  bool finished() {
    std::lock_guard lock(mutex);
    return done;
  }
};

std::mutex g_left_mutex;
// The work a stop left running, if any, and its thread, joined only once it is done. The
// thread lives on the heap and is never destroyed with the program's statics: a joinable
// std::thread destroyed at exit would end the process.
std::shared_ptr<Job> g_left;
std::thread* g_left_thread = nullptr;

// Waits for `job` to finish; a stop signal ends the wait with Interrupted.
void wait_for(Job& job) {
  for (;;) {
    if (job.finished()) return;
    throw_if_interrupted();
    pollfd fds[2] = {{job.pipe[0], POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
  }
}

void work_on(const std::shared_ptr<Job>& job) {
  std::exception_ptr failure;
  try {
    job->work();
  } catch (...) {
    failure = std::current_exception();
  }
  // What the work held (a password, a derived key's inputs) goes now, not when the waiter does.
  job->work = nullptr;
  {
    std::lock_guard lock(job->mutex);
    job->failure = failure;
    job->done = true;
  }
  char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(job->pipe[1], &byte, 1);
}

}  // namespace

void run_interruptibly(std::function<void()> work) {
  throw_if_interrupted();
  {
    std::shared_ptr<Job> left;
    {
      std::lock_guard lock(g_left_mutex);
      left = g_left;
    }
    // Two derivations at once would double the memory a key file may take.
    if (left) wait_for(*left);
    std::lock_guard lock(g_left_mutex);
    if (left && g_left == left) {
      g_left_thread->join();
      delete g_left_thread;
      g_left_thread = nullptr;
      g_left.reset();
    }
  }
  auto job = std::make_shared<Job>();
  if (::pipe2(job->pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  job->work = std::move(work);
  std::thread worker(work_on, job);
  try {
    wait_for(*job);
  } catch (...) {
    std::lock_guard lock(g_left_mutex);
    g_left = job;
    g_left_thread = new std::thread(std::move(worker));
    throw;
  }
  // Joined, not detached: a thread that is done with the work may still be ending (its
  // thread-local state going, OpenSSL's among it), which must not meet the exit handlers.
  worker.join();
  if (job->failure) std::rethrow_exception(job->failure);
}

bool left_work_running() {
  std::lock_guard lock(g_left_mutex);
  return g_left_thread != nullptr;
}

}  // namespace tarnwick::platform
