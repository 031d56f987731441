#include "platform/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/interrupt.h"
#include "text/utf8.h"

namespace tarnwick::platform {

bool path_exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat first {
  }, second{};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

namespace {

[[noreturn]] void fail_with(const std::string& path, int error) {
  throw std::runtime_error(path + ": " + std::strerror(error));
}

// The number is the cap in whole MiB, which is how the caps are chosen.
[[noreturn]] void fail_too_large(const std::string& path, std::size_t max_bytes) {
  throw FileError(FileFault::kTooLarge, path, 0, max_bytes >> 20);
}

const char* step_text(FileFault fault) {
  switch (fault) {
    case FileFault::kOpen:
      return "open";
    case FileFault::kRead:
      return "read";
    case FileFault::kOpenFolder:
      return "open folder";
    case FileFault::kInspect:
      return "lstat";
    case FileFault::kReadLink:
      return "read link";
    case FileFault::kResolveLinks:
      return "resolve links of";
    case FileFault::kCreateTemp:
      return "create temporary file";
    case FileFault::kTempName:
      return "make temporary name for";
    case FileFault::kNameTemp:
      return "name temporary file";
    case FileFault::kSetMode:
      return "set mode of";
    case FileFault::kWrite:
      return "write";
    case FileFault::kSync:
      return "sync";
    case FileFault::kSyncFolder:
      return "sync folder";
    case FileFault::kClose:
      return "close";
    case FileFault::kReplace:
      return "replace";
    case FileFault::kLock:
      return "lock";
    default:
      return "use";
  }
}

std::string english_text(FileFault fault, const std::string& path, int error, std::uint64_t number) {
  switch (fault) {
    case FileFault::kTooLarge:
      return path + ": larger than " + std::to_string(number) + " MiB";
    case FileFault::kNotUtf8:
      return path + ": not UTF-8 (byte " + std::to_string(number + 1) + ")";
    case FileFault::kNotRegular:
      return path + ": not a regular file";
    case FileFault::kLockTimeout:
      return "lock on " + path + " not free after " + std::to_string(number) +
             " s: another process is saving";
    default:
      return std::string(step_text(fault)) + " " + path + ": " + std::strerror(error);
  }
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

FileError::FileError(FileFault fault, std::string path, int error, std::uint64_t number)
    : std::runtime_error(english_text(fault, path, error, number)),
      fault_(fault),
      path_(std::move(path)),
      error_(error),
      number_(number) {}

namespace {

// Reads the rest of `fd` (which may be non-blocking) and checks it is UTF-8. A read the system
// refuses fails as FileError (kRead) when `file_errors`, else as "path: reason".
std::string read_all(int fd, const std::string& path, std::size_t max_bytes, bool file_errors) {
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
    if (n < 0 && file_errors) throw FileError(FileFault::kRead, path, errno);
    if (n < 0) fail_with(path, errno);
    if (n == 0) break;
    // The cap also holds for what has no size, such as /dev/zero or a pipe.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) fail_too_large(path, max_bytes);
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (auto bad = text::find_invalid_utf8(content); bad != std::string_view::npos)
    throw FileError(FileFault::kNotUtf8, path, 0, bad);
  return content;
}

}  // namespace

std::string read_utf8_file(const std::string& path, std::size_t max_bytes) {
  // Non-blocking, so that a FIFO without a writer is waited for in poll, where Ctrl+C can
  // end the wait, and not inside open.
  throw_if_interrupted();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) fail_with(path, errno);
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) fail_with(path, errno);
  if (S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) > max_bytes)
    fail_too_large(path, max_bytes);
  // Before any writer came, a non-blocking read of a FIFO reports its end at once.
  if (S_ISFIFO(info.st_mode)) wait_readable(fd, path);
  return read_all(fd, path, max_bytes, false);
}

std::string read_regular_utf8_file(const std::string& path, std::size_t max_bytes) {
  throw_if_interrupted();
  // Non-blocking, so that opening a FIFO or a device cannot wait; what it is, is then asked
  // of what was opened, so nothing can be put in its place between the look and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw FileError(FileFault::kOpen, path, errno);
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw FileError(FileFault::kInspect, path, errno);
  if (!S_ISREG(info.st_mode)) throw FileError(FileFault::kNotRegular, path);
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) fail_too_large(path, max_bytes);
  return read_all(fd, path, max_bytes, true);
}

std::vector<NumberedLine> trimmed_lines(std::string_view text) {
  std::vector<NumberedLine> lines;
  std::size_t start = 0;
  for (std::size_t number = 1; start <= text.size(); ++number) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string line = text::trim_unicode(text.substr(start, end - start));
    if (!line.empty()) lines.emplace_back(number, std::move(line));
    if (end == text.size()) break;
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

std::vector<NumberedLine> read_trimmed_lines(const std::string& path) {
  if (!path_exists(path)) return {};
  return trimmed_lines(read_utf8_file(path));
}

}  // namespace tarnwick::platform
