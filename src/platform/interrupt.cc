#include "platform/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tarnwick::platform {
namespace {

std::atomic<bool> g_pending{false};
int g_pipe[2] = {-1, -1};

void on_sigint(int) {
  int saved = errno;
  g_pending.store(true);
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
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
      if (null_fd != fd && null_fd >= 0) close(null_fd);
    }
  }
  if (pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return SystemFault{"pipe2", errno};
  }
  struct sigaction action {};
  action.sa_handler = on_sigint;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked system call returns EINTR at once
  if (sigaction(SIGINT, &action, nullptr) != 0) {
    const int error = errno;
    close(g_pipe[0]);
    close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    return SystemFault{"sigaction", error};
  }
  return std::nullopt;
}

int interrupt_fd() { return g_pipe[0]; }

bool interrupt_pending() { return g_pending.load(); }

void throw_if_interrupted() {
  if (g_pending.load()) throw Interrupted{};
}

void raise_interrupt() {
  g_pending.store(true);
  if (g_pipe[1] != -1) {
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  }
}

void clear_interrupt() {
  char buffer[64];
  if (g_pipe[0] != -1) {
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  g_pending.store(false);
}

}  // namespace tarnwick::platform
