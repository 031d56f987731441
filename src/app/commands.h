// The commands of the command line: each runs what the menu runs, without prompts, and ends
// with its summary line and an exit status a scheduler can act on.
#pragma once

#include "app/cli_args.h"
#include "app/program.h"

namespace tarnwick {

/// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSetup = 1;  // settings file or keys at fault, or a fatal error
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailures = 3;
inline constexpr int kExitUnconfirmed = 4;    // nothing failed, but a sent transaction may still land
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT; SIGTERM, SIGHUP and a closed
                                              // standard output end with 128 + theirs

/// The status of a run that `signal` stopped: 128 + its number, as a shell reports it.
constexpr int interrupted_status(int signal) { return 128 + signal; }

/// Runs `invocation`'s command (not the menu) in a run context of its own made from
/// `program`; returns the exit status. Reads standard input only to ask for the key files'
/// password at a terminal.
int run_command(const Invocation& invocation, const Program& program);

}  // namespace tarnwick
