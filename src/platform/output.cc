#include "platform/output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/interrupt.h"

namespace tarnwick::platform {
namespace {

// One of the program's outputs, written so that a reader that stops reading (a pager, a pipe
// whose reader hangs) never holds off Ctrl+C: the bytes go out without blocking, and a wait
// for room also watches the interrupt pipe.
struct Output {
  int fd;
  bool set_up = false;
  int write_fd = -1;     // fd itself, or a non-blocking opening of the same pipe or terminal
  bool socket = false;   // sockets are written with MSG_DONTWAIT instead
  bool stalled = false;  // a stop came while the reader did not read: never wait for it again
  bool closed = false;
};

Output g_stdout{STDOUT_FILENO};
Output g_stderr{STDERR_FILENO};

Output& output_for(int fd) { return fd == STDERR_FILENO ? g_stderr : g_stdout; }

void set_up(Output& out) {
  out.set_up = true;
  out.write_fd = out.fd;
  struct stat info {};
  if (::fstat(out.fd, &info) != 0) return;
  out.socket = S_ISSOCK(info.st_mode);
  // A new opening of the same pipe or terminal has its own file status flags, so it can be
  // non-blocking without changing the descriptor this program shares with its shell. Files
  // never block for long, and reopening one would lose its offset.
  if (!S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode)) return;
  const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
  const int twin = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (twin >= 0) out.write_fd = twin;
}

bool nonblocking(const Output& out) { return out.socket || out.write_fd != out.fd; }

Written write_output(Output& out, std::string_view text) {
  if (!out.set_up) set_up(out);
  if (out.closed) return Written::kClosed;
  std::size_t done = 0;
  while (done < text.size()) {
    const char* data = text.data() + done;
    const std::size_t size = text.size() - done;
    const ssize_t n = out.socket ? ::send(out.write_fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                 : ::write(out.write_fd, data, size);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EPIPE) {
      out.closed = true;
      return Written::kClosed;
    }
    const bool would_block = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (n < 0 && errno == EINTR && nonblocking(out)) continue;
    if (!would_block && !(n < 0 && errno == EINTR)) return Written::kFailed;
    if (out.stalled) return Written::kStopped;
    // Room for the rest, or a stop: whichever comes first. A blocking descriptor (no twin
    // could be had) got here by EINTR and waits a little for its reader.
    pollfd fds[2] = {{out.write_fd, POLLOUT, 0}, {interrupt_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, nonblocking(out) ? -1 : 200);
    if ((fds[1].revents & POLLIN) != 0 || (ready == 0 && !nonblocking(out))) {
      out.stalled = true;
      return Written::kStopped;
    }
  }
  out.stalled = false;
  return Written::kWhole;
}

}  // namespace

Written write_output(int fd, std::string_view text) { return write_output(output_for(fd), text); }

}  // namespace tarnwick::platform
