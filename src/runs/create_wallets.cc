#include "runs/create_wallets.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "console/logger.h"
#include "eth/address.h"
#include "points/checkin.h"
#include "settings/config.h"
#include "settings/key_account.h"
#include "settings/keystore_folder.h"
#include "settings/wallet_store.h"

namespace tarnwick {

namespace {

constexpr double kPauseMs = 2000;

// With a key folder the key goes into its own encrypted file first, and the record names
// that file in place of the key.
Json new_record(const KeySource& keys, const eth::Account& account, const std::string& address) {
  if (keys.keystore_folder)
    return Json{{"address", address},
                {"keystore", write_keystore_file(*keys.keystore_folder, account, keys.new_file_cost)},
                {"mnemonic", nullptr}};
  return Json{{"address", address}, {"privateKey", eth::secret_hex(account)}, {"mnemonic", nullptr}};
}

}  // namespace

CreationCounts create_wallets(const RunSettings& settings, std::int64_t count) {
  CreationCounts counts;
  try {
    LoadedWallets stored = load_wallets();
    // A save now would put the new records alone in place of what the file holds; the
    // operator has to look at that file first.
    if (stored.unreadable)
      throw std::runtime_error("wallets.json 已存在但无法读取，为免覆盖其内容，未创建任何钱包");
    Json& all = stored.document;
    logger.info(fmt::format("正在创建 {} 个新钱包...", count));
    std::vector<std::string> new_addresses;
    Json added = Json::array();
    for (std::int64_t k = 1; k <= count; ++k) {
      const eth::Account account = new_account();
      // Checked here rather than left to push_back, which would turn a null document into
      // an array and so replace it.
      if (!all.is_array())
        throw std::runtime_error(
            fmt::format("wallets.json 的内容不是数组（而是 {}），无法追加新钱包", all.type_name()));
      const std::string address = eth::checksum_address(account.address);
      all.push_back(new_record(settings.keys, account, address));
      added.push_back(all.back());
      new_addresses.push_back(address);
      ++counts.created;
      logger.success(fmt::format("钱包 {} 已创建: {}", k, address));
    }
    // Appended to what the file holds at the save, so another run's records saved since stay.
    if (!append_wallets(added))
      throw std::runtime_error("新钱包未能保存，未执行打卡；请检查 wallets.json 所在目录后重试");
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
    if (counts.checkins.failed > 0) logger.error(fmt::format("失败: {} 个钱包打卡", counts.checkins.failed));
  } catch (const std::exception& failure) {
    logger.error(fmt::format("创建钱包失败: {}", failure.what()));
  }
  return counts;
}

}  // namespace tarnwick
