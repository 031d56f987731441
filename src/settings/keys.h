// Where the wallets' private keys come from: the accounts file, else PRIVATE_KEY_n.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "eth/keystore.h"
#include "settings/run_files.h"

namespace tarnwick {

/// The file's non-empty lines trimmed of Unicode white space (U+FEFF kept), in order; an
/// empty sequence when nothing is there, or after one warn line (naming the file as written)
/// when it cannot be read.
std::vector<std::string> read_lines_stripped(const NamedPath& file);

/// One private key and where it was read, so a fault can be pointed at without showing
/// the key: "accounts.txt 第 3 行" (the settings' path as written, lines counted from 1,
/// blank ones included), "PRIVATE_KEY_2" or "密钥文件 {name}".
struct PrivateKey {
  std::string text;
  std::string source;
  /// Why a key file gave no key (text is then empty): the error line its wallet fails with.
  std::string fault = {};
};

/// Where the keys come from, as the settings name them.
struct KeySource {
  /// files.accounts when it is a text; otherwise no file is read and the environment decides.
  std::optional<NamedPath> accounts_file;
  /// files.keystore when set: a folder of key files that replaces both other sources.
  std::optional<NamedPath> keystore_folder;
  /// The scrypt cost of new key files (runtime.keystore_scrypt_n lowers n).
  eth::ScryptCost new_file_cost;
};

/// The file's non-empty trimmed lines as read_lines_stripped gives them, each with its line
/// number counted from 1 (blank lines count).
std::vector<std::pair<std::size_t, std::string>> read_numbered_lines(const NamedPath& file);

/// The non-empty lines of `text` trimmed as read_lines_stripped trims them, each with its line
/// number counted from 1; lines end with LF, CR LF or a lone CR.
std::vector<std::pair<std::size_t, std::string>> numbered_lines(std::string_view text);

struct KeyVault;  // keystore_folder.h

/// With a key folder, one info line naming it and its keys (load_keystore_keys, opened with
/// `vault`); otherwise the accounts file's keys, or else PRIVATE_KEY_1, PRIVATE_KEY_2, ... up
/// to the first unset or empty one. Never fails.
std::vector<PrivateKey> load_private_keys(const KeySource& source, KeyVault& vault);

}  // namespace tarnwick
