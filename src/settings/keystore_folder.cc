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
#include "eth/address.h"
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

// One file of the folder as read: refused already (`fault`), or a content to open.
struct KeyFileEntry {
  std::string fault;
  eth::Hash hash{};
  Json document;
};

// One file of the folder: what it holds when it claims to be a key file (by its name, or by a
// crypto member), nothing when it is plainly something else.
std::optional<KeyFileEntry> read_entry(const std::string& folder, const std::string& name) {
  const bool key_name = named_as_key(name);
  std::string content;
  KeyFileEntry entry;
  try {
    entry.document = read_document(folder, name, content);
  } catch (const platform::FileError& e) {
    // Not a file one can read as text at all: a key file only if its name says so. A file the
    // system will not let us read may be anything, and keeps its wallet's place.
    const bool no_text = e.fault() == platform::FileFault::kNotRegular ||
                         e.fault() == platform::FileFault::kTooLarge ||
                         e.fault() == platform::FileFault::kNotUtf8;
    if (no_text && !key_name) return std::nullopt;
    entry.fault = file_reason(e);
    return entry;
  }
  if (!key_name && !holds_crypto(entry.document)) return std::nullopt;
  if (entry.document.is_discarded()) {
    entry.fault = "文件已损坏（不是有效的 JSON）";
    return entry;
  }
  entry.hash = eth::keccak256(content);
  return entry;
}

// The address a key file names; a file opens to that address's key or not at all.
std::optional<eth::Address> stated_address(const Json& document) {
  const auto found = document.find("address");
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return eth::parse_address(found->get<std::string>());
}

// The password as a reading of the folder needs it: asked the first time a file needs it, and
// shared by the derivations. A failure to have it is kept for the reading (every file that
// needs it fails with it) but not by the vault, so the next pass tries again.
class PasswordForReading {
 public:
  explicit PasswordForReading(KeystorePassword& password) : password_(password) {}
  std::shared_ptr<const std::string> get() {
    if (!kept_ && !failure_) {
      try {
        kept_ = std::make_shared<const std::string>(password_.get());
      } catch (const std::exception& e) {
        failure_ = e.what();
      }
    }
    if (failure_) throw std::runtime_error(*failure_);
    return kept_;
  }

 private:
  KeystorePassword& password_;
  std::shared_ptr<const std::string> kept_;
  std::optional<std::string> failure_;
};

// Whether `entry` can be opened only with the password: known contents and files refused
// before deriving need none.
bool needs_password(const KeyFileEntry& entry, const KeyVault& vault) {
  if (!entry.fault.empty() || vault.opened.find(entry.hash)) return false;
  try {
    eth::check_keystore(entry.document);
  } catch (const eth::KeystoreError&) {
    return false;
  }
  return true;
}

// The opening of `entry`'s content: the vault's when the run has one (a withdrawn derivation
// is queued again when `queued`), else a new one: refused at once when the file asks too much,
// else a derivation added to `batch`, queued at once or only when waited for.
std::shared_ptr<const KeyFileOpening> opening_of(const KeyFileEntry& entry, KeyVault& vault,
                                                 platform::WorkBatch& batch, bool queued,
                                                 PasswordForReading& password) {
  if (std::shared_ptr<const KeyFileOpening> found = vault.opened.find(entry.hash)) {
    if (queued && found->derivation()) batch.adopt(*found->derivation());
    return found;
  }
  std::uint64_t memory = 0;
  try {
    // Refused before any password is asked: a file that costs too much is not even tried.
    eth::check_keystore(entry.document);
    memory = eth::kdf_memory(entry.document);
  } catch (const eth::KeystoreError& e) {
    auto refused = std::make_shared<const KeyFileOpening>(
        OpenedKeyFile{"", fault_text(e), e.fault() == eth::KeystoreFault::kWrongPassword});
    vault.opened.keep(entry.hash, refused);
    return refused;
  }
  // A missing password fails out here and is not kept: the next pass may have one.
  auto result = std::make_shared<OpenedKeyFile>();
  platform::BackgroundWork derivation = batch.add(
      [result, document = entry.document, secret = password.get(), derive = vault.derive,
       count = vault.opened.derivation_count()] {
        try {
          result->key_hex = eth::secret_hex(derive(document, *secret));
        } catch (const eth::KeystoreError& e) {
          result->fault = fault_text(e);
          result->wrong_password = e.fault() == eth::KeystoreFault::kWrongPassword;
        }
        ++*count;
      },
      memory, queued);
  auto opening = std::make_shared<const KeyFileOpening>(result, std::move(derivation));
  vault.opened.keep(entry.hash, opening);
  return opening;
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

std::vector<PrivateKey> load_keystore_keys(const NamedPath& folder, KeyVault& vault,
                                           const KeyDemand& demand) {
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
  // Every file first, in order, with its warn line where it is passed over; the password is
  // asked where the first file needs it, so the prompt comes between the same lines as when
  // each file was opened as it was read.
  PasswordForReading password(vault.password);
  std::vector<std::pair<std::string, KeyFileEntry>> entries;
  for (const std::string& name : names) {
    const std::string shown = safe_text(name);
    std::optional<KeyFileEntry> entry;
    try {
      entry = read_entry(folder.path, name);
    } catch (const std::exception& e) {
      entry = KeyFileEntry{safe_text(e.what()), {}, {}};
    }
    if (!entry) {
      logger.warn(fmt::format("{} 不是密钥文件，已跳过", shown));
      continue;
    }
    if (needs_password(*entry, vault)) {
      try {
        password.get();
      } catch (const std::exception&) {
        // Each file that needs it fails with the reason below.
      }
    }
    entries.emplace_back(fmt::format("密钥文件 {}", shown), std::move(*entry));
  }
  // Then the derivations, in the order of the files (a walk may name its own with open_ahead).
  const auto batch = std::make_shared<platform::WorkBatch>(derivation_limits(demand.threads));
  for (auto& [source, entry] : entries) {
    if (!entry.fault.empty()) {
      keys.emplace_back("", source, fmt::format("{}: {}", source, entry.fault));
      continue;
    }
    try {
      keys.emplace_back(source, opening_of(entry, vault, *batch, demand.open_all, password), batch,
                        stated_address(entry.document));
    } catch (const std::exception& e) {
      keys.emplace_back("", source, fmt::format("{}: {}", source, safe_text(e.what())));
    }
  }
  return keys;
}

bool password_fits_folder(const NamedPath& folder, KeyVault& vault) {
  std::error_code error;
  if (!fs::exists(folder.path, error)) return true;
  PasswordForReading password(vault.password);
  // One file at a time: the first that decides ends it.
  platform::WorkBatch batch(derivation_limits(1));
  for (const std::string& name : file_names(folder.path)) {
    const std::optional<KeyFileEntry> entry = read_entry(folder.path, name);
    if (!entry || !entry->fault.empty()) continue;
    const OpenedKeyFile& opened = opening_of(*entry, vault, batch, true, password)->get();
    if (opened.fault.empty()) {
      vault.password.opened_a_file();
      return true;
    }
    if (opened.wrong_password) return false;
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
  // A password that opened a key file already was typed right; it needs no second typing.
  if (vault.opened.opened_any()) vault.password.opened_a_file();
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
