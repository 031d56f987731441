// Ctrl+C as a self-pipe: the handler sets a flag and writes one byte; every blocking wait
// polls the pipe's read end beside what it waits for, and throws Interrupted when it fires.
#pragma once

namespace tarnwick::platform {

/// Thrown by a wait that Ctrl+C broke. Deliberately not a std::exception, so that
/// `catch (const std::exception&)` takes every failure except an interrupt.
struct Interrupted {};

/// Installs the SIGINT handler (without SA_RESTART) and creates the pipe. Idempotent.
void install_interrupt_handler();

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
