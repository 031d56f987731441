// Where the wallets' private keys come from: the accounts file, else PRIVATE_KEY_n.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

/// The file's non-empty lines trimmed of Unicode white space (U+FEFF kept), in order; an
/// empty sequence when nothing is there, or after one warn line when it cannot be read.
std::vector<std::string> read_lines_stripped(const std::string& file_path);

/// The accounts file's keys, or else PRIVATE_KEY_1, PRIVATE_KEY_2, ... up to the first unset
/// or empty one; never fails.
std::vector<std::string> load_private_keys();

}  // namespace tarnwick
