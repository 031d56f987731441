// The files the program reads or keeps keys in: no log and no report may take their place.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "runs/run_settings.h"
#include "settings/run_files.h"

namespace tarnwick {

/// One of those files, as lines name it.
struct KeptFile {
  /// The file as the operator named it: "accounts.txt", "keys/UTC--…".
  std::string written;
  /// What it is, with the setting that names it: "配置文件 config/config.json", "账户文件
  /// accounts.txt（files.accounts）", "密钥文件目录 keys（files.keystore）中的文件".
  std::string described;
};

/// The first file the run keeps that `is_it` recognises (it is given the path each is opened
/// at): the settings file, wallets.json and the journal of sent transactions of `files`, the password file
/// TARNWICK_PASSWORD_FILE names, and, with `settings`, the accounts file, the proxy file and every entry of
/// the key folder (hidden ones included: a run would take any of them for a key file). Nothing when it
/// recognises none.
std::optional<KeptFile> kept_file_matching(const std::function<bool(const std::string& path)>& is_it,
                                           const RunFiles& files, const RunSettings* settings);

}  // namespace tarnwick
