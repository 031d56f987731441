/*
 * Puts the caller's test to the files a run depends on, one after another in a fixed order, and
 * turns the first match into the texts an operator is shown. The test gets the path a file is
 * opened at, while the texts use the path as written in the settings. Without settings the search
 * ends after the password file, since the later candidates are named only there.
 */
#include "runs/kept_files.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "console/safe_text.h"
#include "settings/keystore_password.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// `written` is handed over as it stands; only the description passes through safe_text.
std::optional<KeptFile> kept_as(const std::function<bool(const std::string&)>& is_it, const NamedPath& file,
                                const char* what, const char* named_by = "") {
  if (!is_it(file.path)) return std::nullopt;
  return KeptFile{file.written, fmt::format("{} {}{}", what, safe_text(file.written), named_by)};
}

std::optional<KeptFile> in_key_folder(const std::function<bool(const std::string&)>& is_it,
                                      const NamedPath& folder) {
  std::error_code error;
  // With the error_code forms, a folder that cannot be opened or read further ends the loop
  // instead of throwing.
  for (fs::directory_iterator entries(folder.path, error); !error && entries != fs::directory_iterator();
       entries.increment(error)) {
    if (is_it(entries->path().string()))
      return KeptFile{(fs::path(folder.written) / entries->path().filename()).string(),
                      fmt::format("密钥文件目录 {}（files.keystore）中的文件", safe_text(folder.written))};
  }
  return std::nullopt;
}

}  // namespace

std::optional<KeptFile> kept_file_matching(const std::function<bool(const std::string& path)>& is_it,
                                           const RunFiles& files, const RunSettings* settings) {
  if (auto kept = kept_as(is_it, {"config/config.json", files.config()}, "配置文件")) return kept;
  if (auto kept = kept_as(is_it, {"wallets.json", files.wallets()}, "钱包文件")) return kept;
  if (auto kept = kept_as(is_it, {"sent_transactions.json", files.sent_journal()}, "交易记录")) return kept;
  if (const std::optional<std::string> password = keystore_password_file()) {
    if (auto kept = kept_as(is_it, {*password, *password}, "密码文件", "（TARNWICK_PASSWORD_FILE）"))
      return kept;
  }
  if (settings == nullptr) return std::nullopt;
  if (const auto& accounts = settings->keys.accounts_file) {
    if (auto kept = kept_as(is_it, *accounts, "账户文件", "（files.accounts）")) return kept;
  }
  if (const auto& proxy = settings->net.proxy_file) {
    if (auto kept = kept_as(is_it, *proxy, "代理文件", "（files.proxy）")) return kept;
  }
  // The folder's answer is final, match or not, so a check added below would run only when no key
  // folder is set.
  if (const auto& folder = settings->keys.keystore_folder) return in_key_folder(is_it, *folder);
  return std::nullopt;
}

}  // namespace tarnwick
