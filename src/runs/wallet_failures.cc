/*
 * Gathers failures into one entry per wallet position while a pass runs, and sorts, logs and hands
 * them on at its end. add() may be called from several threads and updates the list under the
 * mutex. report() holds that mutex only to swap the list out, so its logging and the listener call
 * run unlocked.
 */
#include "runs/wallet_failures.h"

#include <fmt/format.h>

#include <algorithm>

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
  // Matched by position, not by address, so a key listed at two places gets two entries.
  const auto known =
      std::find_if(wallets_.begin(), wallets_.end(), [&](const Wallet& w) { return w.position == position; });
  if (known == wallets_.end()) {
    wallets_.push_back({position, std::string(wallet), safe_text(reason), 1, unconfirmed});
    return;
  }
  ++known->times;
  // Only the first unconfirmed reason replaces an earlier one. A failure, an unconfirmed send and
  // another failure give times 3, the second reason and a warn line.
  if (unconfirmed && !known->unconfirmed) {
    known->reason = safe_text(reason);
    known->unconfirmed = true;
  }
}

void WalletFailures::start_pass() {
  if (listener_.pass_started) listener_.pass_started();
}

bool WalletFailures::empty() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return wallets_.empty();
}

void WalletFailures::report() {
  // Taken whole, so the next pass of a loop lists its own.
  std::vector<Wallet> noted;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    noted.swap(wallets_);
  }
  std::stable_sort(noted.begin(), noted.end(),
                   [](const Wallet& a, const Wallet& b) { return a.position < b.position; });
  const std::size_t shown = std::min(noted.size(), kShownAtMost);
  for (std::size_t i = 0; i < shown; ++i) {
    const Wallet& w = noted[i];
    if (w.unconfirmed) {
      const std::string more = w.times > 1 ? fmt::format("（共 {} 次未成功）", w.times) : "";
      logger.warn(fmt::format("未确认: {} {}: {}{}", w.position, w.shown, w.reason, more));
    } else {
      const std::string more = w.times > 1 ? fmt::format("（共 {} 次失败）", w.times) : "";
      logger.error(fmt::format("失败: {} {}: {}{}", w.position, w.shown, w.reason, more));
    }
  }
  // With 23 wallets noted, 20 are written and this line says 3, whether those are failed or
  // unconfirmed.
  if (noted.size() > shown) logger.error(fmt::format("…另有 {} 个", noted.size() - shown));
  if (listener_.pass_listed) {
    std::vector<ListedFailure> failed;
    for (const Wallet& w : noted)
      if (!w.unconfirmed) failed.push_back({w.position, w.shown});
    listener_.pass_listed(failed);
  }
}

std::string wallet_shown(const PrivateKey& key, const Checked<eth::Account>& account) {
  // Checked first because get() throws when the account holds a failure.
  if (account.failure() != nullptr) return key.source;
  return eth::checksum_address(account.get().address);
}

}  // namespace tarnwick
