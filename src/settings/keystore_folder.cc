#include "settings/keystore_folder.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "console/bounded_json.h"
#include "console/logger.h"
#include "console/platform_text.h"
#include "console/safe_text.h"
#include "eth/hex.h"
#include "eth/keccak.h"
#include "platform/atomic_file.h"
#include "platform/background_work.h"
#include "platform/files.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// A key file is well under a kilobyte; anything this large with another name is no key file.
constexpr std::size_t kMaxKeyFileBytes = std::size_t{1} << 20;

// Long enough for another import of many keys at a second each.
constexpr int kLockWaitMs = 3'600'000;

std::string fault_text(const eth::KeystoreError& e) {
  switch (e.fault()) {
    case eth::KeystoreFault::kNotKeystore:
      return "不是第 3 版密钥文件";
    case eth::KeystoreFault::kMalformed:
      return "文件已损坏";
    case eth::KeystoreFault::kUnsupported:
      return "使用了本程序不支持的加密参数";
    case eth::KeystoreFault::kTooCostly:
      return "加密参数超出上限";
    case eth::KeystoreFault::kLibrary:
      return "OpenSSL 解密失败";
    case eth::KeystoreFault::kWrongPassword:
    case eth::KeystoreFault::kKeyMismatch:
      break;
  }
  return "密码错误或文件已损坏";
}

// The names of the folder's entries that are not folders, in name order; hidden names are not
// the operator's key files (a save's temporary files are hidden too). Throws with the reason.
std::vector<std::string> file_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    std::error_code ignored;
    if (name.starts_with('.') || entries->is_directory(ignored)) continue;
    names.push_back(name);
  }
  if (error) throw std::runtime_error(errno_text(error.value()));
  std::sort(names.begin(), names.end());
  return names;
}

// A name that says its file is a key file: geth's, or any JSON file.
bool named_as_key(const std::string& name) { return name.starts_with("UTC--") || name.ends_with(".json"); }

// A content that says it is a key file, whatever its name.
bool holds_crypto(const Json& document) {
  return document.is_object() && (document.contains("crypto") || document.contains("Crypto"));
}

Json read_document(const std::string& folder, const std::string& name, std::string& content) {
  content = platform::read_regular_utf8_file((fs::path(folder) / name).string(), kMaxKeyFileBytes);
  return parse_bounded_json(content, false);
}

// Opens one key file's content, paying for the derivation only for content not seen before.
// The vault's lock is not held while deriving: another thread may open other files meanwhile.
OpenedKeyFile open_content(const std::string& content, const Json& document, KeyVault& vault) {
  const eth::Hash hash = eth::keccak256(content);
  if (std::optional<OpenedKeyFile> found = vault.opened.find(hash)) return *found;
  OpenedKeyFile opened;
  bool derived = false;
  try {
    // Refused before any password is asked: a file that costs too much is not even tried.
    eth::check_keystore(document);
    // A missing password fails out here and is not kept: the next pass may have one.
    const std::string password = vault.password.get();
    derived = true;
    const eth::Account account = platform::run_interruptibly<eth::Account>(
        [document, password] { return eth::decrypt_keystore(document, password); });
    opened.key_hex = eth::secret_hex(account);
    vault.password.opened_a_file();
  } catch (const eth::KeystoreError& e) {
    opened.fault = fault_text(e);
    opened.wrong_password = e.fault() == eth::KeystoreFault::kWrongPassword;
  }
  vault.opened.keep(hash, opened, derived);
  return opened;
}

// One file of the folder: its key or the fault its wallet fails with when it claims to be a
// key file (by its name, or by a crypto member), nothing when it is plainly something else.
std::optional<OpenedKeyFile> read_entry(const std::string& folder, const std::string& name, KeyVault& vault) {
  const bool key_name = named_as_key(name);
  std::string content;
  Json document;
  try {
    document = read_document(folder, name, content);
  } catch (const platform::FileError& e) {
    // Not a file one can read as text at all: a key file only if its name says so. A file the
    // system will not let us read may be anything, and keeps its wallet's place.
    const bool no_text = e.fault() == platform::FileFault::kNotRegular ||
                         e.fault() == platform::FileFault::kTooLarge ||
                         e.fault() == platform::FileFault::kNotUtf8;
    if (no_text && !key_name) return std::nullopt;
    return OpenedKeyFile{"", file_reason(e)};
  }
  if (!key_name && !holds_crypto(document)) return std::nullopt;
  if (document.is_discarded()) return OpenedKeyFile{"", "文件已损坏（不是有效的 JSON）"};
  return open_content(content, document, vault);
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
          fmt::format("无法创建目录 {}: {}", safe_text(built.string()), errno_text(errno)));
  }
}

}  // namespace

std::optional<OpenedKeyFile> OpenedKeyFiles::find(const eth::Hash& content) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (auto found = opened_.find(content); found != opened_.end()) return found->second;
  return std::nullopt;
}

void OpenedKeyFiles::keep(const eth::Hash& content, OpenedKeyFile opened, bool derived) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (derived) ++derivations_;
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
      opened = read_entry(folder.path, name, vault);
    } catch (const std::exception& e) {
      keys.push_back({"", source, fmt::format("{}: {}", source, safe_text(e.what()))});
      continue;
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

bool password_fits_folder(const NamedPath& folder, KeyVault& vault) {
  std::error_code error;
  if (!fs::exists(folder.path, error)) return true;
  for (const std::string& name : file_names(folder.path)) {
    const std::optional<OpenedKeyFile> opened = read_entry(folder.path, name, vault);
    if (!opened) continue;
    if (opened->fault.empty()) return true;
    if (opened->wrong_password) return false;
  }
  return true;
}

std::vector<std::string> key_file_names(const NamedPath& folder) {
  std::vector<std::string> names;
  std::error_code error;
  if (!fs::exists(folder.path, error)) return names;
  for (const std::string& name : file_names(folder.path)) {
    try {
      std::string content;
      if (named_as_key(name) || holds_crypto(read_document(folder.path, name, content)))
        names.push_back(name);
    } catch (const std::exception&) {
      // Not readable as a key file: nothing that others could read either.
    }
  }
  return names;
}

std::unique_ptr<platform::FileLock> lock_keystore_folder(const NamedPath& folder) {
  make_folder(folder);
  return with_program_text([&] {
    try {
      return std::make_unique<platform::FileLock>(folder.path, 0);
    } catch (const platform::FileError& e) {
      if (e.fault() != platform::FileFault::kLockTimeout) throw;
    }
    logger.loading(
        fmt::format("另一个进程正在写入密钥文件目录 {}，等待它完成...", safe_text(folder.written)));
    return std::make_unique<platform::FileLock>(folder.path, kLockWaitMs);
  });
}

std::string write_keystore_file(const NamedPath& folder, const eth::Account& account,
                                const eth::ScryptCost& cost, KeyVault& vault) {
  const std::string password = vault.password.for_writing();
  make_folder(folder);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string name = eth::keystore_file_name(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(), account.address);
  Json document;
  try {
    document = platform::run_interruptibly<Json>(
        [account, password, cost] { return eth::encrypt_keystore(account, password, cost); });
  } catch (const eth::KeystoreError& e) {
    throw std::runtime_error(e.fault() == eth::KeystoreFault::kLibrary ? "OpenSSL 加密失败" : fault_text(e));
  }
  with_program_text([&] {
    platform::replace_file_atomically((fs::path(folder.path) / name).string(), document.dump(), 0600);
  });
  return name;
}

}  // namespace tarnwick
