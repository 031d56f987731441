#include "runs/create_wallets.h"

#include <fmt/format.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/logger.h"
#include "eth/address.h"
#include "platform/interrupt.h"
#include "points/checkin.h"
#include "settings/config.h"
#include "settings/key_account.h"
#include "settings/wallet_store.h"

namespace tarnwick {

namespace {

constexpr double kPauseMs = 2000;

Json new_record(const std::string& address, const std::string& secret_hex) {
  return Json{{"address", address}, {"privateKey", secret_hex}, {"mnemonic", nullptr}};
}

// Fails before any key is made when the records asked for cannot be added: each one is shown
// as it is made, and one that cannot be saved must not be shown.
void check_room_for(const Json& all, std::int64_t count) {
  if (count < 1) return;
  if (count > kMaxNewWallets)
    throw std::runtime_error(fmt::format("新建钱包数量一次最多为 {}，而不是 {}", kMaxNewWallets, count));
  if (!all.is_array())
    throw std::runtime_error(
        fmt::format("wallets.json 的内容不是数组（而是 {}），无法追加新钱包", all.type_name()));
  const Json sample = new_record(std::string(42, '0'), std::string(64, '0'));
  if (const auto size = wallet_file_size_with(all, sample, count); size > kMaxWalletFileBytes)
    throw std::runtime_error(fmt::format("wallets.json 加上 {} 个新钱包将达 {} 字节，超过可读取的上限 {} MiB",
                                         count, size, kMaxWalletFileBytes >> 20));
}

// What stopped the making of keys, when something did: a stop signal or a closed screen
// (taken again once the records are saved), or a failure to make a key.
struct Cut {
  std::optional<platform::Interrupted> stop;
  std::optional<std::string> failure;
};

// Makes up to `count` accounts, showing each address; stops at once when told to stop or
// when a key cannot be made, keeping what was made.
Cut make_accounts(std::int64_t count, Json& added, std::vector<std::string>& addresses) {
  Cut cut;
  for (std::int64_t k = 1; k <= count; ++k) {
    if (platform::stop_pending()) {
      cut.stop = platform::Interrupted{platform::last_stop_signal()};
      return cut;
    }
    try {
      const eth::Account account = new_account();
      const std::string address = eth::checksum_address(account.address);
      added.push_back(new_record(address, eth::secret_hex(account)));
      addresses.push_back(address);
    } catch (const std::exception& failure) {  // std::bad_alloc too
      cut.failure = failure.what();
      return cut;
    }
    logger.success(fmt::format("钱包 {} 已创建: {}", k, addresses.back()));
  }
  if (platform::stop_pending()) cut.stop = platform::Interrupted{platform::last_stop_signal()};
  return cut;
}

}  // namespace

CreationCounts create_wallets(const RunSettings& settings, std::int64_t count) {
  CreationCounts counts;
  std::optional<platform::Interrupted> stopped;
  try {
    LoadedWallets stored = load_wallets();
    // A save now would put the new records alone in place of what the file holds; the
    // operator has to look at that file first.
    if (stored.unreadable)
      throw std::runtime_error("wallets.json 已存在但无法读取，为免覆盖其内容，未创建任何钱包");
    logger.info(fmt::format("正在创建 {} 个新钱包...", count));
    check_room_for(stored.document, count);
    std::vector<std::string> new_addresses;
    Json added = Json::array();
    const Cut cut = make_accounts(count, added, new_addresses);
    counts.created = static_cast<std::int64_t>(new_addresses.size());
    // The save must not be broken by the very stop that ended the making: taken here, and
    // passed on once the wallets shown are on disk. A second Ctrl+C still ends a lock wait.
    stopped = cut.stop;
    if (stopped) platform::clear_interrupt();
    // Appended to what the file holds at the save, so another run's records saved since stay.
    if (!append_wallets(added)) {
      counts.unsaved = true;
    } else if (cut.failure) {
      throw std::runtime_error(fmt::format("已停止创建（{}），已创建的 {} 个钱包已保存", *cut.failure, counts.created));
    } else if (!stopped) {
      logger.info("为新钱包执行每日打卡...");
      delay(kPauseMs);
      for (std::size_t k = 0; k < new_addresses.size(); ++k) {
        const RunSettings wallet = for_wallet(settings, k + 1);
        ++(checkin_failed(daily_checkin(new_addresses[k], wallet.points, wallet.net)) ? counts.checkins.failed
                                                                                      : counts.checkins.succeeded);
        delay(kPauseMs);
      }
      logger.success(fmt::format("已创建并打卡 {} 个钱包！", count));
      counts.finished = true;
      if (counts.checkins.failed > 0)
        logger.error(fmt::format("失败: {} 个钱包打卡", counts.checkins.failed));
    }
  } catch (const std::exception& failure) {
    logger.error(fmt::format("创建钱包失败: {}", failure.what()));
  }
  if (stopped) throw *stopped;
  return counts;
}

}  // namespace tarnwick
