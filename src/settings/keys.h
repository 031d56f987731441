// Where the wallets' private keys come from: the accounts file, else PRIVATE_KEY_n.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

/// The file's non-empty lines trimmed of Unicode white space (U+FEFF kept), in order; an
/// empty sequence when nothing is there, or after one warn line when it cannot be read.
std::vector<std::string> read_lines_stripped(const std::string& file_path);

/// One private key and where it was read, so a fault can be pointed at without showing
/// the key: "accounts.txt 第 3 行" (the settings' path as written, lines counted from 1,
/// blank ones included) or "PRIVATE_KEY_2".
struct PrivateKey {
  std::string text;
  std::string source;
};

/// The file's non-empty trimmed lines as read_lines_stripped gives them, each with its line
/// number counted from 1 (blank lines count).
std::vector<std::pair<std::size_t, std::string>> read_numbered_lines(const std::string& file_path);

/// The keys of the accounts file at `accounts_file` (files.accounts when it is a text), or
/// else PRIVATE_KEY_1, PRIVATE_KEY_2, ... up to the first unset or empty one; never fails.
std::vector<PrivateKey> load_private_keys(const std::optional<std::string>& accounts_file);

}  // namespace tarnwick
