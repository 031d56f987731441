// The wallets a command's run left failed, listed after its summary, so an operator reading
// cron mail or a log sees which ones to look at, not only how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eth/account.h"
#include "settings/keys.h"
#include "text/checked.h"

namespace tarnwick {

/// A wallet a pass listed as failed (one with an unconfirmed transaction never is): its
/// position and how its line showed it.
struct ListedFailure {
  std::size_t position;
  std::string shown;
};

/// Who keeps a record of the passes' failures (the command line's --failed): told when a pass
/// starts, and given every wallet it listed as failed when it ends. Either may be empty.
struct FailureListener {
  std::function<void()> pass_started;
  std::function<void(const std::vector<ListedFailure>&)> pass_listed;
};

/// Safe to share between the threads of a run: one mutex.
class WalletFailures {
 public:
  explicit WalletFailures(FailureListener listener = {}) : listener_(std::move(listener)) {}

  /// A pass begins: the listener hears of it, so that a pass that never ends is not taken for
  /// one that found nothing.
  void start_pass();

  /// Notes a failure of the wallet at `position` (its key's place, from 1), shown as `wallet`
  /// (its address, or where its key was read when it gives none), or with `unconfirmed` a
  /// transaction of it that was sent and may still land. A wallet's first reason is the one
  /// shown, unless a later one is unconfirmed: that is the one not to send again.
  void add(std::size_t position, std::string_view wallet, std::string_view reason, bool unconfirmed = false);

  /// Writes, for each wallet noted, in the order of their positions (so wallets worked at once
  /// list as they would one after another), the error line
  /// "失败: {position} {wallet}: {reason}", or for a wallet with an unconfirmed transaction the
  /// warn line "未确认: {position} {wallet}: {reason}" (never called failed, since a rerun would
  /// send it again); a wallet noted more than once ends its line with how many times. At most
  /// 20 lines, then "…另有 {k} 个" for the rest. Then hands every failed one (not only the
  /// 20) to the listener, and forgets them, so the next pass of a loop lists its own.
  void report();

  bool empty() const;

 private:
  struct Wallet {
    std::size_t position;
    std::string shown;
    std::string reason;
    std::int64_t times;
    bool unconfirmed;
  };
  FailureListener listener_;
  mutable std::mutex mutex_;
  std::vector<Wallet> wallets_;
};

/// How a wallet is shown in those lines: the EIP-55 address of its `account`, or where its
/// `key` was read when it gives none (never the key itself).
std::string wallet_shown(const PrivateKey& key, const Checked<eth::Account>& account);

}  // namespace tarnwick
