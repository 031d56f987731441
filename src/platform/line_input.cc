#include "platform/line_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/interrupt.h"

namespace tarnwick::platform {

InputError::InputError(InputFault fault)
    : std::runtime_error(fault == InputFault::kEnded        ? "end of input (EOF)"
                         : fault == InputFault::kNoTerminal ? "no terminal"
                                                            : "cannot read standard input"),
      fault_(fault) {}

namespace {

// Bytes read past the last returned line stay here for the next call. Lines are taken from
// g_start on and the buffer is compacted only now and then, and bytes already looked at
// (up to g_scanned) are not searched again, so a long answer costs linear time.
std::string g_buffer;
std::size_t g_start = 0;
std::size_t g_scanned = 0;

std::string take_line(std::size_t end) {
  std::string line = g_buffer.substr(g_start, end - g_start);
  g_start = std::min(end + 1, g_buffer.size());
  g_scanned = g_start;
  if (g_start * 2 >= g_buffer.size()) {
    g_buffer.erase(0, g_start);
    g_scanned -= g_start;
    g_start = 0;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void drop_buffer() {
  g_buffer.clear();
  g_start = g_scanned = 0;
}

}  // namespace

std::string read_line() {
  for (;;) {
    throw_if_interrupted();
    // Whichever of a line end and a Ctrl+C byte comes first decides.
    if (auto found = g_buffer.find_first_of("\n\x03", g_scanned); found != std::string::npos) {
      if (g_buffer[found] == '\n') return take_line(found);
      drop_buffer();
      raise_interrupt();
      throw Interrupted{};
    }
    g_scanned = g_buffer.size();

    pollfd fds[2] = {{0, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw InputError(InputFault::kReadFailed);
    }
    throw_if_interrupted();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[65536];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw InputError(InputFault::kReadFailed);
    }
    if (n == 0) {
      // A last line without a line end is still an answer; only input that ends with
      // nothing left is the end of input.
      if (g_start < g_buffer.size()) return take_line(g_buffer.size());
      throw InputError(InputFault::kEnded);
    }
    g_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace tarnwick::platform
