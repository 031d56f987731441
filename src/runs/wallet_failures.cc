#include "runs/wallet_failures.h"

#include <fmt/format.h>

#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"

namespace tarnwick {
namespace {

constexpr std::size_t kShownAtMost = 20;

}  // namespace

void WalletFailures::add(std::size_t position, std::string_view wallet, std::string_view reason,
                         bool unconfirmed) {
  // One line per wallet: a reason of several lines (a peer's text) is written as one.
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto [known, added] =
      wallets_.try_emplace(position, Wallet{std::string(wallet), safe_text(reason), 1, unconfirmed});
  if (added) return;
  ++known->second.times;
  if (unconfirmed && !known->second.unconfirmed) {
    known->second.reason = safe_text(reason);
    known->second.unconfirmed = true;
  }
}

bool WalletFailures::empty() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return wallets_.empty();
}

void WalletFailures::report() {
  std::map<std::size_t, Wallet> wallets;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    wallets.swap(wallets_);
  }
  std::size_t shown = 0;
  for (const auto& [position, w] : wallets) {
    if (shown++ == kShownAtMost) break;
    if (w.unconfirmed) {
      const std::string more = w.times > 1 ? fmt::format("（共 {} 次未成功）", w.times) : "";
      logger.warn(fmt::format("未确认: {} {}: {}{}", position, w.shown, w.reason, more));
    } else {
      const std::string more = w.times > 1 ? fmt::format("（共 {} 次失败）", w.times) : "";
      logger.error(fmt::format("失败: {} {}: {}{}", position, w.shown, w.reason, more));
    }
  }
  if (wallets.size() > kShownAtMost) logger.error(fmt::format("…另有 {} 个", wallets.size() - kShownAtMost));
}

std::string wallet_shown(const PrivateKey& key, const Checked<eth::Account>& account) {
  if (account.failure() != nullptr) return key.source;
  return eth::checksum_address(account.get().address);
}

}  // namespace tarnwick
