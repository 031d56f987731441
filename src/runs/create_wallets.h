// The wallet creation run: new accounts added to wallets.json, then checked in.
#pragma once

#include <cstdint>

#include "runs/creation_limit.h"
#include "runs/run_context.h"
#include "runs/runner.h"
#include "runs/wallet_failures.h"

namespace tarnwick {

/// What a creation run did: whether it reached its final line, how many accounts it made,
/// and the new wallets that got their check-in (new or earlier) or were left without one.
struct CreationCounts {
  bool finished = false;
  bool unsaved = false;  // the wallets made (and shown) could not be saved
  std::int64_t created = 0;
  RunCounts checkins;
};

/// Makes `count` fresh accounts (none below 1), appends them to the stored records, saves,
/// then checks each new address in with 2000 ms pauses. Shows addresses only, never a key.
/// After the final line, an error line counts the check-ins that failed when there are any.
/// Stops with its error line, before making any account, when wallets.json exists but cannot
/// be read or could not take them, or the password does not open the key folder's files, and without
/// check-ins when the save fails. A stop (Ctrl+C, SIGTERM, SIGHUP, a closed screen) or a key that cannot be
/// made ends the making at once; what was made is saved, then the stop travels on as Interrupted. Raises only
/// an interrupt.
///
/// With `failures`, each new wallet left without a check-in is noted there (by its number in
/// this run) and listed after those lines.
CreationCounts create_wallets(RunContext& run, std::int64_t count, WalletFailures* failures = nullptr);

}  // namespace tarnwick
