#include "settings/wallet_store.h"

#include <fmt/format.h>

#include <exception>

#include "console/logger.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tarnwick {

namespace {

constexpr const char* kWalletsPath = "wallets.json";

// The reader's messages end with the text it last read; in this file that can be part of a
// private key, so everything from there on is dropped.
std::string parse_failure_reason(const Json::parse_error& failure) {
  std::string message = failure.what();
  if (auto cut = message.find("; last read: '"); cut != std::string::npos) message.erase(cut);
  if (message.rfind("[json.exception.", 0) == 0)
    if (auto end = message.find("] "); end != std::string::npos) message.erase(0, end + 2);
  return message;
}

Json parse_wallets_text(const std::string& text) {
  // The JSON reader would skip a byte-order mark without a word; this file must not have one.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) throw std::runtime_error("文件以 UTF-8 BOM 开头，无法解析为 JSON");
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& failure) {
    throw std::runtime_error(fmt::format("JSON 解析失败: {}", parse_failure_reason(failure)));
  }
}

}  // namespace

LoadedWallets load_wallets() {
  LoadedWallets loaded;
  if (!platform::path_exists(kWalletsPath)) return loaded;
  try {
    loaded.document = parse_wallets_text(platform::read_utf8_file(kWalletsPath));
  } catch (const std::exception& failure) {
    loaded.document = Json::array();
    loaded.unreadable = true;
    loaded.reason = failure.what();
    logger.error(fmt::format("加载钱包失败: {}", loaded.reason));
  }
  return loaded;
}

bool save_wallets(const Json& wallets) {
  try {
    platform::replace_file_atomically(kWalletsPath, wallet_file_text(wallets), 0600);
  } catch (const std::exception& failure) {
    logger.error(fmt::format("保存钱包失败: {}", failure.what()));
    return false;
  }
  logger.success("已保存到 wallets.json");
  return true;
}

std::string wallet_file_text(const Json& wallets) {
  // dump(2) is this layout exactly: two-space indent, "[]" and "{}" for empty containers,
  // members in held order, and with ensure_ascii off only '"', '\\' and the characters
  // below U+0020 are escaped (short forms where JSON has them, else lower-case \u00xx).
  return wallets.dump(2, ' ', false, Json::error_handler_t::strict);
}

}  // namespace tarnwick
