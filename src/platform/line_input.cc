#include "platform/line_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/interrupt.h"

namespace tarnwick::platform {
namespace {

// Bytes read past the last returned line stay here for the next call.
std::string g_buffer;

std::string take_line(std::size_t end) {
  std::string line = g_buffer.substr(0, end);
  g_buffer.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string read_line() {
  for (;;) {
    throw_if_interrupted();
    if (auto ctrl_c = g_buffer.find('\x03'); ctrl_c != std::string::npos) {
      if (auto lf = g_buffer.find('\n'); lf == std::string::npos || ctrl_c < lf) {
        g_buffer.clear();
        raise_interrupt();
        throw Interrupted{};
      }
    }
    if (auto lf = g_buffer.find('\n'); lf != std::string::npos) return take_line(lf);

    pollfd fds[2] = {{0, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("读取输入失败");
    }
    throw_if_interrupted();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char chunk[4096];
    ssize_t n = read(0, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw std::runtime_error("读取输入失败");
    }
    if (n == 0) {
      // A last line without a line end is still an answer; only input that ends with
      // nothing left is the end of input.
      if (!g_buffer.empty()) return take_line(g_buffer.size());
      throw std::runtime_error("输入已结束 (EOF)");
    }
    g_buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace tarnwick::platform
