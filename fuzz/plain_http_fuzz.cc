// An answer as a hostile node or service may send it on a plain HTTP connection: whatever the
// bytes, reading ends (the stream does), the body stays within its cap, and failures are the
// client's own errors.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/plain_http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnwick::platform;
  // A unix socket holds this much without a reader, so the whole answer is written first.
  if (size > 64 * 1024) return 0;
  static const detail::PlainTarget where = *detail::plain_target("http://127.0.0.1:8545/");
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) __builtin_trap();
  if (size > 0 && write(ends[1], data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  shutdown(ends[1], SHUT_WR);
  // The first byte picks the cap, so that small caps are met too.
  const std::size_t cap = size > 0 && data[0] % 2 == 0 ? 16 : 1 << 20;
  try {
    HttpResponse response;
    bool reusable = false;
    if (detail::read_plain_answer(ends[0], where, cap, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                  response, reusable)) {
      if (response.body.size() > cap || response.status > 999) __builtin_trap();
    } else if (size != 0) {
      __builtin_trap();  // "closed before any byte" only when nothing came
    }
  } catch (const HttpError& error) {
    if (error.fault() != HttpFault::kTransport && error.fault() != HttpFault::kTooLarge) __builtin_trap();
  }
  close(ends[0]);
  close(ends[1]);
  return 0;
}
