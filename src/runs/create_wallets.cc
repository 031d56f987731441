#include "runs/create_wallets.h"

#include <fmt/format.h>

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "console/logger.h"
#include "eth/address.h"
#include "platform/interrupt.h"
#include "points/checkin.h"
#include "runs/random_pause.h"
#include "runs/wallet_counts.h"
#include "runs/wallet_pool.h"
#include "settings/key_account.h"
#include "settings/keystore_folder.h"
#include "settings/wallet_store.h"

namespace tarnwick {

namespace {

constexpr double kPauseMs = 2000;

// With a key folder the key goes into its own encrypted file first, and the record names
// that file in place of the key.
Json new_record(const KeySource& keys, KeyVault& vault, const eth::Account& account,
                const std::string& address) {
  if (keys.keystore_folder)
    return Json{{"address", address},
                {"keystore", write_keystore_file(*keys.keystore_folder, account, keys.new_file_cost, vault)},
                {"mnemonic", nullptr}};
  return Json{{"address", address}, {"privateKey", eth::secret_hex(account)}, {"mnemonic", nullptr}};
}

// Fails before any key is made when the records asked for cannot be added: each one is shown
// as it is made, and one that cannot be saved must not be shown.
void check_room_for(const KeySource& keys, const Json& all, std::int64_t count) {
  if (count < 1) return;
  if (count > kMaxNewWallets)
    throw std::runtime_error(fmt::format("新建钱包数量一次最多为 {}，而不是 {}", kMaxNewWallets, count));
  if (!all.is_array())
    throw std::runtime_error(
        fmt::format("wallets.json 的内容不是数组（而是 {}），无法追加新钱包", all.type_name()));
  // A record of the size the new ones take; a key file's path gets generous room.
  const std::size_t middle = keys.keystore_folder ? keys.keystore_folder->written.size() + 128 : 64;
  const Json sample = Json{{"address", std::string(42, '0')},
                           {keys.keystore_folder ? "keystore" : "privateKey", std::string(middle, '0')},
                           {"mnemonic", nullptr}};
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
Cut make_accounts(const KeySource& keys, KeyVault& vault, std::int64_t count, Json& added,
                  std::vector<std::string>& addresses) {
  Cut cut;
  for (std::int64_t k = 1; k <= count; ++k) {
    if (platform::stop_pending()) {
      cut.stop = platform::Interrupted{platform::last_stop_signal()};
      return cut;
    }
    try {
      const eth::Account account = new_account();
      const std::string address = eth::checksum_address(account.address);
      added.push_back(new_record(keys, vault, account, address));
      addresses.push_back(address);
    } catch (const std::exception& failure) {  // std::bad_alloc too
      cut.failure = failure.what();
      return cut;
    } catch (const platform::Interrupted& stop) {  // a prompt for the key files' password
      cut.stop = stop;
      return cut;
    }
    logger.success(fmt::format("钱包 {} 已创建: {}", k, addresses.back()));
  }
  if (platform::stop_pending()) cut.stop = platform::Interrupted{platform::last_stop_signal()};
  return cut;
}

// One new wallet's check-in, counted into `counts`.
void check_in_new_wallet(const WalletView& wallet, const std::string& address, RunCounts& counts,
                         WalletFailures* failures) {
  std::string why;
  if (checkin_failed(daily_checkin(address, wallet.settings().points, wallet.calls(), &why))) {
    ++counts.failed;
    if (failures != nullptr) failures->add(wallet.position(), address, why);
  } else {
    ++counts.succeeded;
  }
}

// Each new wallet's check-in, followed by the fixed pause; with several jobs the pauses space
// the check-ins' starts instead, and the last one follows them all.
RunCounts check_in_new_wallets(RunContext& run, const std::vector<std::string>& addresses,
                               WalletFailures* failures) {
  RunCounts counts;
  if (run.jobs() == 1 || addresses.size() < 2) {
    for (std::size_t k = 0; k < addresses.size(); ++k) {
      check_in_new_wallet(WalletView(run, k + 1), addresses[k], counts, failures);
      delay(kPauseMs);
    }
    return counts;
  }
  std::mutex counting;
  PoolWork work;
  work.count = addresses.size();
  work.jobs = run.jobs();
  work.work = [&](std::size_t k, platform::ConnectionCache& connections) {
    WalletCounts<RunCounts> mine(counts, counting);
    check_in_new_wallet(WalletView(run, k + 1, nullptr, &connections), addresses[k], *mine, failures);
    return true;
  };
  work.between = [] { delay(kPauseMs); };
  work_in_parallel(work);
  delay(kPauseMs);
  return counts;
}

}  // namespace

CreationCounts create_wallets(RunContext& run, std::int64_t count, WalletFailures* failures) {
  const RunSettings& settings = run.settings();
  CreationCounts counts;
  std::optional<platform::Interrupted> stopped;
  try {
    LoadedWallets stored = load_wallets(run.files().wallets());
    // A save now would put the new records alone in place of what the file holds; the
    // operator has to look at that file first.
    if (stored.unreadable)
      throw std::runtime_error("wallets.json 已存在但无法读取，为免覆盖其内容，未创建任何钱包");
    logger.info(fmt::format("正在创建 {} 个新钱包...", count));
    check_room_for(settings.keys, stored.document, count);
    // One folder, one password: a key written under another would not open with the rest.
    if (count > 0 && settings.keys.keystore_folder &&
        !password_fits_folder(*settings.keys.keystore_folder, run.keys())) {
      logger.error("密码与密钥文件夹中已有的文件不符，未写入");
      return counts;
    }
    std::vector<std::string> new_addresses;
    Json added = Json::array();
    const Cut cut = make_accounts(settings.keys, run.keys(), count, added, new_addresses);
    counts.created = static_cast<std::int64_t>(new_addresses.size());
    // The save must not be broken by the very stop that ended the making: taken here, and
    // passed on once the wallets shown are on disk. A second Ctrl+C still ends a lock wait.
    stopped = cut.stop;
    if (stopped) platform::clear_interrupt();
    // Nothing made, nothing shown: the file stays as it was.
    if (cut.failure && new_addresses.empty()) throw std::runtime_error(*cut.failure);
    if (stopped && new_addresses.empty()) throw *stopped;
    // Appended to what the file holds at the save, so another run's records saved since stay.
    if (!append_wallets(run.files().wallets(), added)) {
      counts.unsaved = true;
    } else if (cut.failure) {
      throw std::runtime_error(
          fmt::format("{}（已停止创建，已创建的 {} 个钱包已保存）", *cut.failure, counts.created));
    } else if (!stopped) {
      logger.info("为新钱包执行每日打卡...");
      delay(kPauseMs);
      counts.checkins = check_in_new_wallets(run, new_addresses, failures);
      logger.success(fmt::format("已创建并打卡 {} 个钱包！", count));
      counts.finished = true;
      if (counts.checkins.failed > 0)
        logger.error(fmt::format("失败: {} 个钱包打卡", counts.checkins.failed));
      if (failures != nullptr) failures->report();
    }
  } catch (const std::exception& failure) {
    logger.error(fmt::format("创建钱包失败: {}", failure.what()));
  }
  if (stopped) throw *stopped;
  return counts;
}

}  // namespace tarnwick
