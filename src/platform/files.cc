#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/interrupt.h"
#include "text/utf8.h"

namespace tarnwick::platform {

bool path_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

namespace {

constexpr std::size_t kMaxFileBytes = std::size_t{16} << 20;

[[noreturn]] void fail_with(const std::string& path, int error) {
  throw std::runtime_error(path + ": " + std::strerror(error));
}

[[noreturn]] void fail_too_large(const std::string& path) {
  throw std::runtime_error(path + ": 文件过大 (超过 16 MiB)");
}

// Closes the descriptor on every way out, the interrupt included.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Waits until `fd` has something to read (or its writer went away); Ctrl+C ends the wait.
void wait_readable(int fd, const std::string& path) {
  for (;;) {
    throw_if_interrupted();
    pollfd fds[2] = {{fd, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) fail_with(path, errno);
    throw_if_interrupted();
    if (fds[0].revents != 0) return;
  }
}

}  // namespace

std::string read_utf8_file(const std::string& path) {
  // Non-blocking, so that a FIFO without a writer is waited for in poll, where Ctrl+C can
  // end the wait, and not inside open.
  throw_if_interrupted();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail_with(path, errno);
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail_with(path, errno);
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes) fail_too_large(path);
  // Before any writer came, a non-blocking read of a FIFO reports its end at once.
  if (S_ISFIFO(info.st_mode)) wait_readable(fd, path);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
      throw_if_interrupted();
      continue;
    }
    if (n < 0 && errno == EAGAIN) {
      wait_readable(fd, path);
      continue;
    }
    if (n < 0) fail_with(path, errno);
    if (n == 0) break;
    // The cap also holds for what has no size, such as /dev/zero or a pipe.
    if (content.size() + static_cast<std::size_t>(n) > kMaxFileBytes) fail_too_large(path);
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (auto bad = text::find_invalid_utf8(content); bad != std::string_view::npos)
    throw std::runtime_error(path + ": 不是有效的 UTF-8（第 " + std::to_string(bad) + " 字节）");
  return content;
}

}  // namespace tarnwick::platform
