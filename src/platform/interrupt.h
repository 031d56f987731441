// Ctrl+C, SIGTERM and SIGHUP as a self-pipe: the handler notes the signal and writes one byte;
// every blocking wait polls the pipe's read end beside what it waits for, and throws
// Interrupted when it fires. A quieter stop (the screen was closed) is only noted, and taken
// where a run can stop without leaving a step half done.
#pragma once

#include <signal.h>

#include <optional>
#include <string>

namespace tarnwick::platform {

/// The signal of the last stop taken or pending (SIGINT when none came yet): what the
/// command line exits with, 128 + its number.
int last_stop_signal();

/// Thrown by a wait that a stop broke. Deliberately not a std::exception, so that
/// `catch (const std::exception&)` takes every failure except an interrupt. `signal` is what
/// asked for the stop (SIGINT, SIGTERM, SIGHUP, or SIGPIPE for a closed standard output).
struct Interrupted {
  int signal = last_stop_signal();
};

/// A system call that failed: its name and errno.
struct SystemFault {
  std::string call;
  int error = 0;
  /// "{call}: {strerror(error)}", for developers.
  std::string text() const;
};

/// Creates the pipe and installs the handler for SIGINT, SIGTERM and SIGHUP (without
/// SA_RESTART); ignores SIGPIPE and SIGXFSZ, so a closed reader or a full file is a failed
/// write and never a death in the middle of a step. Idempotent. The failed call when either
/// cannot be had; nothing stays installed then, and Ctrl+C could not be taken, so the caller
/// should not go on.
[[nodiscard]] std::optional<SystemFault> install_interrupt_handler();

/// The read end of the self-pipe, for poll(); -1 before install_interrupt_handler().
int interrupt_fd();

/// True once a stop signal arrived and until clear_interrupt().
bool interrupt_pending();

/// Throws Interrupted when a stop signal is pending (for waits).
void throw_if_interrupted();

/// Throws Interrupted when a stop signal or a quiet stop is pending (for the points where a
/// run may stop: between transactions, wallets, passes and keys).
void throw_if_stopping();

/// True when throw_if_stopping() would throw.
bool stop_pending();

/// Marks an interrupt as if `signal` had arrived (used when the terminal delivers 0x03 as
/// data).
void raise_interrupt(int signal = SIGINT);

/// Asks for a quiet stop for `signal`: no wait is broken, the next throw_if_stopping() throws.
void request_stop(int signal);

/// Drains the pipe and resets the pending stop; called by whoever takes the interrupt.
void clear_interrupt();

}  // namespace tarnwick::platform
