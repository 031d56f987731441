// The folder of encrypted key files: the run's keys read from it, and new key files written
// into it.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "eth/account.h"
#include "eth/bytes.h"
#include "eth/keystore.h"
#include "settings/keys.h"
#include "settings/keystore_password.h"
#include "settings/run_files.h"

namespace tarnwick {

/// What one key file's content opened to: the key's hex, or the fault its wallet fails with
/// (kept without the file's name, which may change while the content stays).
struct OpenedKeyFile {
  std::string key_hex;
  std::string fault;
};

/// The contents the run has opened with its password, by the content's hash, so that a pass
/// pays for the key derivation only for content it has not seen (the password is fixed for
/// the run, so a content that failed once fails again). Safe to share between threads: one
/// mutex, never held during a derivation.
class OpenedKeyFiles {
 public:
  OpenedKeyFiles() = default;
  OpenedKeyFiles(const OpenedKeyFiles&) = delete;
  OpenedKeyFiles& operator=(const OpenedKeyFiles&) = delete;

  /// What the content of hash `content` opened to, when it was opened before.
  std::optional<OpenedKeyFile> find(const eth::Hash& content) const;
  /// Keeps what the content opened to, counting one derivation.
  void keep(const eth::Hash& content, OpenedKeyFile opened);
  /// How many contents the run has opened with the password (each cost one key derivation).
  std::size_t derivations() const;

 private:
  mutable std::mutex mutex_;
  std::map<eth::Hash, OpenedKeyFile> opened_;
  std::size_t derivations_ = 0;
};

/// The key files' password and the keys it opened: what every pass and task of a run shares.
struct KeyVault {
  KeystorePassword password;
  OpenedKeyFiles opened;
};

/// One key of every key file in `folder`, in file-name order, each with source "密钥文件
/// {name}". A file that cannot be opened stays in the sequence with no key text and its
/// `fault` ("密钥文件 {name}: 密码错误或文件已损坏", or what else stopped it), so the wallet
/// fails in its place and the others keep theirs. Hidden names and folders are left alone;
/// any other file that is no key file is passed over with a warn line naming it. A folder
/// that does not exist gives nothing; one that cannot be read, one warn line and nothing.
/// Each file's content is opened once per vault: a later pass reads the folder again but
/// pays for the key derivation only for new or changed files. Never fails.
std::vector<PrivateKey> load_keystore_keys(const NamedPath& folder, KeyVault& vault);

/// Writes `account` as a new key file in `folder` (made with mode 0700 when missing), with
/// the vault's password for writing and `cost`, named as geth names key files, mode 0600,
/// written whole or not at all. Returns the file's name. Fails with a message that holds no key.
std::string write_keystore_file(const NamedPath& folder, const eth::Account& account,
                                const eth::ScryptCost& cost, KeyVault& vault);

}  // namespace tarnwick
