/*
 * Runs the check-in over the chosen wallets and repeats that on an interval.
 * perform_daily_checkins opens a pass, lets for_each_wallet drive one callback per wallet, and
 * sorts each outcome into a tally shared under a mutex; the summary follows once the walk is over.
 * loop_daily_checkins hands that pass to repeat_until_interrupted and gathers the tallies in the
 * caller's totals.
 */
#include "runs/checkin_pass.h"

#include <fmt/format.h>

#include <mutex>
#include <vector>

#include "console/logger.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "points/checkin.h"
#include "runs/countdown.h"
#include "runs/random_pause.h"
#include "runs/wallet_counts.h"
#include "runs/wallet_loop.h"
#include "settings/keys.h"

namespace tarnwick {

CheckinTally perform_daily_checkins(RunContext& run, WalletFailures* failures) {
  const RunSettings& settings = run.settings();
  CheckinTally tally;
  // Without a key the command says so itself, and a loop of passes does not.
  const std::optional<WalletPass> pass = open_wallet_pass(run, failures, NoKeysLine::kLeave);
  if (!pass) return tally;
  const std::vector<PrivateKey>& keys = pass->keys;
  logger.loading("开始每日打卡流程");
  const std::size_t n = keys.size();
  // Several wallets may be worked at once: each counts its own, added when it ends.
  std::mutex counting;
  const WalletWalk walk = for_each_wallet(
      run, keys, pass->chosen,
      [&](const PrivateKey&, const WalletView& wallet) {
        const std::size_t position = wallet.position();
        WalletCounts<CheckinTally> mine(tally, counting);
        // Outside the wallet's protection: a key without an address ends the whole run.
        const std::string address = eth::checksum_address(wallet.account().get().address);
        logger.info(fmt::format("处理钱包 {}/{}: {}", position, n, address));
        std::string why;
        switch (checkin_in_pass(address, settings.points, wallet.calls(), &why)) {
          case CheckinOutcome::kCheckedIn:
            ++mine->checked_in;
            break;
          case CheckinOutcome::kAlreadyChecked:
            ++mine->already_checked;
            break;
          case CheckinOutcome::kNotAwarded:
          case CheckinOutcome::kFailed:
            ++mine->failed;
            if (failures != nullptr) failures->add(position, address, why);
            break;
        }
        return true;
      },
      [&] { delay(static_cast<double>(settings.delays.checkin_ms.get())); });
  // These wallets are counted apart from the callback's outcomes. The sum is made without the
  // mutex, which relies on for_each_wallet returning only after the last wallet's counts are in.
  tally.failed += walk.unusable;
  logger.success(fmt::format("打卡汇总: 新增 {}，已打卡 {}", tally.checked_in, tally.already_checked));
  // parse_address_list passes over this line because "个钱包" follows the number; with other wording,
  // pasted run output would be rejected there as not an address.
  if (tally.failed > 0) logger.error(fmt::format("失败: {} 个钱包", tally.failed));
  if (failures != nullptr) failures->report();
  write_plain("\n");
  return tally;
}

void loop_daily_checkins(RunContext& run, double interval_hours, LoopOwner owner, CheckinTally* totals,
                         WalletFailures* failures) {
  const bool menu = owner == LoopOwner::kMenu;
  logger.info(fmt::format("将按每 {} 小时自动执行每日打卡。按 Ctrl+C 可停止循环{}。",
                          float_text(interval_hours), menu ? "并返回菜单" : ""));
  // The interval is converted once, before the first pass, so one that is not finite fails before
  // any wallet is worked; 24 hours gives 86400 seconds.
  repeat_until_interrupted(
      [&] {
        // Totals grow only when a pass returns, so one broken off by Ctrl+C adds none of its
        // counts.
        const CheckinTally pass = perform_daily_checkins(run, failures);
        if (totals != nullptr) *totals += pass;
      },
      countdown_seconds(interval_hours), "打卡",
      menu ? "已停止自动每日打卡，返回主菜单。" : "已停止自动每日打卡。", countdown_style(owner));
}

}  // namespace tarnwick
