/*
 * Turns stop signals into atomic numbers that callers check, plus a pipe byte that wakes a poll.
 * The handler and raise_interrupt store the signal before writing the byte, so a woken waiter
 * already finds it pending. A quiet stop has its own number, writes no byte and is seen only by
 * stop_pending and throw_if_stopping. Before installation, raise_interrupt sets the numbers alone.
 */
#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tarnwick::platform {
namespace {

// The pending hard stop's signal (0: none) and the last one seen, which clearing keeps.
std::atomic<int> g_pending{0};
// Nothing here resets it, so a quiet stop outlasts clear_interrupt.
std::atomic<int> g_quiet{0};
std::atomic<int> g_last{SIGINT};
int g_pipe[2] = {-1, -1};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void on_stop_signal(int signal) {
  // The write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  g_pending.store(signal);
  g_last.store(signal);
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

// The caller's errno arrives by value, so the calls here cannot overwrite it. Resetting the pipe
// to -1 lets a later install start over.
std::optional<SystemFault> undo(const char* call, int error) {
  for (int signal : kStopSignals) ::signal(signal, SIG_DFL);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  return SystemFault{call, error};
}

}  // namespace

std::string SystemFault::text() const { return call + ": " + std::strerror(error); }

std::optional<SystemFault> install_interrupt_handler() {
  if (g_pipe[0] != -1) return std::nullopt;
  // Started with standard input, output or error closed, the pipe would take their numbers
  // and a prompt would read the interrupt pipe; /dev/null in their place ends input cleanly.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      // open returns the lowest free number: with 0 open and 1 closed it gives 1, which stays
      // open.
      if (null_fd != fd && null_fd >= 0) close(null_fd);
    }
  }
  // Non-blocking, so a full pipe cannot hang the handler and draining ends once it is empty.
  if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return SystemFault{"pipe2", errno};
  }
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;  // no SA_RESTART: a blocked system call returns EINTR at once
  for (int signal : kStopSignals)
    if (sigaction(signal, &action, nullptr) != 0) return undo("sigaction", errno);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : {SIGPIPE, SIGXFSZ})
    if (sigaction(signal, &ignore, nullptr) != 0) return undo("sigaction", errno);
  return std::nullopt;
}

int interrupt_fd() { return g_pipe[0]; }

bool interrupt_pending() { return g_pending.load() != 0; }

void throw_if_interrupted() {
  if (const int signal = g_pending.load()) throw Interrupted{signal};
}

bool stop_pending() { return g_pending.load() != 0 || g_quiet.load() != 0; }

void throw_if_stopping() {
  throw_if_interrupted();
  // A pending hard stop is thrown first, with its own signal.
  if (const int signal = g_quiet.load()) throw Interrupted{signal};
}

void raise_interrupt(int signal) {
  g_pending.store(signal);
  g_last.store(signal);
  if (g_pipe[1] != -1) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  }
}

void request_stop(int signal) {
  // The first quiet stop wins.
  if (g_quiet.load() != 0) return;
  g_quiet.store(signal);
  if (g_pending.load() == 0) g_last.store(signal);
}

void clear_interrupt() {
  char buffer[64];
  if (g_pipe[0] != -1) {
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  g_pending.store(0);
}

int last_stop_signal() { return g_last.load(); }

}  // namespace tarnwick::platform
