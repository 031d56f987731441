#include "runs/run_all.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "chain/bridge.h"
#include "chain/pipeline.h"
#include "console/logger.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "net/proxy_display.h"
#include "net/request_options.h"
#include "points/checkin.h"
#include "runs/countdown.h"
#include "runs/random_pause.h"
#include "runs/wallet_counts.h"
#include "runs/wallet_loop.h"
#include "settings/keys.h"

namespace tarnwick {
namespace {

// The line wallet `position`'s calls go through, as the file reads now, with its number.
std::string wallet_proxy_text(const NetSettings& net, std::size_t position) {
  const std::vector<std::string> lines = proxy_lines(net);
  if (lines.empty()) return proxy_display_text(std::nullopt);
  const std::size_t number = active_proxy_number(net, position, lines.size());
  return proxy_display_text(lines[number - 1], number);
}

// The pass itself, counting into `counts` as it goes.
void run_pass(RunContext& run, double bridge_amount, std::int64_t tx_count, WalletFailures* failures,
              PassCounts& counts) {
  const RunSettings& settings = run.settings();
  const std::optional<WalletPass> pass = open_wallet_pass(run, failures);
  if (!pass) return;
  const std::vector<PrivateKey>& keys = pass->keys;
  const std::size_t n = keys.size();
  const bool dry_run = run.dry_run();
  logger.info(fmt::format("按钱包顺序执行全部功能（桥接→打卡），钱包数: {}", n));
  const bool per_wallet = settings.net.proxy_mode == ProxyMode::kPerWallet;
  const std::size_t proxies = per_wallet ? proxy_lines(settings.net).size() : 0;
  const std::string proxy = proxies > 0 ? fmt::format("每个钱包各用一个（共 {} 个）", proxies)
                                        : proxy_display_text(get_active_proxy(settings.net, 0));

  // Several wallets may be worked at once: each counts its own, added when it ends.
  std::mutex counting;
  const WalletWalk walk = for_each_wallet(
      run, keys, pass->chosen,
      [&](const PrivateKey&, const WalletView& wallet) {
        const std::size_t position = wallet.position();
        const Checked<eth::Account>& account = wallet.account();
        WalletCounts<PassCounts> mine(counts, counting);
        logger.info(kRuleLine);
        logger.info(fmt::format("处理钱包 {}/{}", position, n));
        logger.info(fmt::format("使用代理: {}", proxy));
        // The file is read again here: a line changed since the pass began is the one used.
        if (proxies > 0)
          logger.info(fmt::format("代理: {}", wallet_proxy_text(settings.net, wallet.calls().proxy_slot)));
        logger.info(kRuleLine);
        // A key without an address is not one wallet's trouble: it ends the whole cycle.
        const std::string address = eth::checksum_address(account.get().address);
        logger.info(fmt::format("钱包地址: {}", address));
        const auto note = [&](std::string_view reason, bool unconfirmed = false) {
          if (failures != nullptr) failures->add(position, address, reason, unconfirmed);
        };

        for (std::int64_t j = 1; j <= tx_count; ++j) {
          logger.info(fmt::format("[桥接] 第 {}/{} 笔", j, tx_count));
          try {
            bridge_to_sova(settings.chain, wallet.chain(), account, bridge_amount);
            ++mine->bridges.succeeded;
          } catch (const TransactionUnconfirmed& e) {
            ++mine->bridges.unconfirmed;  // the bridge has written its warning
            note(e.warning(), true);
          } catch (const std::exception& e) {
            logger.error("桥接失败，继续...");
            ++mine->bridges.failed;
            note(e.what());
          }
          // Outside the catch: a broken pause setting must stop the cycle, not repeat every bridge.
          if (j < tx_count && !dry_run)
            random_pause(settings.delays.between_txs, "等待 {seconds}s 后继续...", run.random());
        }

        bool checked = false;
        std::string why;
        try {
          checked = !checkin_failed(daily_checkin(address, settings.points, wallet.calls(), &why, dry_run));
        } catch (const std::exception& e) {
          logger.error("打卡失败，继续...");
          why = e.what();
        }
        ++(checked ? mine->checkins.succeeded : mine->checkins.failed);
        if (!checked) note(why);
        return true;
      },
      [&] {
        // A dry run sends nothing, so there is nothing to space out.
        if (!dry_run)
          random_pause(settings.delays.between_wallets, "\n等待 {seconds}s 后处理下一个钱包...",
                       run.random());
      });
  // A wallet without its key made none of its bridges and no check-in.
  counts.bridges.failed += walk.unusable * std::max<std::int64_t>(tx_count, 0);
  counts.checkins.failed += walk.unusable;
  logger.success("全部钱包的功能（桥接→打卡）已完成！");
  // Both counts on one line, so the line reads the same whichever kind failed.
  if (counts.bridges.failed > 0 || counts.checkins.failed > 0)
    logger.error(
        fmt::format("失败: {} 笔交易，{} 个钱包打卡", counts.bridges.failed, counts.checkins.failed));
  report_unconfirmed(counts.bridges.unconfirmed);
  if (failures != nullptr) failures->report();
}

}  // namespace

PassCounts execute_all_per_wallet(RunContext& run, double bridge_amount, std::int64_t tx_count,
                                  WalletFailures* failures) {
  PassCounts counts;
  report_unconfirmed_on_stop(counts.bridges.unconfirmed,
                             [&] { run_pass(run, bridge_amount, tx_count, failures, counts); });
  return counts;
}

void run_all_cycle(RunContext& run, double amount, std::int64_t count, LoopOwner owner, PassCounts* totals,
                   WalletFailures* failures) {
  const bool menu = owner == LoopOwner::kMenu;
  const double hours = run.settings().delays.auto_run_interval_hours.get();
  const std::int64_t seconds = countdown_seconds(hours);
  logger.info(fmt::format("将按每 {} 小时循环运行全部功能。按 Ctrl+C 可停止循环{}。", float_text(hours),
                          menu ? "并返回菜单" : ""));
  repeat_until_interrupted(
      [&] {
        const PassCounts pass = execute_all_per_wallet(run, amount, count, failures);
        if (totals != nullptr) *totals += pass;
      },
      seconds, "循环", menu ? "已停止自动循环，返回主菜单。" : "已停止自动循环。", countdown_style(owner));
}

}  // namespace tarnwick
