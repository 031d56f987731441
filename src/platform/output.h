// The program's standard output and standard error, written so that a reader that stops
// reading never holds off a stop.
#pragma once

#include <string_view>

namespace tarnwick::platform {

/// How a write to an output ended: all of it written, a stop came while the reader did not
/// read, the reader is gone (EPIPE; every later write says so at once), or another failure.
enum class Written { kWhole, kStopped, kClosed, kFailed };

/// Writes all of `text` to `fd`, standard output or standard error. A pipe or terminal is
/// written through a non-blocking opening of its own (sockets with MSG_DONTWAIT), so the
/// descriptor shared with the shell keeps its flags; a wait for room also watches the interrupt
/// pipe. Not safe from several threads at once: the caller holds its own lock.
Written write_output(int fd, std::string_view text);

}  // namespace tarnwick::platform
