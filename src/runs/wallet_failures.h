// The wallets a command's run left failed, listed after its summary, so an operator reading
// cron mail or a log sees which ones to look at, not only how many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/keys.h"

namespace tarnwick {

class WalletFailures {
 public:
  /// Notes a failure of the wallet at `position` (its key's place, from 1), shown as `wallet`
  /// (its address, or where its key was read when it gives none). A wallet's first reason is
  /// the one shown; further failures of the same wallet are counted with it.
  void add(std::size_t position, std::string_view wallet, std::string_view reason);

  /// Writes the error line "失败: {position} {wallet}: {reason}" for each wallet noted, in the
  /// order of their first failure, at most 20, then "…另有 {k} 个" for the rest; then forgets
  /// them, so the next pass of a loop lists its own.
  void report();

  bool empty() const { return wallets_.empty(); }

 private:
  struct Wallet {
    std::size_t position;
    std::string shown;
    std::string reason;
    std::int64_t failures;
  };
  std::vector<Wallet> wallets_;
};

/// How a wallet is shown in those lines: the EIP-55 address of `key`'s account, or where the
/// key was read when it gives none (never the key itself).
std::string wallet_shown(const PrivateKey& key);

}  // namespace tarnwick
