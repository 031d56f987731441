// The walk over the configured wallets every batch run makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "eth/account.h"
#include "runs/run_context.h"
#include "runs/wallet_failures.h"
#include "runs/wallet_selection.h"
#include "settings/keys.h"
#include "text/checked.h"

namespace tarnwick {

/// What a walk over the wallets did.
struct WalletWalk {
  /// False when `visit` ended the walk early.
  bool finished = true;
  /// Wallets whose key file gave no key: each wrote its error line instead of being visited.
  std::int64_t unusable = 0;
};

/// The keys of a pass over the wallets and the wallets chosen among them.
struct WalletPass {
  std::vector<PrivateKey> keys;
  WalletSelection chosen;
};

/// Whether a pass without a key says so itself ("未找到任何私钥") or leaves that to its caller.
enum class NoKeysLine { kSay, kLeave };

/// Loads `run`'s keys and chooses the wallets among them (choose_wallets; SelectionError travels
/// out). Only once the choice stands does `failures`, when given, start its pass, so a choice that
/// names what is not there leaves the last run's record as it was. nullopt when there is no key.
std::optional<WalletPass> open_wallet_pass(RunContext& run, WalletFailures* failures,
                                           NoKeysLine no_keys = NoKeysLine::kSay);

/// Whether a wallet whose key file gave no key is visited all the same (the visitor then
/// meets the fault where it first needs the account) or skipped after its error line.
enum class UnusableKeys { kSkip, kVisit };

/// What a visit is given: the wallet's key as read, and its view of `run`: its position (from
/// 1) in the whole list, its proxy slot, and its account (derived here, once per wallet and
/// walk, as account_of derives it; a key that gives none holds that failure, which get()
/// throws where the account is first needed).
using WalletVisit = std::function<bool(const PrivateKey& key, const WalletView& wallet)>;

/// Writes a warn line for each address that two or more keys give (warn_repeated_wallets),
/// then calls `visit` for the key at each position of `selection` (of `keys`, the whole list),
/// in order, and `between` after each visited wallet but the last, so no pause follows the last
/// one. A walk over a chosen part of the list opens with its info line (selection_line), before
/// the repeats. With per_wallet proxies, each wallet's calls go through its kept line
/// (proxy_slots, whose file it may update first). `visit` returns false to end the walk at
/// once. A key with a fault writes that fault as an error line in its place and counts as
/// unusable, unless `unusable` is kVisit. Failures travel out.
///
/// With more than one job (RunContext::jobs) and more than one wallet to visit, up to that
/// many wallets are visited at once (work_in_parallel): `visit` then runs on several threads,
/// each wallet on its own thread's connections with its lines written as one block, so what
/// it shares it must guard; `between` spaces the wallets' starts; two places of one address
/// are never visited at once.
WalletWalk for_each_wallet(RunContext& run, const std::vector<PrivateKey>& keys,
                           const WalletSelection& selection, const WalletVisit& visit,
                           const std::function<void()>& between, UnusableKeys unusable = UnusableKeys::kSkip);

}  // namespace tarnwick
