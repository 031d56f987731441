#include "settings/wallet_store.h"

#include <fmt/format.h>

#include <exception>

#include "console/exact_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tarnwick {

namespace {

// Long enough for any honest save of another run to finish, short enough that a stuck one
// does not hold this run forever.
constexpr int kLockWaitMs = 30000;

// The reader's messages end with the text it last read; in this file that can be part of a
// private key, so everything from there on is dropped.
std::string parse_failure_reason(const Json::parse_error& failure) {
  std::string message = failure.what();
  if (auto cut = message.find("; last read: '"); cut != std::string::npos) message.erase(cut);
  if (message.rfind("[json.exception.", 0) == 0)
    if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  return message;
}

std::string read_wallets_file(const std::string& path) {
  return with_program_text([&] { return platform::read_utf8_file(path, kMaxWalletFileBytes); });
}

Json parse_wallets_text(const std::string& text) {
  // The JSON reader would skip a byte-order mark without a word; this file must not have one.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) throw std::runtime_error("文件以 UTF-8 BOM 开头，无法解析为 JSON");
  try {
    return parse_exact_json(text);
  } catch (const Json::parse_error& failure) {
    throw std::runtime_error(fmt::format("JSON 解析失败: {}", parse_failure_reason(failure)));
  }
}

// Writes what `content_for` makes of the target, with the store's lock held, so that two
// runs saving at once take turns; then the success line, or the error line on any failure.
// The lock is the folder of the file a save really replaces: every way of reaching that
// file (a link from another folder too) takes the same lock, and no lock file is left in
// the operator's folder.
template <class ContentFor>
bool locked_save(const std::string& path, std::string_view failure_line, ContentFor content_for) {
  try {
    with_program_text([&] {
      const std::string target = platform::write_target(path);
      platform::FileLock lock(platform::folder_of(target), kLockWaitMs);
      // Under the lock no other run of this program is in the middle of a save, so any
      // temporary file of ours left here is from one that was killed; without it, one may be.
      if (lock.held()) platform::remove_stale_temporaries(target);
      const std::string text = wallet_file_text(content_for(target));
      // A file the next run could not read would hold these keys out of every run's reach.
      if (text.size() > kMaxWalletFileBytes)
        throw std::runtime_error(
            fmt::format("内容将达 {} 字节，超过 wallets.json 可读取的上限 {} MiB，文件未改动", text.size(),
                        kMaxWalletFileBytes >> 20));
      platform::replace_file_atomically(target, text, 0600);
    });
  } catch (const std::exception& failure) {
    logger.error(fmt::vformat(failure_line, fmt::make_format_args(failure.what())));
    return false;
  }
  logger.success("已保存到 wallets.json");
  return true;
}

}  // namespace

LoadedWallets load_wallets(const std::string& path) {
  LoadedWallets loaded;
  if (!platform::path_exists(path)) return loaded;
  try {
    loaded.document = parse_wallets_text(read_wallets_file(path));
  } catch (const std::exception& failure) {
    loaded.document = Json::array();
    loaded.unreadable = true;
    loaded.reason = failure.what();
    logger.error(fmt::format("加载钱包失败: {}", loaded.reason));
  }
  return loaded;
}

bool save_wallets(const std::string& path, const Json& wallets) {
  return locked_save(path, "保存钱包失败: {}", [&](const std::string&) { return wallets; });
}

bool append_wallets(const std::string& path, const Json& new_records) {
  // The records were shown as they were made; unsaved, their keys exist nowhere else.
  return locked_save(path, "钱包未保存，以上地址不可使用，请勿转入资金: {}", [&](const std::string& target) {
    // What the file holds now, not what this run loaded: another run may have saved since.
    Json current = Json::array();
    try {
      if (platform::path_exists(target)) current = parse_wallets_text(read_wallets_file(target));
    } catch (const std::exception& failure) {
      throw std::runtime_error(fmt::format("wallets.json 已无法读取，未覆盖其内容: {}", failure.what()));
    }
    if (new_records.empty()) return current;
    if (!current.is_array())
      throw std::runtime_error(
          fmt::format("wallets.json 的内容不是数组（而是 {}），无法追加新钱包", current.type_name()));
    for (const Json& record : new_records) current.push_back(record);
    return current;
  });
}

std::uintmax_t wallet_file_size_with(const Json& wallets, const Json& record, std::int64_t extra) {
  const std::uintmax_t base = wallet_file_text(wallets).size();
  if (extra <= 0) return base;
  // One record as it stands in the file: "[\n", itself, "\n]" less the four bytes around it.
  const std::uintmax_t one = wallet_file_text(Json::array({record})).size() - 4;
  // Each record adds itself and the ",\n" before it; the first takes that room from "[]".
  return base + static_cast<std::uintmax_t>(extra) * (one + 2);
}

std::string wallet_file_text(const Json& wallets) {
  // dump(2) is this layout exactly: two-space indent, "[]" and "{}" for empty containers,
  // members in held order, and with ensure_ascii off only '"', '\\' and the characters
  // below U+0020 are escaped (short forms where JSON has them, else lower-case \u00xx).
  // Numbers go back as they were read.
  return dump_exact(wallets, 2, Json::error_handler_t::strict);
}

}  // namespace tarnwick
