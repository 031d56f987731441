/*
 * Asks for secrets on /dev/tty with echo off. The constructor opens the terminal and saves its
 * settings, ask writes a prompt and gathers bytes until a line end, and the destructor puts the
 * settings back. Bytes read beyond one line stay in pending_, so the next ask looks there before
 * it polls.
 */
#include "platform/secret_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/interrupt.h"
#include "platform/line_input.h"

namespace tarnwick::platform {
namespace {

int open_terminal() { return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY); }

// One write may take only part of the text, so the loop goes on with the rest.
void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      throw_if_interrupted();
      continue;
    }
    if (n <= 0) throw InputError(InputFault::kReadFailed);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

bool SecretPrompt::available() {
  const int fd = open_terminal();
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

SecretPrompt::SecretPrompt() : fd_(open_terminal()) {
  if (fd_ < 0) throw InputError(InputFault::kNoTerminal);
  termios quiet{};
  if (::tcgetattr(fd_, &saved_) == 0) {
    quiet = saved_;
    // Only echo flags are cleared; line editing and signal keys stay as saved.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // TCSAFLUSH: an answer typed before the prompt, which was echoed as it came, is dropped.
    if (::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0) return;
  }
  ::close(fd_);
  // A constructor that throws gets no destructor call, hence the close just above.
  throw InputError(InputFault::kNoTerminal);
}

SecretPrompt::~SecretPrompt() {
  ::tcsetattr(fd_, TCSANOW, &saved_);
  ::close(fd_);
}

std::string SecretPrompt::ask(std::string_view prompt) {
  write_all(fd_, prompt);
  for (;;) {
    throw_if_interrupted();
    // Whichever of a line end and a Ctrl+C byte comes first decides.
    if (const std::size_t found = pending_.find_first_of("\n\x03"); found != std::string::npos) {
      if (pending_[found] == '\x03') {
        pending_.clear();
        raise_interrupt();
        throw Interrupted{};
      }
      std::string line = pending_.substr(0, found);
      pending_.erase(0, found + 1);
      // An answer that arrives as "ab\r\n" is returned as "ab".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      write_all(fd_, "\n");
      return line;
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    // Without an interrupt descriptor only the terminal is polled; the wait has no time limit.
    const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw InputError(InputFault::kReadFailed);
    throw_if_interrupted();
    // A hang-up or error also goes on to read, whose result tells an end from a failure.
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) throw InputError(InputFault::kReadFailed);
    if (n == 0) throw InputError(InputFault::kEnded);
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace tarnwick::platform
