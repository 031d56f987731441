// The wallet creation run: new accounts added to wallets.json, then checked in.
#pragma once

#include <cstdint>

namespace tarnwick {

/// Makes `count` fresh accounts (none below 1), appends them to the stored records, saves,
/// then checks each new address in with 2000 ms pauses. Shows addresses only, never a key.
/// Stops with its error line, before making any account, when wallets.json exists but cannot
/// be read, and without check-ins when the save fails. Raises only an interrupt.
void create_wallets(std::int64_t count);

}  // namespace tarnwick
