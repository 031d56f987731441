#include "settings/keystore_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <system_error>

#include "console/bounded_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "eth/hex.h"
#include "eth/keccak.h"
#include "platform/atomic_file.h"
#include "platform/files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

std::string fault_text(const eth::KeystoreError& e) {
  switch (e.fault()) {
    case eth::KeystoreFault::kUnsupported:
      return "使用了本程序不支持的加密参数";
    case eth::KeystoreFault::kLibrary:
      return "OpenSSL 解密失败";
    default:
      return "密码错误或文件已损坏";
  }
}

// The names of the folder's plain files (links to files included) in name order; hidden
// names are not the operator's key files (a save's temporary files are hidden too).
std::vector<std::string> file_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    if (name.starts_with('.') || entry.is_directory(ignored)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Opens one file's content; nullopt when it is no key file at all.
std::optional<OpenedKeyFile> open_content(const std::string& content, KeyVault& vault) {
  const Json document = parse_bounded_json(content, false);
  if (document.is_discarded() || !eth::is_keystore(document)) return std::nullopt;
  const eth::Hash hash = eth::keccak256(content);
  if (std::optional<OpenedKeyFile> found = vault.opened.find(hash)) return found;
  OpenedKeyFile opened;
  // A missing password fails out here and is not kept: the next pass may have one.
  const std::string password = vault.password.get();
  try {
    opened.key_hex = eth::secret_hex(eth::decrypt_keystore(document, password));
    vault.password.opened_a_file();
  } catch (const eth::KeystoreError& e) {
    opened.fault = fault_text(e);
  }
  vault.opened.keep(hash, opened);
  return opened;
}

void make_folder(const NamedPath& folder) {
  std::error_code error;
  if (fs::is_directory(folder.path, error)) return;
  // Each level this makes is the operator's alone; existing ones are left as they are. A level
  // is named as the operator wrote it, without the run's folder in front.
  const bool under = folder.path.ends_with(folder.written);
  const fs::path base = under ? folder.path.substr(0, folder.path.size() - folder.written.size()) : "";
  fs::path built;
  for (const fs::path& part : fs::path(under ? folder.written : folder.path)) {
    built /= part;
    if (::mkdir((base / built).c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(
          fmt::format("无法创建目录 {}: {}", safe_text(built.string()), std::strerror(errno)));
  }
}

}  // namespace

std::optional<OpenedKeyFile> OpenedKeyFiles::find(const eth::Hash& content) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = opened_.find(content); found != opened_.end()) return found->second;
  return std::nullopt;
}

void OpenedKeyFiles::keep(const eth::Hash& content, OpenedKeyFile opened) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++derivations_;
  opened_.insert_or_assign(content, std::move(opened));
}

std::size_t OpenedKeyFiles::derivations() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return derivations_;
}

std::vector<PrivateKey> load_keystore_keys(const NamedPath& folder, KeyVault& vault) {
  std::vector<PrivateKey> keys;
  std::vector<std::string> names;
  try {
    std::error_code error;
    if (!fs::exists(folder.path, error)) return keys;
    names = file_names(folder.path);
  } catch (const std::exception& e) {
    logger.warn(fmt::format("读取密钥文件目录 {} 失败: {}", safe_text(folder.written), safe_text(e.what())));
    return keys;
  }
  for (const std::string& name : names) {
    const std::string shown = safe_text(name);
    const std::string source = fmt::format("密钥文件 {}", shown);
    std::optional<OpenedKeyFile> opened;
    try {
      const std::string content = with_program_text(
          [&] { return platform::read_utf8_file((fs::path(folder.path) / name).string()); });
      opened = open_content(content, vault);
    } catch (const std::exception& e) {
      // Too large or not UTF-8: whatever it is, it is no key file. Any other fault (a file
      // that cannot be opened) leaves its wallet failed in its place.
      const auto* file = dynamic_cast<const platform::FileError*>(&e);
      if (file == nullptr || (file->fault() != platform::FileFault::kTooLarge &&
                              file->fault() != platform::FileFault::kNotUtf8)) {
        keys.push_back({"", source, fmt::format("{}: {}", source, safe_text(e.what()))});
        continue;
      }
    }
    if (!opened) {
      logger.warn(fmt::format("{} 不是密钥文件，已跳过", shown));
      continue;
    }
    if (opened->fault.empty())
      keys.push_back({opened->key_hex, source, ""});
    else
      keys.push_back({"", source, fmt::format("{}: {}", source, opened->fault)});
  }
  return keys;
}

std::string write_keystore_file(const NamedPath& folder, const eth::Account& account,
                                const eth::ScryptCost& cost, KeyVault& vault) {
  const std::string password = vault.password.for_writing();
  make_folder(folder);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string name = eth::keystore_file_name(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), account.address);
  const Json document = eth::encrypt_keystore(account, password, cost);
  with_program_text([&] {
    platform::replace_file_atomically((fs::path(folder.path) / name).string(), document.dump(), 0600);
  });
  return name;
}

}  // namespace tarnwick
