// Where a run's files are: the settings file, the wallet store and the state files beside it,
// and every relative path the settings or the command line name, all under one folder.
#pragma once

#include <string>

namespace tarnwick {

/// A file or folder as the operator named it (how messages show it) and where it is opened.
struct NamedPath {
  std::string written;
  std::string path;
};

/// The folder a run works in, and the names of the files it reads and writes there. Fixed
/// when the run starts, so every thread may read it without a lock.
class RunFiles {
 public:
  /// Files under `folder`; empty for the working folder, whose names stay relative.
  explicit RunFiles(std::string folder = {});

  /// `written` as the run opens it: a relative name is taken from the folder.
  NamedPath named(const std::string& written) const;
  /// config/config.json.
  std::string config() const;
  /// wallets.json, the store of the wallets this program made.
  std::string wallets() const;
  /// proxy-assignment.json beside it: the proxy line each wallet keeps with per_wallet.
  std::string proxy_assignment() const;
  /// failed-wallets.json beside it: the wallets the last run of each command left failed.
  std::string failure_record() const;
  /// sent_transactions.json, beside it: the journal of the transactions this program sent.
  std::string sent_journal() const;

 private:
  std::string under_folder(const std::string& name) const;
  std::string folder_;
};

}  // namespace tarnwick
