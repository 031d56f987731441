/*
 * Joins the run's folder to file names and returns the text, without touching the disk. Fixed
 * names and names the operator wrote both go through under_folder.
 */
#include "settings/run_files.h"

#include <utility>

namespace tarnwick {

RunFiles::RunFiles(std::string folder) : folder_(std::move(folder)) {}

std::string RunFiles::under_folder(const std::string& name) const {
  // An empty name stays empty instead of turning into the folder itself.
  if (folder_.empty() || name.empty() || name.starts_with('/')) return name;
  // With the folder "/data" or "/data/", "wallets.json" gives "/data/wallets.json".
  return folder_ + (folder_.ends_with('/') ? "" : "/") + name;
}

NamedPath RunFiles::named(const std::string& written) const { return {written, under_folder(written)}; }

std::string RunFiles::config() const { return under_folder("config/config.json"); }

std::string RunFiles::wallets() const { return under_folder("wallets.json"); }

std::string RunFiles::proxy_assignment() const { return under_folder("proxy-assignment.json"); }

std::string RunFiles::failure_record() const { return under_folder("failed-wallets.json"); }

std::string RunFiles::sent_journal() const { return under_folder("sent_transactions.json"); }

}  // namespace tarnwick
