#include "runs/run_all.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "chain/actions.h"
#include "console/logger.h"
#include "console/safe_text.h"
#include "console/value_text.h"
#include "eth/address.h"
#include "platform/http.h"
#include "platform/interrupt.h"
#include "points/checkin.h"
#include "points/request_options.h"
#include "runs/runner.h"
#include "settings/config.h"
#include "settings/key_account.h"
#include "settings/keys.h"

namespace tarnwick {
namespace {

// Whole seconds of the interval, truncated toward zero; fails unless the product is finite.
std::int64_t interval_seconds(double hours) {
  const double seconds = hours * 3600;
  if (!std::isfinite(seconds))
    throw std::runtime_error(fmt::format("循环间隔无效: {} 小时", float_text(hours)));
  // Beyond the 64-bit range the countdown would outlast any operator anyway.
  constexpr double kLimit = 9.0e18;
  if (seconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (seconds <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds);
}

void countdown(std::int64_t seconds) {
  for (std::int64_t remaining = seconds; remaining >= 1; --remaining) {
    write_plain(fmt::format("\r下次循环将在 {} 秒后开始...", remaining));
    delay(1000);
  }
  write_plain("\n");
}

}  // namespace

std::string proxy_display_text(const std::optional<std::string>& proxy) {
  if (!proxy || proxy->empty()) return "未使用代理";
  // The proxy file is text the terminal must not act on either.
  return safe_text(platform::redact_userinfo(*proxy));
}

PassCounts execute_all_per_wallet(double bridge_amount, std::int64_t tx_count) {
  PassCounts counts;
  const std::vector<PrivateKey> keys = load_private_keys();
  if (keys.empty()) {
    logger.error("未找到任何私钥");
    return counts;
  }
  const std::size_t n = keys.size();
  logger.info(fmt::format("按钱包顺序执行全部功能（桥接→打卡），钱包数: {}", n));
  const std::string proxy = proxy_display_text(get_active_proxy());

  for (std::size_t i = 1; i <= n; ++i) {
    logger.info(kRuleLine);
    logger.info(fmt::format("处理钱包 {}/{}", i, n));
    logger.info(fmt::format("使用代理: {}", proxy));
    logger.info(kRuleLine);
    // A key without an address is not one wallet's trouble: it ends the whole cycle.
    const std::string address = eth::checksum_address(account_of(keys[i - 1]).address);
    logger.info(fmt::format("钱包地址: {}", address));

    for (std::int64_t j = 1; j <= tx_count; ++j) {
      logger.info(fmt::format("[桥接] 第 {}/{} 笔", j, tx_count));
      try {
        bridge_to_sova(keys[i - 1], bridge_amount);
        ++counts.bridges.succeeded;
      } catch (const std::exception&) {
        logger.error("桥接失败，继续...");
        ++counts.bridges.failed;
      }
      // Outside the catch: a broken pause setting must stop the cycle, not repeat every bridge.
      if (j < tx_count) random_pause("delay_between_txs_ms", "等待 {seconds}s 后继续...");
    }

    bool checked = false;
    try {
      checked = !checkin_failed(daily_checkin(address));
    } catch (const std::exception&) {
      logger.error("打卡失败，继续...");
    }
    ++(checked ? counts.checkins.succeeded : counts.checkins.failed);
    if (i < n) random_pause("delay_between_wallets_ms", "\n等待 {seconds}s 后处理下一个钱包...");
  }
  logger.success("全部钱包的功能（桥接→打卡）已完成！");
  // Both counts on one line, so the line reads the same whichever kind failed.
  if (counts.bridges.failed > 0 || counts.checkins.failed > 0)
    logger.error(
        fmt::format("失败: {} 笔交易，{} 个钱包打卡", counts.bridges.failed, counts.checkins.failed));
  return counts;
}

void run_all_cycle(double amount, std::int64_t count, PassCounts* totals) {
  const double hours = decimal_number(require_setting({"runtime", "auto_run_interval_hours"}),
                                      "runtime.auto_run_interval_hours");
  const std::int64_t seconds = interval_seconds(hours);
  logger.info(
      fmt::format("将按每 {} 小时循环运行全部功能。按 Ctrl+C 可停止循环并返回菜单。", float_text(hours)));
  try {
    for (;;) {
      // A pass without keys and an interval under a second never wait, so nothing else
      // would notice Ctrl+C.
      platform::throw_if_interrupted();
      const PassCounts pass = execute_all_per_wallet(amount, count);
      if (totals != nullptr) {
        totals->bridges.succeeded += pass.bridges.succeeded;
        totals->bridges.failed += pass.bridges.failed;
        totals->checkins.succeeded += pass.checkins.succeeded;
        totals->checkins.failed += pass.checkins.failed;
      }
      countdown(seconds);
    }
  } catch (const platform::Interrupted&) {
    platform::clear_interrupt();
    write_plain("\n");
    logger.warn("已停止自动循环，返回主菜单。");
  }
}

}  // namespace tarnwick
