#include "app/log_target.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "console/logger.h"
#include "console/safe_text.h"
#include "settings/keystore_password.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> taken_as(const std::optional<std::string>& path, const char* what,
                                    const char* named_by = "") {
  if (!path || !log_file_is(*path)) return std::nullopt;
  return fmt::format("{} {}{}", what, safe_text(*path), named_by);
}

// Any entry of the folder, hidden ones included: a key file, or a file a run would take for one.
bool in_folder(const std::string& folder) {
  std::error_code error;
  for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    if (log_file_is(entries->path().string())) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> log_file_taken_before_settings() {
  if (auto taken = taken_as("config/config.json", "配置文件")) return taken;
  if (auto taken = taken_as("wallets.json", "钱包文件")) return taken;
  return taken_as(keystore_password_file(), "密码文件", "（TARNWICK_PASSWORD_FILE）");
}

std::optional<std::string> log_file_taken_by(const RunSettings& settings) {
  if (auto taken = taken_as(settings.keys.accounts_file, "账户文件", "（files.accounts）")) return taken;
  if (auto taken = taken_as(settings.net.proxy_file, "代理文件", "（files.proxy）")) return taken;
  if (settings.keys.keystore_folder && in_folder(*settings.keys.keystore_folder))
    return fmt::format("密钥文件目录 {}（files.keystore）中的文件",
                       safe_text(*settings.keys.keystore_folder));
  return std::nullopt;
}

}  // namespace tarnwick
