#include "runs/import_keys.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <set>
#include <string_view>

#include "console/logger.h"
#include "console/safe_text.h"
#include "eth/address.h"
#include "platform/atomic_file.h"
#include "platform/files.h"
#include "settings/key_account.h"
#include "settings/keystore_folder.h"
#include "text/utf8.h"

namespace tarnwick {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The addresses of the keys the folder holds; nullopt, after the files' own error lines,
// when one of them does not open.
std::optional<std::set<eth::Address>> held_addresses(const NamedPath& folder, KeyVault& vault) {
  std::set<eth::Address> held;
  bool all_open = true;
  for (const PrivateKey& key : load_keystore_keys(folder, vault)) {
    try {
      held.insert(account_of(key).address);
    } catch (const std::exception& e) {
      logger.error(e.what());
      all_open = false;
    }
  }
  if (!all_open) return std::nullopt;
  return held;
}

}  // namespace

ImportCounts import_keys(RunContext& run, const std::string& path) {
  const KeySource& keys = run.settings().keys;
  const NamedPath file = run.files().named(path);
  ImportCounts counts;
  const std::string shown_path = safe_text(path);
  if (!keys.keystore_folder) {
    logger.error("未设置 files.keystore：没有写入密钥文件的目录");
    ++counts.failed;
    return counts;
  }
  if (!platform::path_exists(file.path)) {
    logger.error(fmt::format("找不到账户文件 {}", shown_path));
    ++counts.failed;
    return counts;
  }
  const NamedPath& folder = *keys.keystore_folder;
  // Held to the end: a second import beside this one reads the folder only once this one's
  // files are in it, so it stores no key twice.
  std::unique_ptr<platform::FileLock> lock;
  std::optional<std::set<eth::Address>> held;
  try {
    lock = lock_keystore_folder(folder);
    // One folder, one password: keys written under another would not open with the rest.
    if (!password_fits_folder(folder, run.keys())) {
      logger.error("密码与密钥文件夹中已有的文件不符，未写入");
      ++counts.failed;
      return counts;
    }
    held = held_addresses(folder, run.keys());
  } catch (const std::exception& e) {
    logger.error(fmt::format("读取密钥文件目录失败: {}", safe_text(e.what())));
  }
  if (!held) {
    logger.error("密钥文件目录中有打不开的文件，未导入任何私钥");
    ++counts.failed;
    return counts;
  }
  for (auto [number, line] : read_numbered_lines(file)) {
    const std::string place = fmt::format("{} 第 {} 行", shown_path, number);
    // Some editors begin a UTF-8 file with a byte-order mark, which is no part of the key.
    if (number == 1 && line.starts_with(kByteOrderMark)) {
      line = text::trim_unicode(std::string_view(line).substr(kByteOrderMark.size()));
      if (line.empty()) continue;
    }
    eth::Account account;
    try {
      account = eth::account_from_key(line);
    } catch (const eth::Error& e) {
      logger.error(fmt::format("{}: {}", place, account_fault_text(e)));
      ++counts.failed;
      continue;
    }
    const std::string address = eth::checksum_address(account.address);
    if (held->contains(account.address)) {
      logger.info(fmt::format("{}: {} 已有密钥文件，跳过", place, address));
      ++counts.skipped;
      continue;
    }
    try {
      const std::string name = write_keystore_file(folder, account, keys.new_file_cost, run.keys());
      logger.success(fmt::format("{}: {} 已写入密钥文件 {}", place, address, safe_text(name)));
      held->insert(account.address);
      ++counts.written;
    } catch (const std::exception& e) {
      // The next file would meet the same fault (no password, a full disk, no permission).
      logger.error(fmt::format("{}: 写入密钥文件失败: {}；已停止导入", place, safe_text(e.what())));
      ++counts.failed;
      return counts;
    }
  }
  // The advice only where FILE holds nothing the folder lacks.
  if (counts.failed == 0 && counts.written + counts.skipped > 0)
    logger.warn(fmt::format("{} 未被删除：确认新的密钥文件可用后，请自行安全删除该文件", shown_path));
  return counts;
}

}  // namespace tarnwick
