#include "runs/runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "chain/bridge.h"
#include "chain/deposit.h"
#include "chain/mint.h"
#include "chain/pipeline.h"
#include "console/logger.h"
#include "platform/interrupt.h"
#include "runs/random_pause.h"
#include "runs/wallet_counts.h"
#include "runs/wallet_loop.h"
#include "settings/keys.h"

namespace tarnwick {
namespace {

// Calls the action of that name; false for a name that is none of them.
bool run_action(const WalletView& wallet, const std::string& action, double amount) {
  const RunSettings& settings = wallet.settings();
  if (action == "bridge") {
    bridge_to_sova(settings.chain, wallet.chain(), wallet.account(), amount);
  } else if (action == "mint") {
    mint_wbtc(settings.chain, wallet.chain(), wallet.account(), amount);
  } else if (action == "deposit") {
    deposit_wbtc(settings.chain, wallet.chain(), settings.deposit, wallet.account(), amount);
  } else {
    return false;
  }
  return true;
}

// The run itself, counting into `counts` as it goes.
void run_transactions(RunContext& run, const std::string& action, double amount, std::int64_t tx_count,
                      WalletFailures* failures, RunCounts& counts) {
  const RunSettings& settings = run.settings();
  const std::optional<WalletPass> pass = open_wallet_pass(run, failures);
  if (!pass) return;
  const std::vector<PrivateKey>& keys = pass->keys;
  const std::size_t n = keys.size();
  const bool dry_run = run.dry_run();
  logger.info(fmt::format("找到 {} 个钱包", n));
  logger.info(fmt::format("开始执行 {}，每个钱包 {} 笔\n", action, tx_count));
  // Several wallets may be worked at once: each counts its own, added when it ends.
  std::mutex counting;
  const WalletWalk walk = for_each_wallet(
      run, keys, pass->chosen,
      [&](const PrivateKey& key, const WalletView& wallet) {
        const std::size_t position = wallet.position();
        const Checked<eth::Account>& account = wallet.account();
        WalletCounts<RunCounts> mine(counts, counting);
        logger.info(kRuleLine);
        logger.info(fmt::format("处理钱包 {}/{}", position, n));
        logger.info(kRuleLine);
        for (std::int64_t j = 1; j <= tx_count; ++j) {
          logger.info(fmt::format("第 {}/{} 笔交易", j, tx_count));
          bool sent = false;
          try {
            try {
              // The name is looked at per transaction, so a count below 1 never judges it.
              if (!run_action(wallet, action, amount)) {
                logger.warn("未知操作");
                return false;
              }
              ++mine->succeeded;
            } catch (const TransactionUnconfirmed& e) {
              // The action has written its warning. It went out all the same, so the pause
              // follows as after any sent transaction.
              ++mine->unconfirmed;
              if (failures != nullptr) failures->add(position, wallet_shown(key, account), e.warning(), true);
            }
            sent = true;
            // A dry run sends nothing, so there is nothing to space out.
            if (j < tx_count && !dry_run)
              random_pause(settings.delays.between_txs, "等待 {seconds}s 后继续...", run.random());
          } catch (const std::exception& e) {
            // The action has written its own line; the next transaction starts without a pause.
            // A pause that failed after the action went through leaves the transaction counted
            // as sent: it is on chain.
            logger.error("交易失败，继续下一笔...");
            if (!sent) {
              ++mine->failed;
              if (failures != nullptr) failures->add(position, wallet_shown(key, account), e.what());
            }
          }
        }
        return true;
      },
      // Outside every handler: a bad range here ends the program through the top level.
      [&] {
        if (!dry_run)
          random_pause(settings.delays.between_wallets, "\n等待 {seconds}s 后处理下一个钱包...",
                       run.random());
      });
  // A wallet without its key sent none of its transactions.
  counts.failed += walk.unusable * std::max<std::int64_t>(tx_count, 0);
  if (!walk.finished) return;
  logger.success("全部交易已完成！");
  if (counts.failed > 0) logger.error(fmt::format("失败: {} 笔交易", counts.failed));
  report_unconfirmed(counts.unconfirmed);
  if (failures != nullptr) failures->report();
}

}  // namespace

void report_unconfirmed(std::int64_t unconfirmed) {
  if (unconfirmed > 0) logger.warn(fmt::format("未确认: {} 笔交易", unconfirmed));
}

void report_unconfirmed_on_stop(std::int64_t& unconfirmed, const std::function<void()>& walk) {
  try {
    walk();
  } catch (const UnconfirmedStop& stop) {
    unconfirmed += stop.transactions;
    report_unconfirmed(unconfirmed);
    throw;
  } catch (const platform::Interrupted&) {
    report_unconfirmed(unconfirmed);
    throw;
  }
}

RunCounts execute_transactions(RunContext& run, const std::string& action, double amount,
                               std::int64_t tx_count, WalletFailures* failures) {
  RunCounts counts;
  report_unconfirmed_on_stop(counts.unconfirmed,
                             [&] { run_transactions(run, action, amount, tx_count, failures, counts); });
  return counts;
}

}  // namespace tarnwick
