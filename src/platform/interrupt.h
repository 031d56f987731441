// Ctrl+C as a self-pipe: the handler sets a flag and writes one byte; every blocking wait
// polls the pipe's read end beside what it waits for, and throws Interrupted when it fires.
#pragma once

#include <optional>
#include <string>

namespace tarnwick::platform {

/// Thrown by a wait that Ctrl+C broke. Deliberately not a std::exception, so that
/// `catch (const std::exception&)` takes every failure except an interrupt.
struct Interrupted {};

/// A system call that failed: its name and errno.
struct SystemFault {
  std::string call;
  int error = 0;
  /// "{call}: {strerror(error)}", for developers.
  std::string text() const;
};

/// Creates the pipe and installs the SIGINT handler (without SA_RESTART). Idempotent. The
/// failed call when either cannot be had; nothing stays installed then, and Ctrl+C could not
/// be taken, so the caller should not go on.
[[nodiscard]] std::optional<SystemFault> install_interrupt_handler();

/// The read end of the self-pipe, for poll(); -1 before install_interrupt_handler().
int interrupt_fd();

/// True once SIGINT arrived and until clear_interrupt().
bool interrupt_pending();

/// Throws Interrupted when an interrupt is pending.
void throw_if_interrupted();

/// Marks an interrupt as if SIGINT had arrived (used when the terminal delivers 0x03 as data).
void raise_interrupt();

/// Drains the pipe and resets the flag; called by whoever takes the interrupt.
void clear_interrupt();

}  // namespace tarnwick::platform
